// Software rasteriser: bilinear texel fetch, filter limits, textured
// triangles (plain and shaded, optionally perspective-correct) and textured
// rectangles (one texel per pixel, or a stretched texel span).
#include <cmath>
#include <cstdlib>

#include "runtime/gpu/sw_raster_cpp.h"

namespace psxsw {

// ---- Filtering ----

namespace {

// Modulation 16 leaves every channel as it is, which is the raw write.
inline int plain_texels() { return g_raw_texture || (g_mod_r == 16 && g_mod_g == 16 && g_mod_b == 16); }

inline int clamp_lim(int c, int lo, int hi) { return c < lo ? lo : imin(c, hi); }

// Limits of one axis of a rectangle from the two ends of its texel span.
void span_limits(int a, int b, int* out_lo, int* out_hi) {
    int lo = imin(a, b), hi = imax(a, b);
    // b is the exclusive end of the span, so the texel it names is not drawn. A span from 0 to 16
    // gives limits 0 to 15, and the mirrored span from 16 to 0 gives 1 to 16.
    if (b - a > 0) {
        hi = hi - 1;
    } else if (b - a < 0 && lo < hi) {
        lo = lo + 1;
    }
    // Ends in different 256-texel blocks mean the span wraps, and their low bytes alone could come
    // out in the wrong order, so the whole page is allowed. 250 to 265 gives 0 to 255, while 256
    // to 271 gives 0 to 15.
    if ((lo ^ hi) & ~0xFF) {
        *out_lo = 0;
        *out_hi = 255;
    } else {
        *out_lo = lo & 0xFF;
        *out_hi = hi & 0xFF;
    }
}

// Limits of one axis of a triangle: minimum and maximum of the three
// coordinates, pulled in by one texel on the side the gradient runs to.
void tri_axis_limits(const int c[3], i64 sign, int* out_lo, int* out_hi) {
    int lo = imin(c[0], imin(c[1], c[2])), hi = imax(c[0], imax(c[1], c[2]));
    // A sign of 0 leaves both ends in. Otherwise the far vertex is an exclusive edge: coordinates
    // 0, 32, 0 with a positive sign give 0 to 31.
    if (sign > 0 && lo < hi) hi -= 1;
    if (lo < hi && sign < 0) lo += 1;
    if ((lo ^ hi) & ~0xFF) {
        *out_lo = 0;
        *out_hi = 255;
    } else {
        *out_lo = lo & 0xFF;
        *out_hi = hi & 0xFF;
    }
}

}  // namespace

u16 texel_fetch_bilinear(const TexSource& ts, float u, float v) {
    const int iu = ftoi(std::floor(u)), iv = ftoi(std::floor(v));
    // Position inside the texel in 256ths; 128 is its centre.
    const int du = ftoi((u - (float)iu) * 256.0f), dv = ftoi((v - (float)iv) * 256.0f);
    int u0 = iu & 0xFF, v0 = iv & 0xFF;
    // The neighbour lies on the side of the texel centre that the sample falls on. The step is
    // unsigned because ftoi can return INT_MIN, where a signed subtraction would overflow.
    int u1 = (int)((du < 128 ? (u32)iu - 1u : (u32)iu + 1u) & 0xFF);
    int v1 = (int)((dv < 128 ? (u32)iv - 1u : (u32)iv + 1u) & 0xFF);
    // A texture window remaps coordinates inside texel_fetch, so limits taken from the unmapped
    // coordinates apply only without one. Clamping keeps the neighbours from pulling in texels
    // beside the primitive's own area.
    if (!ts.windowed) {
        u0 = clamp_lim(u0, g_uv_lim[0], g_uv_lim[2]);
        u1 = clamp_lim(u1, g_uv_lim[0], g_uv_lim[2]);
        v0 = clamp_lim(v0, g_uv_lim[1], g_uv_lim[3]);
        v1 = clamp_lim(v1, g_uv_lim[1], g_uv_lim[3]);
    }
    const u16 t00 = texel_fetch(ts, u0, v0);
    // The nearest texel alone decides transparency, so cut-out shapes are not widened by their
    // neighbours. It also keeps the division below valid: this texel's weight is at least 128 *
    // 128, so total cannot be zero.
    if (t00 == 0) return 0;
    const u16 t10 = texel_fetch(ts, u1, v0), t01 = texel_fetch(ts, u0, v1), t11 = texel_fetch(ts, u1, v1);
    // The weight of the neighbour grows with the distance from the texel centre. du = 64 gives wu
    // = 64, a 192 to 64 split; du = 128 gives 0, the nearest texel alone.
    const int wu = imin(std::abs(du - 128), 128), wv = imin(std::abs(dv - 128), 128);
    const u16 tex[4] = {t00, t10, t01, t11};
    int w[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
    i64 total = 0, semi = 0, r = 0, g = 0, b = 0;
    for (int k = 0; k < 4; k++) {
        // Transparent neighbours drop out of total as well as the sums, so the rest are averaged
        // among themselves and edges are not darkened towards black.
        if (tex[k] == 0) w[k] = 0;
        total += w[k];
        if (tex[k] & 0x8000) semi += w[k];
        r += (i64)(tex[k] & 31) * w[k];
        g += (i64)((tex[k] >> 5) & 31) * w[k];
        b += (i64)((tex[k] >> 10) & 31) * w[k];
    }
    const int rr = (int)(r / total), gg = (int)(g / total), bb = (int)(b / total);
    // The semi-transparency bit cannot be averaged, so it is set when texels carrying it hold at
    // least half the weight.
    return (u16)(rr | (gg << 5) | (bb << 10) | (2 * semi >= total ? 0x8000 : 0));
}

void sw_tri_uv_limits(const int x[3], const int y[3], const int u[3], const int v[3]) {
    // lhs - rhs is twice the signed area of the triangle. ux and uy below are the x and y
    // gradients of u multiplied by that value, which keeps the test in exact integers; vx and vy
    // do the same for v.
    const i64 lhs = (i64)(y[2] - y[0]) * (x[1] - x[0]);
    const i64 rhs = (i64)(x[2] - x[0]) * (y[1] - y[0]);
    i64 su = 0, sv = 0;
    if (lhs != rhs) {
        const i64 ux = (i64)u[0] * (y[1] - y[2]) + (i64)u[1] * (y[2] - y[0]) + (i64)u[2] * (y[0] - y[1]);
        const i64 uy = (i64)u[0] * (x[2] - x[1]) + (i64)u[1] * (x[0] - x[2]) + (i64)u[2] * (x[1] - x[0]);
        const i64 vx = (i64)v[0] * (y[1] - y[2]) + (i64)v[1] * (y[2] - y[0]) + (i64)v[2] * (y[0] - y[1]);
        const i64 vy = (i64)v[0] * (x[2] - x[1]) + (i64)v[1] * (x[0] - x[2]) + (i64)v[2] * (x[1] - x[0]);
        // A direction is given only when the coordinate changes along a single screen axis. For a
        // rotated or skewed mapping the sign stays 0 and the limits keep the full vertex range.
        su = ux == 0 ? uy : uy == 0 ? ux : 0;
        sv = vx == 0 ? vy : vy == 0 ? vx : 0;
        // With the opposite winding the divisor left out above is negative, so the signs have to
        // be turned round.
        if (lhs < rhs) {
            su = -su;
            sv = -sv;
        }
    }
    tri_axis_limits(u, su, &g_uv_lim[0], &g_uv_lim[2]);
    tri_axis_limits(v, sv, &g_uv_lim[1], &g_uv_lim[3]);
}

void rect_uv_limits(int u0, int u1, int v0, int v1) {
    span_limits(u0, u1, &g_uv_lim[0], &g_uv_lim[2]);
    span_limits(v0, v1, &g_uv_lim[1], &g_uv_lim[3]);
}

// ---- Textured rectangles ----

void tex_rect_target(const SwRasterTarget& t, int x, int y, int w, int h, int u, int v, const TexSource& ts) {
    if (w <= 0 || h <= 0) return;
    const int s = t.scale;
    // i and j are offsets inside the rectangle with inclusive ends, so clipping skips texels
    // instead of shifting them: x = -8 against a clip edge of 0 starts at i = 8. The upper ends
    // are subtracted in 64 bits because a far negative x or y could overflow int.
    const int j0 = imax(0, t.clip_y1 - y), j1 = (int)std::min<i64>((i64)h - 1, (i64)t.clip_y2 - y);
    const int i0 = imax(0, t.clip_x1 - x), i1 = (int)std::min<i64>((i64)w - 1, (i64)t.clip_x2 - x);
    if (i0 > i1 || j0 > j1) return;
    const bool filter = g_texture_filter;
    const float b = filter_bias(s);
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b, raw = plain_texels();
    for (int j = j0; j <= j1; j++) {
        u16* row = t.buffer + (size_t)(y + j) * (size_t)t.width;
        bool wrote = false;
        if (filter) {
            const float fv = (float)j / (float)s + (float)v + b;
            for (int i = i0; i <= i1; i++) {
                const u16 texel = texel_fetch_bilinear(ts, (float)i / (float)s + (float)u + b, fv);
                wrote |= put_textured(row + (x + i), texel, mr, mg, mb, raw);
            }
        } else {
            // Each texel row covers s target rows, so at scale 4 rows 0 to 3 share one. The mask
            // wraps the coordinate within the 256-texel page.
            const int tv = (j / s + v) & 0xFF;
            with_depth(ts, [&]<int D>() {
                // Texel column i / s + u, stepped without a division.
                int tu = i0 / s + u, sub = i0 % s;
                for (int i = i0; i <= i1; i++) {
                    // The |= form evaluates its right side for each pixel; a short-circuiting ||
                    // would stop drawing after the first write.
                    wrote |= put_textured(row + (x + i), texel_fetch_d<D>(ts, tu & 0xFF, tv), mr, mg, mb, raw);
                    if (++sub == s) {
                        sub = 0;
                        tu++;
                    }
                }
            });
        }
        if (wrote) mark_row(t, y + j);
    }
}

void tex_rect_scaled_target(const SwRasterTarget& t, int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                            const TexSource& ts) {
    if (w <= 0 || h <= 0) return;
    const int j0 = imax(0, t.clip_y1 - y), j1 = (int)std::min<i64>((i64)h - 1, (i64)t.clip_y2 - y);
    const int i0 = imax(0, t.clip_x1 - x), i1 = (int)std::min<i64>((i64)w - 1, (i64)t.clip_x2 - x);
    if (i0 > i1 || j0 > j1) return;
    const bool filter = g_texture_filter;
    const float b = filter_bias(t.scale);
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b, raw = plain_texels();
    const int du = u1 - u0, dv = v1 - v0;
    for (int j = j0; j <= j1; j++) {
        u16* row = t.buffer + (size_t)(y + j) * (size_t)t.width;
        bool wrote = false;
        // Offsets are scaled from the unclipped size and truncate towards zero, so the end texel
        // is not reached: h = 32 with dv = 16 gives 15 at j = 31, and dv = -16 gives -15. The
        // product is taken in 64 bits before the division.
        const int vi = (int)(((i64)j * dv) / h);
        const float vf = ((float)j * (float)dv) / (float)h + (float)v0;
        if (filter) {
            for (int i = i0; i <= i1; i++) {
                const u16 texel = texel_fetch_bilinear(ts, ((float)i * (float)du) / (float)w + (float)u0 + b, vf + b);
                wrote |= put_textured(row + (x + i), texel, mr, mg, mb, raw);
            }
        } else {
            const int tv = (vi + v0) & 0xFF;
            with_depth(ts, [&]<int D>() {
                for (int i = i0; i <= i1; i++) {
                    const int ui = (int)(((i64)i * du) / w);
                    wrote |= put_textured(row + (x + i), texel_fetch_d<D>(ts, (ui + u0) & 0xFF, tv), mr, mg, mb, raw);
                }
            });
        }
        if (wrote) mark_row(t, y + j);
    }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
    // The limits live in the global g_uv_lim and are in texels, not target pixels, so one call
    // serves all the targets drawn below.
    if (g_texture_filter) rect_uv_limits(u, u + w, v, v + h);
    if (!g_vram || w <= 0 || h <= 0) return;
    const TexSource ts = tex_source(texpage, clut_x, clut_y);
    tex_rect_target(vram_target(), x, y, w, h, u, v, ts);
    SwRasterTarget ht;
    if (hr_target(&ht)) {
        const int s = ht.scale;
        tex_rect_target(ht, x * s, y * s, w * s, h * s, u, v, ts);
    }
    WideMap m;
    if (wide_map(&m, true)) {
        const int s = m.s;
        if (m.stretch) {
            // Both edges are stretched and rounded on their own and the width is their difference,
            // so rectangles that touch in native coordinates still touch here. With centre 480 and
            // factor 1.3375, x = 320 and w = 16 give 266 and 287, so 16 texels cover 21 native
            // columns.
            const int xa = wide_stretch_x(m, x), xb = wide_stretch_x(m, x + w);
            tex_rect_scaled_target(m.t, wide_x(m, xa), y * s, (xb - xa) * s, h * s, u, v, u + w, v + h, ts);
        } else {
            tex_rect_target(m.t, wide_x(m, x), y * s, w * s, h * s, u, v, ts);
        }
    }
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                  int clut_y, int texpage) {
    if (g_texture_filter) rect_uv_limits(u0, u1, v0, v1);
    if (!g_vram || w <= 0 || h <= 0) return;
    const TexSource ts = tex_source(texpage, clut_x, clut_y);
    tex_rect_scaled_target(vram_target(), x, y, w, h, u0, v0, u1, v1, ts);
    SwRasterTarget ht;
    if (hr_target(&ht)) {
        const int s = ht.scale;
        tex_rect_scaled_target(ht, x * s, y * s, w * s, h * s, u0, v0, u1, v1, ts);
    }
    WideMap m;
    if (wide_map(&m, true)) {
        const int s = m.s;
        if (m.stretch) {
            const int xa = wide_stretch_x(m, x), xb = wide_stretch_x(m, x + w);
            tex_rect_scaled_target(m.t, wide_x(m, xa), y * s, (xb - xa) * s, h * s, u0, v0, u1, v1, ts);
        } else {
            tex_rect_scaled_target(m.t, wide_x(m, x), y * s, w * s, h * s, u0, v0, u1, v1, ts);
        }
    }
}

// ---- Textured triangles ----

namespace {

// Inputs of one triangle, indexed by vertex in the caller's order. The colours and raw are read
// only when shaded is set, and q only when persp is set.
struct TexTri {
    int u[3], v[3];
    bool shaded;
    int cr[3], cg[3], cb[3];
    int raw;
    bool persp;
    float q[3];
    TexSource ts;
};

// Attribute values where one edge crosses the current row.
struct EdgeVals {
    // uq and vq are u and v multiplied by q. These products and q itself are interpolated
    // linearly, and the span divides them per pixel to get the coordinates back.
    float u, v, q, uq, vq, r, g, b;
};

inline EdgeVals edge_vals(const TexTri& a, int p, int q, float t) {
    EdgeVals e;
    // The linear u and v are filled in even with perspective, because textured_span falls back to
    // them when q is too small. For u from 0 to 64 and q from 1 to 0.5, halfway gives a linear 32,
    // but 16 / 0.75 = 21.3 with perspective.
    e.u = (float)(a.u[q] - a.u[p]) * t + (float)a.u[p];
    e.v = (float)(a.v[q] - a.v[p]) * t + (float)a.v[p];
    if (a.persp) {
        e.q = (a.q[q] - a.q[p]) * t + a.q[p];
        e.uq = t * ((float)a.u[q] * a.q[q] - (float)a.u[p] * a.q[p]) + (float)a.u[p] * a.q[p];
        e.vq = t * ((float)a.v[q] * a.q[q] - (float)a.v[p] * a.q[p]) + (float)a.v[p] * a.q[p];
    } else {
        e.q = e.uq = e.vq = 0.0f;
    }
    if (a.shaded) {
        e.r = (float)(a.cr[q] - a.cr[p]) * t + (float)a.cr[p];
        e.g = (float)(a.cg[q] - a.cg[p]) * t + (float)a.cg[p];
        e.b = (float)(a.cb[q] - a.cb[p]) * t + (float)a.cb[p];
    } else {
        e.r = e.g = e.b = 0.0f;
    }
    return e;
}

inline int clamp31(int v) { return v < 0 ? 0 : v > 31 ? 31 : v; }

// One span of a textured triangle. Texture coordinates and colours of a
// chunk of pixels are computed first (a loop the compiler vectorises, each
// float operation kept in order), then the texels are fetched and written.
template <int D, bool Shaded, bool Persp, bool Filter>
bool textured_span(const TexTri& a, const TriRow& r, const EdgeVals& el, const EdgeVals& er, u16* row, float bias) {
    constexpr int kChunk = 64;
    // The divisor is the unclipped width and base counts from the unclipped left end, so clipping
    // does not change the gradient. A span with xl = -10 clipped at 0 starts with base = 10.
    const float d = r.xl == r.xr ? 1.0f : (float)(r.xr - r.xl);
    float fu[kChunk], fv[kChunk];
    int iu[kChunk], iv[kChunk];
    int cr[kChunk], cg[kChunk], cb[kChunk];
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    const int raw = Shaded ? a.raw : plain_texels();
    bool wrote = false;
    // The local arrays hold one chunk, so a span of 150 pixels runs as 64, 64 and 22.
    for (int c0 = r.x0; c0 < r.x1; c0 += kChunk) {
        const int n = imin(kChunk, r.x1 - c0);
        const int base = c0 - r.xl;
        for (int k = 0; k < n; k++) {
            const float f = (float)(base + k) / d;
            float u = (er.u - el.u) * f + el.u;
            float v = (er.v - el.v) * f + el.v;
            if constexpr (Persp) {
                const float q = f * (er.q - el.q) + el.q;
                const float pu = (f * (er.uq - el.uq) + el.uq) / q;
                const float pv = (f * (er.vq - el.vq) + el.vq) / q;
                // The quotients are worked out before the test and dropped when q is close to zero
                // or negative, which keeps the loop free of branches.
                const bool use = q > 1e-12f;
                u = use ? pu : u;
                v = use ? pv : v;
            }
            if constexpr (Filter) {
                // No mask here, since the filtered fetch needs the fraction and wraps the whole
                // part itself.
                fu[k] = u + bias;
                fv[k] = v + bias;
            } else {
                iu[k] = ftoi(u) & 0xFF;
                iv[k] = ftoi(v) & 0xFF;
            }
            if constexpr (Shaded) {
                // modulate expects 5-bit factors and limits only its upper end, so interpolated
                // colours are held to 0 to 31 first.
                cr[k] = clamp31(ftoi((er.r - el.r) * f + el.r));
                cg[k] = clamp31(ftoi((er.g - el.g) * f + el.g));
                cb[k] = clamp31(ftoi((er.b - el.b) * f + el.b));
            }
        }
        u16* out = row + c0;
        for (int k = 0; k < n; k++) {
            u16 texel;
            if constexpr (Filter) {
                texel = texel_fetch_bilinear(a.ts, fu[k], fv[k]);
            } else {
                texel = texel_fetch_d<D>(a.ts, iu[k], iv[k]);
            }
            if constexpr (Shaded) {
                wrote |= put_textured(out + k, texel, cr[k], cg[k], cb[k], raw);
            } else {
                wrote |= put_textured(out + k, texel, mr, mg, mb, raw);
            }
        }
    }
    return wrote;
}

using SpanFn = bool (*)(const TexTri&, const TriRow&, const EdgeVals&, const EdgeVals&, u16*, float);

// Turns the run-time flags into one of eight instances for a depth, so the choice is made once per
// target and not per pixel.
template <int D>
SpanFn span_for(bool shaded, bool persp, bool filter) {
    if (filter) {
        if (shaded) return persp ? textured_span<D, true, true, true> : textured_span<D, true, false, true>;
        return persp ? textured_span<D, false, true, true> : textured_span<D, false, false, true>;
    }
    if (shaded) return persp ? textured_span<D, true, true, false> : textured_span<D, true, false, false>;
    return persp ? textured_span<D, false, true, false> : textured_span<D, false, false, false>;
}

void textured_triangle_target(const SwRasterTarget& t, const int x[3], const int y[3], const TexTri& a) {
    const bool filter = g_texture_filter;
    const float bias = filter_bias(t.scale);
    // Filtered fetches do not depend on the depth constant.
    const SpanFn span = filter ? span_for<2>(a.shaded, a.persp, true)
                        : a.ts.depth == 0 ? span_for<0>(a.shaded, a.persp, false)
                        : a.ts.depth == 1 ? span_for<1>(a.shaded, a.persp, false)
                                          : span_for<2>(a.shaded, a.persp, false);
    walk_triangle(t, x, y, [&](const TriRow& r) {
        // Rows are measured from the unclipped top vertex. The divisor is not zero, because
        // walk_triangle returns before any callback when top and bottom share a row.
        const float tl = (float)(r.y - y[r.a]) / (float)(y[r.c] - y[r.a]);
        const int hs = y[r.sq] - y[r.sp];
        const float ts = (float)(r.y - y[r.sp]) / (float)(hs != 0 ? hs : 1);
        const EdgeVals L = edge_vals(a, r.a, r.c, tl);
        const EdgeVals S = edge_vals(a, r.sp, r.sq, ts);
        u16* row = t.buffer + (size_t)r.y * (size_t)t.width;
        // textured_span takes the left edge first, and the long edge can be on either side, so
        // long_left decides the order. Swapping them would mirror the texture across the row.
        if (span(a, r, r.long_left ? L : S, r.long_left ? S : L, row, bias)) mark_row(t, r.y);
    });
}

void draw_textured(const int x[3], const int y[3], TexTri& a) {
    // Triangles without area in native coordinates are skipped for all targets, including those
    // that would use sub-pixel vertices.
    if (g_vram && (i64)(x[1] - x[0]) * (y[2] - y[0]) != (i64)(x[2] - x[0]) * (y[1] - y[0])) {
        if (g_texture_filter) sw_tri_uv_limits(x, y, a.u, a.v);
        a.persp = g_perspective_valid != 0;
        for (int k = 0; k < 3; k++) a.q[k] = g_perspective_q[k];
        each_triangle_target(x, y, [&](const SwRasterTarget& t, const int* tx, const int* ty) {
            textured_triangle_target(t, tx, ty, a);
        });
    }
    // The sub-pixel vertices and perspective values serve one triangle only. They are cleared
    // after drawing, because each_triangle_target still reads them, and also when nothing was
    // drawn, so that the next primitive does not pick them up.
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

}  // namespace

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, int clut_x, int clut_y, int texpage) {
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    TexTri a{};
    a.u[0] = u0, a.u[1] = u1, a.u[2] = u2;
    a.v[0] = v0, a.v[1] = v1, a.v[2] = v2;
    a.shaded = false;
    a.ts = tex_source(texpage, clut_x, clut_y);
    draw_textured(x, y, a);
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1,
                                      u32 c1, int x2, int y2, int u2, int v2, u32 c2, int clut_x, int clut_y,
                                      int texpage, int raw) {
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const u32 c[3] = {c0, c1, c2};
    TexTri a{};
    a.u[0] = u0, a.u[1] = u1, a.u[2] = u2;
    a.v[0] = v0, a.v[1] = v1, a.v[2] = v2;
    a.shaded = true;
    for (int k = 0; k < 3; k++) {
        // Each 8-bit channel is cut to 5 bits, red in the lowest byte: 0x80 becomes 16, which
        // leaves a texel unchanged, and 0xFF becomes 31, almost double brightness.
        a.cr[k] = (int)((c[k] >> 3) & 31);
        a.cg[k] = (int)((c[k] >> 11) & 31);
        a.cb[k] = (int)((c[k] >> 19) & 31);
    }
    a.raw = raw;
    a.ts = tex_source(texpage, clut_x, clut_y);
    draw_textured(x, y, a);
}

}  // namespace psxsw
