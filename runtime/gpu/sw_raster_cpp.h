// Inner helpers of the software rasteriser shared by its source files: raster
// targets, blending, the pixel and texel write rules, texel fetch and the
// mapping of native coordinates onto the shadow and the wide surface.
#pragma once

#include <algorithm>
#include <climits>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/sw_backend_cpp.h"

#define PSX_SW_INLINE inline __attribute__((always_inline))

namespace psxsw {

// A buffer the rasteriser draws into. The clip rectangle stored here is
// already intersected with the buffer's size, so a pixel is accepted when it
// lies inside it.
struct SwRasterTarget {
    u16* buffer;
    int width, height;  // width is also the row stride
    int scale;
    int clip_x1, clip_y1, clip_x2, clip_y2;
    bool vram;  // marks dirty rows
};

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

// Float to int, truncating toward zero; values outside the int range (and
// NaN) give INT_MIN, as the x86 conversion does, without undefined behaviour.
inline int ftoi(float f) {
    if (f > -2147483648.0f && f < 2147483648.0f) return (int)f;
    return INT_MIN;
}

inline void target_clip(SwRasterTarget* t, int x1, int y1, int x2, int y2) {
    t->clip_x1 = imax(x1, 0);
    t->clip_y1 = imax(y1, 0);
    t->clip_x2 = imin(x2, t->width - 1);
    t->clip_y2 = imin(y2, t->height - 1);
}

inline SwRasterTarget vram_target() {
    SwRasterTarget t{g_vram, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, 1, 0, 0, 0, 0, true};
    target_clip(&t, g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2);
    return t;
}

// The shadow target; false when there is no shadow.
inline bool hr_target(SwRasterTarget* t) {
    if (!g_hr || g_scale < 2) return false;
    const int s = g_scale;
    *t = SwRasterTarget{g_hr, g_hr_w, g_hr_h, s, 0, 0, 0, 0, false};
    target_clip(t, s * g_clip_x1, s * g_clip_y1, s * g_clip_x2 + s - 1, s * g_clip_y2 + s - 1);
    return true;
}

// How native coordinates reach the current wide surface for one primitive.
struct WideMap {
    SwRasterTarget t;
    int s;        // scale
    int d;        // left margin minus the keyed framebuffer's x
    bool stretch; // backdrop stretch applies (integer-coordinate primitives)
    float c, k;   // stretch centre and factor
    int inner;    // inner width W - 2 * margin
};

// Fills the map when a wide surface is current. `stretchable` asks for the
// backdrop-stretch decision (triangles and rectangles with integer
// coordinates); it consults the widescreen classifier once.
bool wide_map(WideMap* m, bool stretchable);
// round((x - c) * k + c), halves away from zero, in single precision.
int wide_stretch_x(const WideMap& m, int x);
// Native x to surface x without stretch: (x + D) * s.
inline int wide_x(const WideMap& m, int x) { return (x + m.d) * m.s; }

// Frees every wide surface: keys back to -1, no current surface.
void wide_free_all();
// Converts one VRAM-layout pixel to 0xFFRRGGBB.
inline u32 to_argb(u16 p) {
    const u32 r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}
// Converts n pixels.
inline void convert_row(u32* out, const u16* in, int n) {
    for (int i = 0; i < n; i++) out[i] = to_argb(in[i]);
}

// Rounds s * p16 / 65536 to nearest, halves away from zero, in 64 bits.
inline int round_scaled16(int s, i32 p16) {
    const i64 p = (i64)s * (i64)p16;
    return p >= 0 ? (int)((p + 0x8000) >> 16) : (int)-((0x8000 - p) >> 16);
}

// ---- Triangle edge walking ----

// One edge from P to Q in signed 32.32 fixed point.
struct Edge {
    i64 start, slope;
    int y0;
};

inline Edge make_edge(int xp, int yp, int xq, int yq) {
    Edge e{(i64)xp * 4294967296LL + 0xFFFFF800LL, 0, yp};
    const int dy = yq - yp, dx = xq - xp;
    if (dy == 0) return e;
    const i64 bias = dx > 0 ? (i64)(dy - 1) : dx < 0 ? -(i64)(dy - 1) : 0;
    e.slope = ((i64)dx * 4294967296LL + bias) / (i64)dy;
    return e;
}

inline int edge_x(const Edge& e, int y) { return (int)((e.start + e.slope * (i64)(y - e.y0)) >> 32); }

// One covered row of a triangle.
struct TriRow {
    int y;
    int xl, xr;      // unclipped span ends (xr exclusive)
    int x0, x1;      // clipped span [x0, x1), never empty
    bool long_left;  // the long edge A-C gives xl
    int a, c;        // vertex indices of the long edge (top, bottom)
    int sp, sq;      // vertex indices of the short edge in use
};

// Walks the rows of the triangle (target pixels) inside the target's clip
// and calls fn for every row with a non-empty span.
template <class Fn>
void walk_triangle(const SwRasterTarget& t, const int x[3], const int y[3], Fn&& fn) {
    int o0 = 0, o1 = 1, o2 = 2, tmp;
    if (y[o1] < y[o0]) tmp = o0, o0 = o1, o1 = tmp;
    if (y[o2] < y[o1]) tmp = o1, o1 = o2, o2 = tmp;
    if (y[o1] < y[o0]) tmp = o0, o0 = o1, o1 = tmp;
    const int a = o0, b = o1, c = o2;
    if (y[c] == y[a]) return;
    const Edge ac = make_edge(x[a], y[a], x[c], y[c]);
    const Edge ab = make_edge(x[a], y[a], x[b], y[b]);
    const Edge bc = make_edge(x[b], y[b], x[c], y[c]);
    const int ybeg = imax(y[a], t.clip_y1), yend = imin(y[c], t.clip_y2 + 1);
    TriRow r;
    r.a = a;
    r.c = c;
    for (int yy = ybeg; yy < yend; yy++) {
        const int xL = edge_x(ac, yy);
        const bool upper = yy < y[b];
        const int xS = upper ? edge_x(ab, yy) : edge_x(bc, yy);
        r.long_left = xL <= xS;
        r.xl = r.long_left ? xL : xS;
        r.xr = r.long_left ? xS : xL;
        r.x0 = imax(r.xl, t.clip_x1);
        r.x1 = imin(r.xr, t.clip_x2 + 1);
        if (r.x0 >= r.x1) continue;
        r.y = yy;
        r.sp = upper ? a : b;
        r.sq = upper ? b : c;
        fn(r);
    }
}

// Draws a triangle into every target: the VRAM with the integer vertices,
// the shadow and the wide surface with mapped ones (sub-pixel vertices when
// handed over). draw(target, xs, ys) rasterises into one target.
template <class Draw>
void each_triangle_target(const int x[3], const int y[3], Draw&& draw) {
    const SwRasterTarget vt = vram_target();
    draw(vt, x, y);
    int mx[3], my[3];
    SwRasterTarget ht;
    if (hr_target(&ht)) {
        const int s = ht.scale;
        for (int k = 0; k < 3; k++) {
            mx[k] = g_precise_valid ? round_scaled16(s, g_precise_x16[k]) : x[k] * s;
            my[k] = g_precise_valid ? round_scaled16(s, g_precise_y16[k]) : y[k] * s;
        }
        draw(ht, mx, my);
    }
    WideMap m;
    if (wide_map(&m, !g_precise_valid)) {
        const int s = m.s;
        for (int k = 0; k < 3; k++) {
            if (g_precise_valid) {
                mx[k] = round_scaled16(s, g_precise_x16[k]) + s * m.d;
                my[k] = round_scaled16(s, g_precise_y16[k]);
            } else {
                mx[k] = wide_x(m, m.stretch ? wide_stretch_x(m, x[k]) : x[k]);
                my[k] = y[k] * s;
            }
        }
        draw(m.t, mx, my);
    }
}

// ---- Pixels ----

PSX_SW_INLINE u16 blend15(u16 b, u16 f, int mode) {
    const int br = b & 31, bg = (b >> 5) & 31, bb = (b >> 10) & 31;
    const int fr = f & 31, fg = (f >> 5) & 31, fb = (f >> 10) & 31;
    int r, g, bl;
    switch (mode) {
    case 0:
        r = (br + fr) >> 1;
        g = (bg + fg) >> 1;
        bl = (bb + fb) >> 1;
        break;
    case 1:
        r = imin(br + fr, 31);
        g = imin(bg + fg, 31);
        bl = imin(bb + fb, 31);
        break;
    case 2:
        r = imax(br - fr, 0);
        g = imax(bg - fg, 0);
        bl = imax(bb - fb, 0);
        break;
    default:
        r = imin(br + (fr >> 2), 31);
        g = imin(bg + (fg >> 2), 31);
        bl = imin(bb + (fb >> 2), 31);
        break;
    }
    return (u16)(r | (g << 5) | (bl << 10));
}

inline u16 mask_force() { return g_mask_set_bit ? 0x8000 : 0; }

// The common pixel rule for an accepted pixel; false when the mask check
// kept the destination.
PSX_SW_INLINE bool put_pixel(u16* p, u16 colour, bool blend) {
    const u16 d = *p;
    if (g_mask_check_bit && (d & 0x8000)) return false;
    const u16 c = blend ? blend15(d, colour, g_semi_trans_mode) : colour;
    *p = (u16)(c | mask_force());
    return true;
}

// Colour of a texel under modulation (5-bit channels, 16 neutral) or raw.
PSX_SW_INLINE u16 modulate(u16 texel, int mr, int mg, int mb, int raw) {
    if (raw) return (u16)(texel & 0x7FFF);
    const int r = imin(((texel & 31) * mr) >> 4, 31);
    const int g = imin((((texel >> 5) & 31) * mg) >> 4, 31);
    const int b = imin((((texel >> 10) & 31) * mb) >> 4, 31);
    return (u16)(r | (g << 5) | (b << 10));
}

// The texel write rule for an accepted pixel; false when nothing was written.
PSX_SW_INLINE bool put_textured(u16* p, u16 texel, int mr, int mg, int mb, int raw) {
    if (texel == 0) return false;
    const u16 d = *p;
    if (g_mask_check_bit && (d & 0x8000)) return false;
    u16 c = modulate(texel, mr, mg, mb, raw);
    if ((texel & 0x8000) && g_semi_trans_enabled) c = blend15(d, c, g_semi_trans_mode);
    *p = (u16)(c | mask_force());
    return true;
}

inline void mark_row(const SwRasterTarget& t, int y) {
    if (t.vram) gpu_vram_dirty_mark_row((u32)y);
}

// ---- Texels ----

// Texture source of one primitive: page base, depth, CLUT and the texture
// window folded into AND/OR masks (a zero mask leaves a coordinate as is).
struct TexSource {
    int base_x, base_y, depth;
    int clut_x, clut_y;
    int and_u, or_u, and_v, or_v;
    bool windowed;
};

inline TexSource tex_source(int texpage, int clut_x, int clut_y) {
    TexSource ts;
    ts.base_x = (texpage & 15) * 64;
    ts.base_y = (texpage & 16) * 16;
    ts.depth = (texpage >> 7) & 3;
    ts.clut_x = clut_x;
    ts.clut_y = clut_y;
    ts.and_u = ~(g_tw_mask_x * 8);
    ts.or_u = (g_tw_off_x & g_tw_mask_x) * 8;
    ts.and_v = ~(g_tw_mask_y * 8);
    ts.or_v = (g_tw_off_y & g_tw_mask_y) * 8;
    ts.windowed = (g_tw_mask_x | g_tw_mask_y) != 0;
    return ts;
}

// Texel at (u, v) of the page for colour depth D (0 4-bit, 1 8-bit,
// 2 direct), through the texture window and the CLUT.
template <int D>
PSX_SW_INLINE u16 texel_fetch_d(const TexSource& ts, int u, int v) {
    u = (u & ts.and_u) | ts.or_u;
    v = (v & ts.and_v) | ts.or_v;
    const u16* row = g_vram + (((v + ts.base_y) & 511) << 10);
    if constexpr (D >= 2) {
        return row[(u + ts.base_x) & 1023];
    } else {
        int index;
        if constexpr (D == 1) {
            const u16 w = row[(u / 2 + ts.base_x) & 1023];
            index = (w >> ((u & 1) * 8)) & 0xFF;
        } else {
            const u16 w = row[(u / 4 + ts.base_x) & 1023];
            index = (w >> ((u & 3) * 4)) & 0xF;
        }
        return g_vram[((ts.clut_y & 511) << 10) | ((ts.clut_x + index) & 1023)];
    }
}

inline u16 texel_fetch(const TexSource& ts, int u, int v) {
    switch (ts.depth) {
    case 0: return texel_fetch_d<0>(ts, u, v);
    case 1: return texel_fetch_d<1>(ts, u, v);
    default: return texel_fetch_d<2>(ts, u, v);
    }
}

// Calls fn.template operator()<D>() with the source's depth as a constant.
template <class Fn>
inline void with_depth(const TexSource& ts, Fn&& fn) {
    switch (ts.depth) {
    case 0: fn.template operator()<0>(); break;
    case 1: fn.template operator()<1>(); break;
    default: fn.template operator()<2>(); break;
    }
}

// Bilinear texel at float (u, v), clamped into g_uv_lim without a window.
u16 texel_fetch_bilinear(const TexSource& ts, float u, float v);

// Half-texel offset of filtered sampling for a target scale.
inline float filter_bias(int scale) {
    if (scale <= 0) return 0.484375f;
    return 0.5f / (float)scale - 0.015625f;
}

// Filter limits of a triangle (integer vertices), kept in g_uv_lim.
void sw_tri_uv_limits(const int x[3], const int y[3], const int u[3], const int v[3]);
// Filter limits of a rectangle from its texel spans.
void rect_uv_limits(int u0, int u1, int v0, int v1);

// Textured rectangles inside one target (coordinates in target pixels).
void tex_rect_target(const SwRasterTarget& t, int x, int y, int w, int h, int u, int v, const TexSource& ts);
void tex_rect_scaled_target(const SwRasterTarget& t, int x, int y, int w, int h, int u0, int v0, int u1,
                            int v1, const TexSource& ts);

}  // namespace psxsw
