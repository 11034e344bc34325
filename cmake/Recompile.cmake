# Translation of guest programs into generated C with the project's recompiler.
#
#   psx_translate_exe(NAME EXE path [DEPENDS target ...] [SEEDS file ...]
#                     [FILE_COUNT n] [STEM stem])
#
# translates the PS-X EXE at path (built by the targets in DEPENDS, e.g. a
# psx_guest_program) into a generated game layer and makes NAME an object
# library of it: link NAME together with psx_all and the program runs the
# guest's code natively. SEEDS name files of extra function entries (hex
# addresses, '#' comments). The generated sources go to
# ${CMAKE_CURRENT_BINARY_DIR}/NAME.gen/; the list is in the target property
# PSX_GENERATED_SOURCES.

set(PSX_QUORVANE_CLI ${CMAKE_SOURCE_DIR}/quorvane/quorvane_cli.py)
find_package(Python3 COMPONENTS Interpreter)

function(psx_translate_exe NAME)
  cmake_parse_arguments(T "" "EXE;STEM;FILE_COUNT" "DEPENDS;SEEDS" ${ARGN})
  if(NOT T_EXE)
    message(FATAL_ERROR "psx_translate_exe(${NAME}): EXE is required")
  endif()
  if(NOT Python3_Interpreter_FOUND)
    message(FATAL_ERROR "psx_translate_exe(${NAME}): python3 was not found")
  endif()
  if(NOT T_STEM)
    set(T_STEM ${NAME})
  endif()
  if(NOT T_FILE_COUNT)
    set(T_FILE_COUNT 4)
  endif()
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.gen)
  set(outputs "")
  math(EXPR last "${T_FILE_COUNT} - 1")
  foreach(k RANGE 0 ${last})
    string(LENGTH "${k}" len)
    set(num "${k}")
    while(len LESS 3)
      set(num "0${num}")
      math(EXPR len "${len} + 1")
    endwhile()
    list(APPEND outputs ${outdir}/${T_STEM}_${num}.c)
  endforeach()
  list(APPEND outputs ${outdir}/${T_STEM}_dispatch.c)
  set(seed_args "")
  foreach(s ${T_SEEDS})
    get_filename_component(s ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND seed_args --seeds ${s})
  endforeach()
  file(GLOB qv_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/quorvane/qv/*.py)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${Python3_EXECUTABLE} ${PSX_QUORVANE_CLI} translate-exe ${T_EXE}
            --out-dir ${outdir} --stem ${T_STEM} --file-count ${T_FILE_COUNT} ${seed_args}
    DEPENDS ${T_EXE} ${T_DEPENDS} ${PSX_QUORVANE_CLI} ${qv_sources} ${T_SEEDS}
    COMMENT "Translating ${T_EXE} into ${NAME}"
    VERBATIM)
  add_library(${NAME} OBJECT ${outputs})
  target_include_directories(${NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${NAME} PRIVATE -Wno-unused-label -Wno-unused-but-set-variable)
  set_target_properties(${NAME} PROPERTIES PSX_GENERATED_SOURCES "${outputs}")
endfunction()
