// Coordinate hooks of the widescreen engine, as the GPU core calls them
// (ws_prim.cpp), with the settings they read (ws_state.cpp). With widescreen
// off they leave every coordinate as the console would draw it.
#pragma once

#include "runtime/core/psx_types.h"
#include "runtime/gpu/ws_native_wide.h"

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
void ws_auto_ui_transform_quad(int x[4], const int y[4]);
int ws_auto_ui_transform_rect(int* x, int y, int* w, int h);
int ws_sprt_fixed_transform(int* x, int y, int w);
int ws_hud_pivot(int x, int w);
int ws_disp_w(void);
// Width of the wide frame handed to the renderer, and the offset per side.
int ws_nw_present_width(void);
int ws_nw_configured_offset(void);
int gpu_ws_present_native_43(void);
int psx_ws_prim_is_tagged(void);
int ws_nw_clear_reveal_enabled(void);
int ws_precise_nclip_option(void);
// GP1(00h) resets the engine's split-screen trackers and plain-4:3 cache.
void ws_gpu_reset_notify(void);
// The per-primitive bookkeeping of every GP0 draw command (0x20-0x7F):
// background phase, census and overhang.
void ws_note_draw_command(const u32* words, u32 opcode);
// The background-phase step alone.
void ws_bg_phase_note(u32 opcode);
}
