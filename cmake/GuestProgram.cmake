# Guest (MIPS) programs built from the project's own C and assembly sources.
#
#   psx_guest_program(NAME SOURCES a.c b.S ... [INCLUDES dir ...] [DEFINES X=1 ...])
#
# builds NAME.exe (a PS-X EXE loaded at 0x80010000) in the current binary
# directory with the start-up code and linker script of guest/crt. The
# custom target NAME builds it as part of the normal build; its path is in
# the target property PSX_EXE_PATH and in the cache variable
# PSX_GUEST_EXE_<NAME> for tests and other directories.

set(PSX_GUEST_CRT_DIR ${CMAKE_SOURCE_DIR}/guest/crt)
set(PSX_GUEST_INCLUDE_DIR ${CMAKE_SOURCE_DIR}/guest/include)
set(PSX_ELF2EXE ${CMAKE_SOURCE_DIR}/tools/elf2exe.py)
set(PSX_GUEST_CFLAGS -march=r3000 -mno-abicalls -fno-pic -msoft-float -G0 -O2
    -ffreestanding -nostdlib -fno-stack-protector -Wall)

find_program(PSX_MIPS_GCC mipsel-linux-gnu-gcc)
find_package(Python3 COMPONENTS Interpreter)

function(psx_guest_program NAME)
  cmake_parse_arguments(G "" "" "SOURCES;INCLUDES;DEFINES" ${ARGN})
  if(NOT G_SOURCES)
    set(G_SOURCES ${G_UNPARSED_ARGUMENTS})
  endif()
  if(NOT PSX_MIPS_GCC)
    message(FATAL_ERROR "psx_guest_program(${NAME}): mipsel-linux-gnu-gcc was not found; "
                        "run scripts/install-deps (package gcc-mipsel-linux-gnu)")
  endif()
  if(NOT Python3_Interpreter_FOUND)
    message(FATAL_ERROR "psx_guest_program(${NAME}): python3 was not found")
  endif()

  set(objdir ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.objs)
  set(cflags ${PSX_GUEST_CFLAGS} -I${PSX_GUEST_INCLUDE_DIR})
  foreach(inc ${G_INCLUDES})
    get_filename_component(inc ${inc} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND cflags -I${inc})
  endforeach()
  foreach(def ${G_DEFINES})
    list(APPEND cflags -D${def})
  endforeach()

  set(objects "")
  foreach(src ${PSX_GUEST_CRT_DIR}/crt0.S ${G_SOURCES} ${PSX_GUEST_CRT_DIR}/libc_min.c)
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(base ${src} NAME)
    set(obj ${objdir}/${base}.o)
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
      COMMAND ${PSX_MIPS_GCC} ${cflags} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Guest ${NAME}: compiling ${base}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()

  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.elf)
  set(exe ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.exe)
  set(ldscript ${PSX_GUEST_CRT_DIR}/psx_guest.ld)
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${PSX_MIPS_GCC} ${PSX_GUEST_CFLAGS} -static -no-pie -T ${ldscript}
            -Wl,--build-id=none -Wl,--no-warn-rwx-segments ${objects} -o ${elf}
    DEPENDS ${objects} ${ldscript}
    COMMENT "Guest ${NAME}: linking ${NAME}.elf"
    VERBATIM)
  add_custom_command(
    OUTPUT ${exe}
    COMMAND ${Python3_EXECUTABLE} ${PSX_ELF2EXE} ${elf} ${exe}
    DEPENDS ${elf} ${PSX_ELF2EXE}
    COMMENT "Guest ${NAME}: writing ${NAME}.exe"
    VERBATIM)
  add_custom_target(${NAME} ALL DEPENDS ${exe})
  set_target_properties(${NAME} PROPERTIES PSX_EXE_PATH ${exe} PSX_ELF_PATH ${elf})
  set(PSX_GUEST_EXE_${NAME} ${exe} CACHE INTERNAL "PS-X EXE of guest program ${NAME}")
endfunction()
