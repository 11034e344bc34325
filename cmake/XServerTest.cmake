# Tests that open real windows run under a virtual X server of their own
# (tests/tools/with_xvfb.sh). Without Xvfb they are not registered.
find_program(PSX_XVFB Xvfb)
set(PSX_WITH_XVFB ${CMAKE_SOURCE_DIR}/tests/tools/with_xvfb.sh)

# psx_add_x_test(NAME <name> SCREEN <WxHxD> COMMAND <command> [args...]
#                [PROPERTIES <property> <value> ...])
function(psx_add_x_test)
  cmake_parse_arguments(arg "" "NAME;SCREEN" "COMMAND;PROPERTIES" ${ARGN})
  if(NOT PSX_XVFB)
    return()
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${PSX_WITH_XVFB} ${arg_SCREEN} ${arg_COMMAND})
  if(arg_PROPERTIES)
    set_tests_properties(${arg_NAME} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()
