# Module libraries: every folder of the layout is one static library named
# psx_<folder with '/' as '_'>, built from the C and C++ files directly in it
# (a file named main.cpp belongs to an executable, not to the library).
# `psx_all` links every module as one group, so modules may call each other.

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
    target_link_libraries(${t} PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/module.cmake)
      include(${CMAKE_SOURCE_DIR}/${dir}/module.cmake)
    endif()
    list(APPEND targets ${t})
  endforeach()
  add_library(psx_all INTERFACE)
  target_include_directories(psx_all INTERFACE ${CMAKE_SOURCE_DIR})
  if(targets)
    string(REPLACE ";" "," group "${targets}")
    target_link_libraries(psx_all INTERFACE "$<LINK_GROUP:RESCAN,${group}>")
  endif()
  set(PSX_MODULE_TARGETS "${targets}" CACHE INTERNAL "")
endfunction()
