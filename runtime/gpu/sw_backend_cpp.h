// Software renderer backend: render state, the internal-scale shadow, the
// wide surfaces and the operations of the software backend table.
//
// Files: sw_backend.cpp (the table), sw_raster.cpp (state setters, triangles,
// flat rectangles, lines), sw_texture.cpp (texel fetch, filtering, textured
// rectangles), sw_transfer.cpp (fill, copy, transfers, display readout,
// scale), sw_surface.cpp (wide surfaces).
#pragma once

#include "runtime/core/psx_types.h"

extern "C" {
// Triangles handed over with valid perspective weights (only grows).
extern u32 sw_perspective_triangle_count;
}

namespace psxsw {

// ---- Render state (reset by sw_renderer_init from g_clip_* down to g_texture_filter) ----
extern u16* g_vram;
extern int g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
extern int g_semi_trans_enabled, g_semi_trans_mode;
extern int g_mask_set_bit, g_mask_check_bit;
extern u8 g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
extern u8 g_mod_r, g_mod_g, g_mod_b;
extern int g_raw_texture;
extern int g_texture_filter;
// Hand-over for exactly one triangle.
extern int g_precise_valid;
extern i32 g_precise_x16[3], g_precise_y16[3];
extern int g_perspective_valid;
extern float g_perspective_q[3];
// Texel limits of bilinear filtering: u min, v min, u max, v max.
extern int g_uv_lim[4];

// ---- Internal scale and wide surfaces ----
extern int g_scale;
extern u16* g_hr;
extern int g_hr_w, g_hr_h;
extern int g_wide_w, g_wide_off;
extern u16* g_wide_surf[4];
extern int g_wide_base[4];
extern u16* g_wide_cur;
extern int g_wide_cur_base;

// ---- Table operations ----
void sw_renderer_init(u16* vram);
void sw_set_texture_filter(int on);
int sw_texture_filter();
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set, int check);
void sw_set_texture_window(u32 raw);
void sw_set_color_modulation(int r, int g, int b, int raw);
void sw_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);

void sw_fill_rect(int x, int y, int w, int h, u16 colour);
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour);
void sw_draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                               int y2, int u2, int v2, int clut_x, int clut_y, int texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1,
                                      int v1, u32 c1, int x2, int y2, int u2, int v2, u32 c2, int clut_x,
                                      int clut_y, int texpage, int raw);
void sw_draw_flat_rect(int x, int y, int w, int h, u16 colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                  int clut_y, int texpage);
void sw_draw_line(int x0, int y0, int x1, int y1, u16 colour);
void sw_draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1);

void sw_renderer_set_scale(int scale);
int sw_renderer_scale();
void sw_vram_write(int x, int y, u16 pixel);
u16 sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const u16* source);
void sw_vram_transfer_out(int x, int y, int w, int h, u16* destination);
int sw_render_display(u32* out, int pitch, int x, int y, int w, int h);
int sw_render_display_hires(u32* out, int pitch, int x, int y, int w, int h);

void sw_wide_configure(int wide_width, int margin);
void* sw_wide_set_target(int key);
void sw_wide_disable_target();
void sw_wide_clear(int key, int y, int h, u16 colour);
void sw_wide_clear_margins(int key, int y, int h, u16 colour, int flags);
int sw_render_wide_display(u32* out, int pitch, int key, int y, int h);
int sw_wide_dump_full(u32* out, int capacity, int* w, int* h, int key);
int sw_wide_width();
void sw_wide_emit_tile(int band_top, int x, int y, int u, int v, int clut_x, int clut_y, int texpage,
                       u32 colour, int blend_on, int blend_mode, int raw);

}  // namespace psxsw
