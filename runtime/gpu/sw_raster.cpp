// Software rasteriser: render state and its setters, untextured triangles,
// flat rectangles and lines, drawn into the VRAM, the internal-scale shadow
// and the current wide surface.
#include <algorithm>
#include <cstdlib>

#include "runtime/gpu/sw_raster_cpp.h"

extern "C" {
// Draws untextured triangles, flat rectangles and lines using render state in namespace globals,
// which the setters fill in beforehand. A primitive goes into the VRAM and, where they exist, also
// into the enlarged shadow and the current wide surface. Triangle and rectangle loops store pixels
// directly when neither blending nor mask checking is on, and otherwise go through put_pixel; a
// row is marked only when something in it counts as written. Precise and perspective data serve a
// single triangle and are cleared after it, while the other state stays until it is set again.
u32 sw_perspective_triangle_count = 0;
}

namespace psxsw {

u16* g_vram = nullptr;
// The limits are inclusive, hence 1023 and 511 rather than 1024 and 512.
int g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = 1023, g_clip_y2 = 511;
int g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
int g_mask_set_bit = 0, g_mask_check_bit = 0;
u8 g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
// Five-bit units: 16 is what sw_set_color_modulation makes of 0x80, the neutral brightness.
u8 g_mod_r = 16, g_mod_g = 16, g_mod_b = 16;
int g_raw_texture = 0;
int g_texture_filter = 0;
int g_precise_valid = 0;
i32 g_precise_x16[3] = {0, 0, 0}, g_precise_y16[3] = {0, 0, 0};
int g_perspective_valid = 0;
float g_perspective_q[3] = {0.0f, 0.0f, 0.0f};
int g_uv_lim[4] = {0, 0, 255, 255};

// ---- State ----

void sw_renderer_init(u16* vram) {
    // The memory stays the caller's; nothing here allocates or frees it. A null pointer makes the
    // draw functions skip their pixels.
    g_vram = vram;
    g_clip_x1 = 0;
    g_clip_y1 = 0;
    g_clip_x2 = 1023;
    g_clip_y2 = 511;
    g_semi_trans_enabled = 0;
    g_semi_trans_mode = 0;
    g_mask_set_bit = 0;
    g_mask_check_bit = 0;
    g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
    g_mod_r = g_mod_g = g_mod_b = 16;
    g_raw_texture = 0;
    g_texture_filter = 0;
}

void sw_set_texture_filter(int on) { g_texture_filter = on != 0; }
int sw_texture_filter() { return g_texture_filter; }

void sw_set_semi_transparency(int enabled, int mode) {
    g_semi_trans_enabled = enabled;
    g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int set, int check) {
    g_mask_set_bit = set;
    g_mask_check_bit = check;
}

// Four five-bit fields from bit 0 upwards: mask x, mask y, offset x, offset y. For example, 0x823
// gives 3, 1, 2 and 0.
void sw_set_texture_window(u32 raw) {
    g_tw_mask_x = (u8)(raw & 31);
    g_tw_mask_y = (u8)((raw >> 5) & 31);
    g_tw_off_x = (u8)((raw >> 10) & 31);
    g_tw_off_y = (u8)((raw >> 15) & 31);
}

// Drops the low three bits to match five-bit VRAM colours, so 0x80 becomes 16 and 0xFF becomes 31.
void sw_set_color_modulation(int r, int g, int b, int raw) {
    g_mod_r = (u8)((r & 0xFF) >> 3);
    g_mod_g = (u8)((g & 0xFF) >> 3);
    g_mod_b = (u8)((b & 0xFF) >> 3);
    g_raw_texture = raw;
}

void sw_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    g_precise_valid = valid != 0;
    g_precise_x16[0] = x0;
    g_precise_y16[0] = y0;
    g_precise_x16[1] = x1;
    g_precise_y16[1] = y1;
    g_precise_x16[2] = x2;
    g_precise_y16[2] = y2;
}

void sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    g_perspective_q[0] = q0;
    g_perspective_q[1] = q1;
    g_perspective_q[2] = q2;
    // All three weights must be positive; a zero, negative or NaN weight fails its comparison,
    // leaving the flag at 0 and the triangle uncounted.
    g_perspective_valid = valid != 0 && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    if (g_perspective_valid) sw_perspective_triangle_count++;
}

// Clamping keeps the limits inside the VRAM. The edges are not swapped, so a left edge beyond the
// right one remains an empty area.
void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    g_clip_x1 = imin(imax(x1, 0), 1023);
    g_clip_y1 = imin(imax(y1, 0), 511);
    g_clip_x2 = imin(imax(x2, 0), 1023);
    g_clip_y2 = imin(imax(y2, 0), 511);
}

void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (x1) *x1 = g_clip_x1;
    if (y1) *y1 = g_clip_y1;
    if (x2) *x2 = g_clip_x2;
    if (y2) *y2 = g_clip_y2;
}

// The GPU core adds the drawing offset before it calls the backend.
void sw_set_draw_offset(int, int) {}

namespace {

// Without this, coordinates or weights handed over for one triangle would also be applied to the
// next.
inline void end_triangle() {
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

struct Rgb {
    int r, g, b;
};

// Bit 15 is dropped, so shaded primitives rebuild their colours with it clear.
inline Rgb split15(u16 c) { return Rgb{c & 31, (c >> 5) & 31, (c >> 10) & 31}; }
inline int clamp31(int v) { return v < 0 ? 0 : v > 31 ? 31 : v; }

void flat_triangle_target(const SwRasterTarget& t, const int x[3], const int y[3], u16 colour) {
    const bool blend = g_semi_trans_enabled;
    const bool plain = !blend && !g_mask_check_bit;
    // Only the direct path uses this value; put_pixel gets the colour without the forced bit.
    const u16 stored = (u16)(colour | mask_force());
    walk_triangle(t, x, y, [&](const TriRow& r) {
        u16* row = t.buffer + (size_t)r.y * (size_t)t.width;
        bool wrote = plain;
        if (plain) {
            // The right end is exclusive here, while flat_rect_target works with inclusive ends.
            for (int i = r.x0; i < r.x1; i++) row[i] = stored;
        } else {
            for (int i = r.x0; i < r.x1; i++) wrote |= put_pixel(row + i, colour, blend);
        }
        if (wrote) mark_row(t, r.y);
    });
}

void gouraud_triangle_target(const SwRasterTarget& t, const int x[3], const int y[3], const Rgb c[3]) {
    constexpr int kChunk = 128;
    const bool blend = g_semi_trans_enabled;
    const bool plain = !blend && !g_mask_check_bit;
    const u16 force = mask_force();
    walk_triangle(t, x, y, [&](const TriRow& r) {
        const int a = r.a, cc = r.c, p = r.sp, q = r.sq;
        // Fraction of the way down the edge from a to cc: row 30 on an edge from 10 to 50 gives
        // 0.5. The division relies on walk_triangle delivering no rows for a triangle without
        // height.
        const float tl = (float)(r.y - y[a]) / (float)(y[cc] - y[a]);
        const Rgb L{c[a].r + ftoi(tl * (float)(c[cc].r - c[a].r)), c[a].g + ftoi(tl * (float)(c[cc].g - c[a].g)),
                    c[a].b + ftoi(tl * (float)(c[cc].b - c[a].b))};
        const int hs = y[q] - y[p];
        // An edge whose ends share a row has height 0; dividing by 1 instead keeps the fraction
        // finite.
        const float ts = (float)(r.y - y[p]) / (float)(hs != 0 ? hs : 1);
        const Rgb S{c[p].r + ftoi((float)(c[q].r - c[p].r) * ts), c[p].g + ftoi((float)(c[q].g - c[p].g) * ts),
                    c[p].b + ftoi((float)(c[q].b - c[p].b) * ts)};
        // L and S belong to edges, not sides, so they are assigned to left and right according to
        // which side the long edge is on.
        const Rgb& cl = r.long_left ? L : S;
        const Rgb& cr = r.long_left ? S : L;
        const float span = (float)(r.xr - r.xl);
        const float dr = (float)(cr.r - cl.r), dg = (float)(cr.g - cl.g), db = (float)(cr.b - cl.b);
        u16* row = t.buffer + (size_t)r.y * (size_t)t.width;
        bool wrote = false;
        // Colours of a chunk first (a loop the compiler vectorises), then
        // the pixel writes.
        u16 colours[kChunk];
        // The colour buffer is fixed in size, so a row of 300 pixels runs as chunks of 128, 128
        // and 44.
        for (int c0 = r.x0; c0 < r.x1; c0 += kChunk) {
            const int n = imin(kChunk, r.x1 - c0);
            // Measured from the edge xl rather than the first drawn pixel, so clipping does not
            // shift the gradient: with xl = 10 and x0 = 40 the first pixel is already 30 steps in.
            const int base = c0 - r.xl;
            for (int k = 0; k < n; k++) {
                const float f = (float)(base + k) / span;
                // Keeps rounding from pushing a channel out of its five bits; a red of 32 would
                // set the lowest green bit.
                const int pr = clamp31(cl.r + ftoi(f * dr));
                const int pg = clamp31(cl.g + ftoi(f * dg));
                const int pb = clamp31(cl.b + ftoi(f * db));
                colours[k] = (u16)(pr | (pg << 5) | (pb << 10));
            }
            u16* out = row + c0;
            if (plain) {
                for (int k = 0; k < n; k++) out[k] = (u16)(colours[k] | force);
                wrote = true;
            } else {
                for (int k = 0; k < n; k++) wrote |= put_pixel(out + k, colours[k], blend);
            }
        }
        if (wrote) mark_row(t, r.y);
    });
}

void flat_rect_target(const SwRasterTarget& t, int x, int y, int w, int h, u16 colour) {
    // The far edge is summed in 64 bits because x + w could overflow an int; the minimum with the
    // clip limit brings it back into range. Both ends are inclusive: x = 10 and w = 4 cover 10 to
    // 13.
    const int x0 = imax(x, t.clip_x1), x1 = (int)std::min<i64>((i64)x + w - 1, t.clip_x2);
    const int y0 = imax(y, t.clip_y1), y1 = (int)std::min<i64>((i64)y + h - 1, t.clip_y2);
    if (x0 > x1 || y0 > y1) return;
    const bool blend = g_semi_trans_enabled;
    const bool plain = !blend && !g_mask_check_bit;
    const u16 stored = (u16)(colour | mask_force());
    for (int yy = y0; yy <= y1; yy++) {
        u16* row = t.buffer + (size_t)yy * (size_t)t.width;
        bool wrote = plain;
        if (plain) {
            for (int i = x0; i <= x1; i++) row[i] = stored;
        } else {
            for (int i = x0; i <= x1; i++) wrote |= put_pixel(row + i, colour, blend);
        }
        if (wrote) mark_row(t, yy);
    }
}

// One point of a line: the VRAM pixel, then its block in the shadow and in
// the wide surface.
struct LinePlot {
    // ht may be used only when has_hr is set, and wm only when has_wide is.
    SwRasterTarget vt, ht;
    bool has_hr;
    WideMap wm;
    bool has_wide;
    bool blend;

    // Targets and blending are looked up once per line, not per point.
    LinePlot() {
        vt = vram_target();
        has_hr = hr_target(&ht);
        has_wide = wide_map(&wm, false);
        blend = g_semi_trans_enabled;
    }

    // Clips pixel by pixel, so a block across the edge of the draw area is still drawn in part.
    void block(const SwRasterTarget& t, int bx, int by, int s, u16 colour) const {
        for (int j = 0; j < s; j++) {
            const int yy = by + j;
            if (yy < t.clip_y1 || yy > t.clip_y2) continue;
            u16* row = t.buffer + (size_t)yy * (size_t)t.width;
            bool wrote = false;
            for (int i = 0; i < s; i++) {
                const int xx = bx + i;
                if (xx < t.clip_x1 || xx > t.clip_x2) continue;
                wrote |= put_pixel(row + xx, colour, blend);
            }
            if (wrote) mark_row(t, yy);
        }
    }

    void plot(int x, int y, u16 colour) const {
        if (x >= vt.clip_x1 && x <= vt.clip_x2 && y >= vt.clip_y1 && y <= vt.clip_y2) {
            if (put_pixel(vt.buffer + ((size_t)y << 10) + (size_t)x, colour, blend)) mark_row(vt, y);
        }
        // The other two targets get the point even when the VRAM test rejected it, as block clips
        // against their own limits. At scale 2, point (5, 3) fills columns 10 to 11 and rows 6 to
        // 7.
        if (has_hr) block(ht, x * ht.scale, y * ht.scale, ht.scale, colour);
        if (has_wide) block(wm.t, wide_x(wm, x), y * wm.s, wm.s, colour);
    }
};

// Walks from the first point to the last, both included, with integer error terms, and asks
// colour_at for a colour by step number. Equal end points give one pixel. From (0,0) to (4,2) it
// visits (0,0), (1,1), (2,1), (3,2) and (4,2).
template <class Colour>
void bresenham(int x0, int y0, int x1, int y1, Colour&& colour_at) {
    if (!g_vram) return;
    const LinePlot lp;
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
    int err = dx - dy;
    int x = x0, y = y0;
    for (int k = 0;; k++) {
        lp.plot(x, y, colour_at(k));
        if (x == x1 && y == y1) break;
        // Taken before either step so that both tests judge the same error; one pass may move in
        // x, in y or in both.
        const int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

}  // namespace

// ---- Triangles ----

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour) {
    if (g_vram) {
        const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
        each_triangle_target(x, y, [&](const SwRasterTarget& t, const int* tx, const int* ty) {
            flat_triangle_target(t, tx, ty, colour);
        });
    }
    // Stands outside the VRAM test so that the one-triangle data is used up even when nothing was
    // drawn.
    end_triangle();
}

void sw_draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2) {
    if (g_vram) {
        const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
        const Rgb c[3] = {split15(c0), split15(c1), split15(c2)};
        each_triangle_target(x, y, [&](const SwRasterTarget& t, const int* tx, const int* ty) {
            gouraud_triangle_target(t, tx, ty, c);
        });
    }
    end_triangle();
}

// ---- Flat rectangles ----

void sw_draw_flat_rect(int x, int y, int w, int h, u16 colour) {
    if (!g_vram || w <= 0 || h <= 0) return;
    flat_rect_target(vram_target(), x, y, w, h, colour);
    SwRasterTarget ht;
    if (hr_target(&ht)) {
        // Position and size are both scaled: at scale 3, x = 10 and w = 4 become columns 30 to 41.
        const int s = ht.scale;
        flat_rect_target(ht, x * s, y * s, w * s, h * s, colour);
    }
    WideMap m;
    if (wide_map(&m, true)) {
        const int s = m.s;
        // A rectangle spanning the whole inner width is widened to the full surface, so a
        // full-screen fill leaves no bare margins. With base 0 and inner 320, x = 0 and w = 320
        // qualify, but w = 319 does not.
        if (m.inner > 0 && x + w - g_wide_cur_base >= m.inner && g_wide_cur_base >= x) {
            flat_rect_target(m.t, 0, y * s, m.t.width, h * s, colour);
        } else if (m.stretch) {
            // The width comes from the two mapped edges, not from w, so rectangles that touch
            // before stretching share the same mapped edge afterwards.
            const int xa = wide_stretch_x(m, x), xb = wide_stretch_x(m, x + w);
            flat_rect_target(m.t, wide_x(m, xa), y * s, (xb - xa) * s, h * s, colour);
        } else {
            flat_rect_target(m.t, wide_x(m, x), y * s, w * s, h * s, colour);
        }
    }
}

// ---- Lines ----

void sw_draw_line(int x0, int y0, int x1, int y1, u16 colour) {
    bresenham(x0, y0, x1, y1, [colour](int) { return colour; });
}

void sw_draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1) {
    // The longer axis gives the number of steps bresenham takes, so the last point gets exactly
    // c1. A single-point line would divide by zero, hence the 1 below; it is drawn in c0.
    const int n0 = imax(std::abs(x1 - x0), std::abs(y1 - y0));
    const int n = n0 ? n0 : 1;
    const Rgb a = split15(c0), b = split15(c1);
    bresenham(x0, y0, x1, y1, [&](int k) {
        // The division truncates: from 0 to 31 over 10 steps, k = 5 gives 155 / 10 = 15. As k
        // stays within 0 to n, the channels need no clamping.
        const int r = a.r + (int)(((i64)k * (b.r - a.r)) / n);
        const int g = a.g + (int)(((i64)k * (b.g - a.g)) / n);
        const int bl = a.b + (int)(((i64)k * (b.b - a.b)) / n);
        return (u16)(r | (g << 5) | (bl << 10));
    });
}

}  // namespace psxsw
