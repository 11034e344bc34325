# Translation of guest programs into generated C with the project's recompiler.
#
#   psx_translate_exe(NAME EXE path [DEPENDS target ...] [SEEDS file ...]
#                     [FILE_COUNT n] [STEM stem] [GAME_TOML file])
#
# translates the PS-X EXE at path (built by the targets in DEPENDS, e.g. a
# psx_guest_program) into a generated game layer and makes NAME an object
# library of it: link NAME together with psx_all and the program runs the
# guest's code natively. SEEDS name files of extra function entries (hex
# addresses, '#' comments). GAME_TOML names the game.toml whose [recompiler]
# table (seed list, patches, function lists, discovery, strictness) drives
# the translation. The generated sources go to
# ${CMAKE_CURRENT_BINARY_DIR}/NAME.gen/; the list is in the target property
# PSX_GENERATED_SOURCES.

set(PSX_QUORVANE_CLI ${CMAKE_SOURCE_DIR}/quorvane/quorvane_cli.py)
find_package(Python3 COMPONENTS Interpreter)

# Compile options of generated code, at optimisation level LEVEL (1 or 2).
# A translated image is a great deal of C once the inline charging helpers
# are expanded: with debug info at -O2 the BIOS layer alone takes many
# minutes and a gigabyte to compile, without debug info at -O1 under two.
# The BIOS is compiled at -O1 (it runs the kernel's calls and handlers, not
# the game's loops); game code, the hot path, at -O2. Debug info is left out:
# stack frames stay readable through the guest addresses in the names.
function(psx_generated_code_options target level)
  target_compile_options(${target} PRIVATE -O${level} -g0 -Wno-unused-label
                         -Wno-unused-but-set-variable -Wno-unused-variable -Wno-unused-function)
endfunction()

function(psx_translate_exe NAME)
  cmake_parse_arguments(T "" "EXE;STEM;FILE_COUNT;GAME_TOML" "DEPENDS;SEEDS" ${ARGN})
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
  set(config_args "")
  if(T_GAME_TOML)
    set(config_args --game-toml ${T_GAME_TOML})
  endif()
  file(GLOB qv_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/quorvane/qv/*.py)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${Python3_EXECUTABLE} ${PSX_QUORVANE_CLI} translate-exe ${T_EXE}
            --out-dir ${outdir} --stem ${T_STEM} --file-count ${T_FILE_COUNT} ${seed_args} ${config_args}
    DEPENDS ${T_EXE} ${T_DEPENDS} ${PSX_QUORVANE_CLI} ${qv_sources} ${T_SEEDS} ${T_GAME_TOML}
    COMMENT "Translating ${T_EXE} into ${NAME}"
    VERBATIM)
  add_library(${NAME} OBJECT ${outputs})
  target_include_directories(${NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  psx_generated_code_options(${NAME} 2)
  set_target_properties(${NAME} PROPERTIES PSX_GENERATED_SOURCES "${outputs}")
endfunction()

#   psx_translate_bios(NAME ROM path LAYOUT path [DEPENDS target ...])
#
# translates a BIOS ROM image and its layout description into the generated
# BIOS layer (OpenBIOS.c and OpenBIOS_dispatch.c in ${CMAKE_CURRENT_BINARY_DIR}/
# NAME.gen/) and makes NAME an object library of it. Linked into a program,
# its strong definitions replace the runtime's empty OpenBIOS layer.
function(psx_translate_bios NAME)
  cmake_parse_arguments(T "" "ROM;LAYOUT" "DEPENDS" ${ARGN})
  if(NOT T_ROM OR NOT T_LAYOUT)
    message(FATAL_ERROR "psx_translate_bios(${NAME}): ROM and LAYOUT are required")
  endif()
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.gen)
  set(outputs ${outdir}/OpenBIOS.c ${outdir}/OpenBIOS_dispatch.c)
  file(GLOB qv_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/quorvane/qv/*.py)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${Python3_EXECUTABLE} ${PSX_QUORVANE_CLI} translate-bios ${T_ROM}
            --layout ${T_LAYOUT} --out-dir ${outdir}
    DEPENDS ${T_ROM} ${T_LAYOUT} ${T_DEPENDS} ${PSX_QUORVANE_CLI} ${qv_sources}
    COMMENT "Translating the BIOS image ${T_ROM} into ${NAME}"
    VERBATIM)
  add_library(${NAME} OBJECT ${outputs})
  target_include_directories(${NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  psx_generated_code_options(${NAME} 1)
  set_target_properties(${NAME} PROPERTIES PSX_GENERATED_SOURCES "${outputs}")
endfunction()

# The project whose generated/ game layer the program links: the setup
# host's project root, which `generate --project-root` writes to and
# `rebuild --project-root` points this build at. The source tree itself
# unless told otherwise.
set(PSX_PROJECT_ROOT ${CMAKE_SOURCE_DIR} CACHE PATH
    "Project root whose generated/ game layer the program links")

include(${CMAKE_CURRENT_LIST_DIR}/GameLayer.cmake)

#   psx_link_generated_layers(TARGET)
#
# links the generated layers into a program: the game layer that `generate`
# wrote to ${PSX_PROJECT_ROOT}/generated/ when there is one, else the demo's
# layer the build translates itself (demo_game_layer), and one BIOS layer:
# the one the build translates from the image it installs beside the program
# (psx_openbios_layer), so that layer and image always match. (The copy that
# `generate` writes to quorvane/generated/ tells the setup host that a BIOS
# backend was generated; it is not linked.) generated/ is globbed again by
# every build: a Generate run after configure is linked by the next build,
# and removing generated/ gives back the demo program.
function(psx_link_generated_layers TARGET)
  set(dir ${PSX_PROJECT_ROOT}/generated)
  file(GLOB watched CONFIGURE_DEPENDS "${dir}/*.c")
  psx_select_game_layer(${dir} game_sources)
  if(game_sources)
    add_library(psx_generated_game OBJECT ${game_sources})
    target_include_directories(psx_generated_game PRIVATE ${CMAKE_SOURCE_DIR})
    psx_generated_code_options(psx_generated_game 2)
    target_link_libraries(${TARGET} PRIVATE psx_generated_game)
    list(GET game_sources -1 marker)
    message(STATUS "${TARGET}: game layer ${marker}")
  elseif(TARGET demo_game_layer)
    target_link_libraries(${TARGET} PRIVATE demo_game_layer)
    message(STATUS "${TARGET}: game layer of the demo (no game layer in ${dir})")
  endif()
  if(NOT TARGET psx_openbios_layer)
    message(FATAL_ERROR "psx_link_generated_layers(${TARGET}): the BIOS layer psx_openbios_layer is not defined")
  endif()
  target_link_libraries(${TARGET} PRIVATE psx_openbios_layer)
endfunction()
