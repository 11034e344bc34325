# The rasteriser's single-precision formulas must round the same on every
# machine: no fused multiply-add contraction.
target_compile_options(${t} PRIVATE -ffp-contract=off)
