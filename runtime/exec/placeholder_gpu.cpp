// Neutral placeholders (weak) for execution-state globals.
#include "runtime/exec/placeholder_gpu.h"

extern "C" {
__attribute__((weak)) i32 g_exec_phase = 0;
}
