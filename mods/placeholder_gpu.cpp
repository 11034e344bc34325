// Neutral placeholder (weak): no mod plan, nothing to run at vblank.
#include "mods/placeholder_gpu.h"

extern "C" __attribute__((weak)) void mod_runtime_on_vblank(void) {}
