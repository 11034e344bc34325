// Neutral placeholders (weak) for bus and interrupt services; the
// real definitions replace them when those modules land.
#include "runtime/core/placeholder_gpu.h"

extern "C" {
__attribute__((weak)) i32 psx_get_in_exception(void) { return 0; }
__attribute__((weak)) u32 psx_compiled_irq_resume_pc(void) { return 0; }
__attribute__((weak)) u32 psx_last_irq_check_pc(void) { return 0; }
}
