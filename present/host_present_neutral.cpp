// Presenter without a host window: the vblank callback only keeps the host
// frame counter that every ring stamps its entries with.
#include "present/host_present.h"

extern "C" {

u64 s_frame_count = 0;
i32 g_plp_cycle_diag = 0;

void sdl_vblank_present(void) { ++s_frame_count; }

}  // extern "C"
