# Module libraries: every folder of the layout is one static library named
# psx_<folder with '/' as '_'>, built from the C and C++ files directly in it
# (a file named main.cpp belongs to an executable, not to the library). A
# folder's module.cmake may add sources or settings to its library.
#
# psx_add_modules takes the folders in layer order, lowest first. Each library
# links the libraries before it and no other, and `psx_all` links them top
# down. That alone proves nothing: a static library's upward call still links
# whenever the program pulls in the upper object for another reason. So each
# module also gets a layering check, a small program linked with the module's
# whole library (every object, used or not) and only the libraries below it:
# any symbol the module takes from a module above it is an undefined
# reference there, and the build stops naming the symbol and the object that
# wants it (ARCHITECTURE.md).

set(PSX_MODULE_TARGETS "" CACHE INTERNAL "")

function(psx_module_target_name dir out)
  string(REPLACE "/" "_" n "${dir}")
  string(REPLACE "runtime_" "" n "${n}")
  set(${out} psx_${n} PARENT_SCOPE)
endfunction()

function(psx_add_modules)
  set(targets "")
  foreach(dir ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${dir}/*.c ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
    if(NOT srcs)
      continue()
    endif()
    psx_module_target_name(${dir} t)
    add_library(${t} STATIC ${srcs})
    target_include_directories(${t} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${t} PUBLIC ${targets} Threads::Threads ${CMAKE_DL_LIBS})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/module.cmake)
      include(${CMAKE_SOURCE_DIR}/${dir}/module.cmake)
    endif()
    list(APPEND targets ${t})
  endforeach()
  psx_add_layering_checks(${targets})
  add_library(psx_all INTERFACE)
  target_include_directories(psx_all INTERFACE ${CMAKE_SOURCE_DIR})
  list(REVERSE targets)
  target_link_libraries(psx_all INTERFACE ${targets})
  list(REVERSE targets)
  set(PSX_MODULE_TARGETS "${targets}" CACHE INTERNAL "")
endfunction()

# One check program per module library, built with everything else
# (build/layering/layering_check_<library>): the module's library linked
# whole, then the libraries it links, which are the ones below it. CTest runs
# each program once it has linked (tests/cmake).
function(psx_add_layering_checks)
  foreach(t ${ARGN})
    set(check layering_check_${t})
    add_executable(${check} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/layering_check_main.cpp)
    target_link_libraries(${check} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${t}>")
    target_compile_definitions(${check} PRIVATE PSX_LAYERING_LIBRARY="${t}")
    set_target_properties(${check} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layering)
  endforeach()
endfunction()
