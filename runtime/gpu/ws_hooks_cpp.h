// Coordinate hooks of the widescreen engine, as the GPU core calls them.
// Until the engine is built, ws_neutral.cpp gives each hook its neutral
// answer: no shift, widths unchanged, the draw area's own bounds, tagging and
// transform tests false, display width from the display registers.
#pragma once

#include "runtime/core/psx_types.h"

extern "C" {
extern int ws_xnum, ws_xden;  // horizontal squash ratio (equal = off)
extern u32 ws_anchor_addr;    // HUD anchor address, 0 = none
extern int ws_hud_sprt;       // squash untagged textured rectangles about a pivot
extern int ws_mode;           // 0 off, 1 anamorphic, 2 native wide

int ws_nw_hud_shift(int min_x, int span);
void draw_area_host_x_bounds(int* left, int* right);
void ws_nw_backdrop_stretch_quad(int x[4], int y[4]);
void ws_expand_fullscreen_rect(int* x, int* y, int* w, int* h);
int ws_axis_aligned_quad(const int x[4], const int y[4]);
int ws_tagged_anchor(int* anchor);
int ws_auto_ui_transform_quad(int x[4], const int y[4]);
int ws_auto_ui_transform_rect(int* x, int y, int* w, int h);
int ws_sprt_fixed_transform(int* x, int y, int w);
int ws_hud_pivot(int x, int w);
int ws_disp_w(void);
int gpu_ws_present_native_43(void);
int psx_ws_prim_is_tagged(void);
void split_trace_note_draw_area(void);
void ws_nw_sync_target(void);
int ws_local_viewport_draw_target(int* x);
int ws_nw_clear_reveal_enabled(void);
int ws_precise_nclip_option(void);
// GP1(00h) resets the engine's split-screen trackers and movie-frame cache.
void ws_gpu_reset_notify(void);
// Vblank ages the split-screen trackers.
void ws_vblank_age_trackers(void);
}
