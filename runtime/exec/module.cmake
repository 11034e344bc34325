# The interpreter has its own folder but belongs to the execution layer's
# library: the dispatchers and the interpreter call each other.
file(GLOB _psx_interp_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/interp/*.c ${CMAKE_CURRENT_LIST_DIR}/interp/*.cpp)
target_sources(${t} PRIVATE ${_psx_interp_sources})
