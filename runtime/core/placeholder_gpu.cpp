// Neutral placeholders (weak) for bus, interrupt and precision services; the
// real definitions replace them when those modules land.
#include "runtime/core/placeholder_gpu.h"

extern "C" {
__attribute__((weak)) i32 psx_get_in_exception(void) { return 0; }
__attribute__((weak)) u32 psx_compiled_irq_resume_pc(void) { return 0; }
__attribute__((weak)) u32 psx_last_irq_check_pc(void) { return 0; }
__attribute__((weak)) int gte_geometry_correction_enabled(void) { return 0; }
__attribute__((weak)) int gte_precision_load_word(u32, u32, i32*, i32*, u16*) { return 0; }
__attribute__((weak)) int pgxp_get_precise_vertex(u32, u32, int x, int y, i32* x16, i32* y16, u16* z) {
    if (x16) *x16 = (i32)((u32)x << 16);
    if (y16) *y16 = (i32)((u32)y << 16);
    if (z) *z = 0;
    return 0;
}
__attribute__((weak)) int pgxp_set_enabled(int enabled) { return 0; }
}
