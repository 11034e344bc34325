// Neutral placeholders (weak) for execution-state globals.
#include "runtime/exec/placeholder_gpu.h"

extern "C" {
__attribute__((weak)) u32 g_debug_last_store_pc = 0;
__attribute__((weak)) u32 g_debug_current_func_addr = 0;
}
