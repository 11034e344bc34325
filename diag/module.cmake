# The last-run report names the source revision the program was built from.
find_package(Git QUIET)
set(_psx_rev "unknown")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE _psx_rev_out OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _psx_rev_rc ERROR_QUIET)
  if(_psx_rev_rc EQUAL 0 AND _psx_rev_out)
    set(_psx_rev "${_psx_rev_out}")
  endif()
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/diag/crash_trace.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS PSX_BUILD_REVISION="${_psx_rev}")
