// Neutral native-wide answers until the widescreen engine lands.
#include "runtime/gpu/ws_native_wide.h"

extern "C" {

int g_ws_tex_edge_pct = 0;
int gpu_ws_nw_flat_backdrop_enabled(void) { return 0; }
void psx_ws_dbg_gate_frame_snapshot(void) {}
int ws_native_wide_active(void) { return 0; }
int ws_nw_extra(void) { return 0; }

}  // extern "C"
