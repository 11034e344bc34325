# The layering checks of psx_add_modules on a project of two modules, low
# below high: with only downward calls every check links; when low calls up
# into high, low's check stops the build naming the symbol, although a
# program linked the ordinary way (psx_all, top down) still links, since it
# pulls in high's object for its own sake.
execute_process(COMMAND mktemp -d /tmp/psx_layering_XXXXXX OUTPUT_VARIABLE tmp OUTPUT_STRIP_TRAILING_WHITESPACE)
set(src ${tmp}/src)
set(bin ${tmp}/build)
set(failures "")

file(WRITE ${src}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(LayeringCheck LANGUAGES C CXX)
find_package(Threads REQUIRED)
include(${PSX_SOURCE_DIR}/cmake/PsxModule.cmake)
psx_add_modules(low high)
add_executable(program main.cpp)
target_link_libraries(program PRIVATE psx_all)
")
file(WRITE ${src}/main.cpp "int low_value();\nint high_value();\nint main() { return low_value() + high_value() == 3 ? 0 : 1; }\n")
file(WRITE ${src}/high/high.cpp "int low_value();\nint high_value() { return low_value() + 1; }\n")
file(WRITE ${src}/low/low.cpp "int low_value() { return 1; }\n")

execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${bin} -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the two-module project failed:\n${out}")
endif()

function(build target result output)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin} --target ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${rc} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

# Downward calls only: both checks link.
foreach(target layering_check_psx_low layering_check_psx_high program)
  build(${target} rc out)
  if(NOT rc EQUAL 0)
    string(APPEND failures "downward calls only: ${target} did not build:\n${out}\n")
  endif()
endforeach()

# low calls up into high.
file(WRITE ${src}/low/low.cpp "int high_value();\nint low_value() { return 1; }\nint low_asks_high() { return high_value(); }\n")
build(program rc out)
if(NOT rc EQUAL 0)
  string(APPEND failures "upward call: the ordinary program link was expected to succeed:\n${out}\n")
endif()
build(layering_check_psx_low rc out)
if(rc EQUAL 0 OR NOT out MATCHES "undefined reference to [`']high_value\\(\\)'")
  string(APPEND failures "upward call: low's check was expected to fail on high_value (status ${rc}):\n${out}\n")
endif()
build(layering_check_psx_high rc out)
if(NOT rc EQUAL 0)
  string(APPEND failures "upward call: high's check was expected to link:\n${out}\n")
endif()

file(REMOVE_RECURSE ${tmp})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "layering checks: an upward call fails its module's check, downward calls link")
