// Primitive drawing of the software renderer. The rasteriser that fills
// these in is not built yet: until it is, primitives reach the table but draw
// no pixels. VRAM transfers, fills, copies and readout (sw_backend.cpp) are
// complete.
#include "runtime/gpu/sw_backend_cpp.h"

extern "C" {
u32 sw_perspective_triangle_count = 0;
}

namespace psxsw {

void draw_flat_triangle(int, int, int, int, int, int, u16) {}
void draw_gouraud_triangle(int, int, u16, int, int, u16, int, int, u16) {}
void draw_textured_triangle(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int) {}
void draw_shaded_textured_triangle(int, int, int, int, u32, int, int, int, int, u32, int, int, int, int, u32, int,
                                   int, int, int) {}
void draw_flat_rect(int, int, int, int, u16) {}
void draw_textured_rect(int, int, int, int, int, int, int, int, int) {}
void draw_textured_rect_scaled(int, int, int, int, int, int, int, int, int, int, int) {}
void draw_line(int, int, int, int, u16) {}
void draw_shaded_line(int, int, u16, int, int, u16) {}

}  // namespace psxsw
