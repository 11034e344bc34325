// Neutral native-wide support: no wide target, no split screen seen.
#include "runtime/gpu/ws_native_wide.h"

extern "C" {
void ws_nw_sync_target(void) {}
int ws_local_viewport_draw_target(int*) { return 0; }
void split_trace_note_draw_area(void) {}
void ws_vblank_age_trackers(void) {}
void ws_split_reset(void) {}
int gpu_last_frame_vertical_split_screen(void) { return 0; }
}
