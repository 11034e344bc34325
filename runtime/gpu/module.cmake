# The rasteriser's single-precision formulas must round the same on every
# machine: no fused multiply-add contraction. Its row loops (fills,
# conversions to host pixels, colour and texture-coordinate chunks) are left
# to the compiler's vectoriser, which keeps integer results and the order of
# every float operation.
target_compile_options(${t} PRIVATE -ffp-contract=off)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  file(GLOB _psx_sw_sources ${CMAKE_CURRENT_LIST_DIR}/sw_*.cpp)
  set_source_files_properties(${_psx_sw_sources} PROPERTIES COMPILE_OPTIONS "-ftree-vectorize;-fvect-cost-model=dynamic")
endif()
