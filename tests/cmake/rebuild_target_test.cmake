# The target the setup host's rebuild builds (psx-runtime), read from this
# build tree's Ninja graph: every command that `program` runs (the program,
# the BIOS image, the demo disc, quorvane-game) is among its commands, so a
# rebuild into a build directory that holds no build yet gives a program
# with all it opens at run time.
function(ninja_commands target out)
  execute_process(COMMAND ${NINJA} -C ${PSX_BINARY_DIR} -t commands ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ninja -t commands ${target} failed (${rc}): ${err}")
  endif()
  # Commands may hold semicolons, which a CMake list would split on.
  string(REPLACE ";" "<semicolon>" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

ninja_commands(program program_text)
ninja_commands(psx-runtime rebuild_text)
string(REGEX MATCHALL "[^\n]+" program_lines "${program_text}")
list(LENGTH program_lines count)
if(count LESS 4)
  message(FATAL_ERROR "`program` runs only ${count} commands:\n${program_text}")
endif()
set(missing 0)
foreach(line IN LISTS program_lines)
  string(FIND "${rebuild_text}" "${line}\n" at)
  if(at EQUAL -1)
    math(EXPR missing "${missing} + 1")
    if(missing LESS_EQUAL 5)
      string(REPLACE "<semicolon>" ";" line "${line}")
      message("not built by psx-runtime: ${line}")
    endif()
  endif()
endforeach()
if(missing GREATER 0)
  message(FATAL_ERROR "psx-runtime leaves ${missing} of the ${count} commands of `program` out")
endif()
