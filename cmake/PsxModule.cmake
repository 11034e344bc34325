# Module libraries: every folder of the layout is one static library named
# psx_<folder with '/' as '_'>, built from the C and C++ files directly in it
# (a file named main.cpp belongs to an executable, not to the library). A
# folder's module.cmake may add sources or settings to its library.
#
# psx_add_modules takes the folders in layer order, lowest first. Each library
# links the libraries before it and no other, and `psx_all` links them top
# down, so a call that points upward cannot link: the link is the proof of
# the layering (ARCHITECTURE.md).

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
  add_library(psx_all INTERFACE)
  target_include_directories(psx_all INTERFACE ${CMAKE_SOURCE_DIR})
  list(REVERSE targets)
  target_link_libraries(psx_all INTERFACE ${targets})
  list(REVERSE targets)
  set(PSX_MODULE_TARGETS "${targets}" CACHE INTERNAL "")
endfunction()
