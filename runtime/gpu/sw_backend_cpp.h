// Software renderer backend: shared state of the table (sw_backend.cpp) and
// its primitive drawing operations (sw_draw.cpp).
#pragma once

#include "runtime/core/psx_types.h"

extern "C" {
// Triangles drawn with valid perspective weights.
extern u32 sw_perspective_triangle_count;
}

namespace psxsw {

struct State {
    u16* vram = nullptr;
    int scale = 1;
    int filter = 0;
    int semi_enabled = 0, semi_mode = 0;
    int mask_set = 0, mask_check = 0;
    u32 texture_window = 0;
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw = 0;
    int clip_left = 0, clip_top = 0, clip_right = 1023, clip_bottom = 511;
    int offset_x = 0, offset_y = 0;
    int precise_valid = 0;
    int precise[6] = {};
    int persp_valid = 0;
    float persp[3] = {};
};

extern State g;

void draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour);
void draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2);
void draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                            int u2, int v2, int clut_x, int clut_y, int page);
void draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1,
                                   u32 c1, int x2, int y2, int u2, int v2, u32 c2, int clut_x, int clut_y,
                                   int page, int raw);
void draw_flat_rect(int x, int y, int w, int h, u16 colour);
void draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page);
void draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                               int clut_y, int page);
void draw_line(int x0, int y0, int x1, int y1, u16 colour);
void draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1);

}  // namespace psxsw
