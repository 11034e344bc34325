/* Native-wide rendering support as the rest of the widescreen engine and the
 * GPU core reach it: the renderer's wide target, the vertical split-screen
 * tracker and the netplay local viewport's drawing target. */
#ifndef PSX_RUNTIME_GPU_WS_NATIVE_WIDE_H
#define PSX_RUNTIME_GPU_WS_NATIVE_WIDE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Re-selects the backend's wide target after a change of mode, aspect,
 * drawing area or a snapshot restore: in an active native-wide frame the
 * surface of the framebuffer being drawn, otherwise none. */
void ws_nw_sync_target(void);
/* 1 and the base x when the drawing area lies in the widened local half. */
int ws_local_viewport_draw_target(int* x);
/* Records whether a new drawing area is a left or right display half. */
void split_trace_note_draw_area(void);
/* Vblank ages the split-screen trackers; GP1(00h) restarts them. */
void ws_vblank_age_trackers(void);
void ws_split_reset(void);
/* 1 when both display halves were drawn within the last 8 frames. */
int gpu_last_frame_vertical_split_screen(void);
/* The tracker for the debug server: split active, frames since the left and
 * the right half were drawn (255 unknown). Each pointer may be null. */
void gpu_vertical_split_debug(int* active, int* left_age, int* right_age);

PSX_EXTERN_C_END

#endif
