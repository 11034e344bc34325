// Placeholder (helper "bus"): a GPU that ignores its ports.
#include "runtime/gpu/placeholder_bus.h"

extern "C" {
u32 gpu_read_gpustat(void) { return 0; }
u32 gpu_read_gpuread(void) { return 0; }
void gpu_write_gp0(u32) {}
void gpu_write_gp1(u32) {}
void gpu_set_gp0_source(i32) {}
void gpu_vblank_tick(void) {}
}
