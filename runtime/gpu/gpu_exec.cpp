// GP0 packet execution: decoding, early rejection, packet-to-backend mapping,
// quad splitting, sprite detection and the precision preparation of
// triangles.
#include <algorithm>
#include <cstdlib>

#include "runtime/precision/gte_precision.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/precision/pgxp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/ws_hooks_cpp.h"

extern "C" {
// Range and count of the vertical draw offsets set since the last vblank. The extreme start values
// let the first 0xE5 command replace both ends; gpu_vblank_tick moves the result to the _last set.
i32 g_doff_min_this = 2147483647, g_doff_max_this = -2147483647, g_doff_cnt_this = 0;
i32 g_doff_min_last = 2147483647, g_doff_max_last = -2147483647, g_doff_cnt_last = 0;
}

namespace psxgpu {

int s_texture_correction_enabled;
// Each attempt ends in exactly one of the other four counters, so they add up to tc_attempts.
u64 tc_attempts, tc_armed, tc_no_correction, tc_no_source, tc_no_depth;

namespace {

struct Vertex {
    int x, y;     // as decoded (raw), later transformed in place
    int raw_x, raw_y;
    int u, v;
    u32 c;        // 24-bit colour word
    // Also locates the vertex in guest memory: the precision lookups add four times this index to
    // the packet's source address.
    int word;     // packet index of the vertex word
};

// Bit 10 is the sign: 0x3FF gives 1023, 0x400 gives -1024 and 0x7FF gives -1.
inline int sext11(u32 v) { return (int)((i32)(v << 21) >> 21); }

// Rounds a + (x - a) * num / den to nearest, halves away from zero.
int scale_about(int a, int x, int num, int den) {
    const long long n = (long long)(x - a) * num;
    // Works on the magnitude because integer division truncates toward zero. For a = 160, x = 0
    // and 3/4, n is -480, q is (960 + 4) / 8 = 120, and the result is 40.
    const long long q = (2 * std::llabs(n) + den) / (2LL * den);
    return a + (int)(n < 0 ? -q : q);
}

// Hands the backend sub-pixel positions for the next triangle, or switches them off. It also
// clears the perspective state, so an untextured triangle doesn't inherit the weights of an
// earlier one; prepare_texture_triangle must therefore run after it.
void prepare_precise_triangle(int i0, int i1, int i2, const int fx[3], const int fy[3]) {
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    if (!gte_geometry_correction_enabled()) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    const int idx[3] = {i0, i1, i2};
    u32 out[6];
    int any = 0;
    for (int k = 0; k < 3; k++) {
        const u32 w = gp0_cmd_buf[idx[k]];
        const int rx = vx(w), ry = vy(w);
        // A source address of -1 means the packet's origin in memory is unknown, and the lookup
        // then gets all ones as the address.
        const u32 addr = gp0_cmd_source_addr == -1 ? 0xFFFFFFFFu : (u32)gp0_cmd_source_addr + 4u * (u32)idx[k];
        i32 px = 0, py = 0;
        u16 z = 0;
        any |= pgxp_get_precise_vertex(addr, w, rx, ry, &px, &py, &z) != 0;
        // The lookup works on the coordinates as sent, so the later movement of the vertex
        // (widescreen change, HUD shift, draw offset) is added in 16.16 form: 3 pixels add
        // 0x30000. Unsigned arithmetic keeps negative moves well defined.
        out[2 * k] = (u32)px + (u32)(fx[k] - rx) * 65536u;
        out[2 * k + 1] = (u32)py + (u32)(fy[k] - ry) * 65536u;
    }
    // One vertex with a precise position is enough to use the precise triangle; with none, the
    // integer coordinates stand.
    if (!any) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    gr_set_precise_triangle(1, (int)out[0], (int)out[1], (int)out[2], (int)out[3], (int)out[4], (int)out[5]);
}

// Arms perspective weights for the next triangle only if all three vertices have a nonzero stored
// depth. The weights are cleared first, so each early return leaves them off.
void prepare_texture_triangle(int i0, int i1, int i2) {
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    tc_attempts++;
    if (!s_texture_correction_enabled) {
        tc_no_correction++;
        return;
    }
    if (gp0_cmd_source_addr == -1) {
        tc_no_source++;
        return;
    }
    const int idx[3] = {i0, i1, i2};
    float q[3];
    for (int k = 0; k < 3; k++) {
        // Wraps the address into 2 MB of RAM and aligns it to a word.
        const u32 addr = ((u32)gp0_cmd_source_addr + 4u * (u32)idx[k]) & 0x1FFFFCu;
        i32 x = 0, y = 0;
        u16 z = 0;
        if (!gte_precision_load_word(addr, gp0_cmd_buf[idx[k]], &x, &y, &z) || z == 0) {
            tc_no_depth++;
            return;
        }
        q[k] = 1.0f / (float)z;
    }
    // Scales the weights so that the nearest vertex gets 1: depths 100, 200 and 400 become 1, 0.5
    // and 0.25.
    const float m = std::max(q[0], std::max(q[1], q[2]));
    if (m <= 0.0f) {
        tc_no_depth++;
        return;
    }
    tc_armed++;
    gr_set_perspective_triangle(1, q[0] / m, q[1] / m, q[2] / m);
}

int display_height_or_240() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    // The height is 0 when the vertical display range lies wholly outside the visible lines; 240
    // then stands in, so the backdrop test still has a real height to compare with.
    return d.height ? d.height : 240;
}

// The rectangle's right and bottom edges are exclusive, but the draw area's are inclusive. With
// left = 16, a rectangle at x = 0 with w = 16 covers columns 0 to 15 and is rejected.
bool rect_rejected(int x, int y, int w, int h) {
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    return x + w <= left || x > right || y + h <= draw_area_top || y > draw_area_bottom;
}

int drawing_state_page() {
    // Packs the fields in the same 9-bit layout that polygon() takes from a texture page word, so
    // both can be passed to the backend as page.
    return texpage_x + 16 * texpage_y + 32 * semi_transparency + 128 * texpage_colors;
}

// Handles all triangles and quads. The order matters: the size test uses coordinates as sent,
// widescreen changes come before the draw offset, and the draw-area test needs final positions.
// Whole quads that form a rectangle leave early; the rest is drawn as one or two triangles.
void polygon(u32 op) {
    const u32* b = gp0_cmd_buf;
    const u32 w0 = b[0];
    const bool textured = op & 0x04;
    const bool quad = op & 0x08;
    const bool gouraud = op & 0x10;
    const bool semi = (w0 >> 25) & 1;
    const int raw = (int)((w0 >> 24) & 1);
    const int nv = quad ? 4 : 3;
    // Words per vertex: position, plus colour, plus texture coordinates. A shaded textured quad
    // has stride 3, with positions at words 1, 4, 7 and 10 and its last texture word at 11, so 12
    // words in all.
    const int stride = 1 + (gouraud ? 1 : 0) + (textured ? 1 : 0);

    // 1. Decode.
    Vertex v[4];
    for (int i = 0; i < nv; i++) {
        const int vi = 1 + i * stride;
        v[i].word = vi;
        v[i].x = v[i].raw_x = vx(b[vi]);
        v[i].y = v[i].raw_y = vy(b[vi]);
        // A shaded vertex has its colour in the word before its position; for vertex 0 that is the
        // command word itself.
        v[i].c = (gouraud ? b[i * stride] : w0) & 0xFFFFFFu;
        v[i].u = textured ? (int)(b[vi + 1] & 0xFF) : 0;
        v[i].v = textured ? (int)((b[vi + 1] >> 8) & 0xFF) : 0;
    }
    int clut_x = 0, clut_y = 0, page = 0;
    if (textured) {
        // The upper half of the first texture word holds the CLUT position, that of the second
        // holds the page. CLUT x counts in steps of 16 pixels, hence the mask 0x3F0.
        const u32 t0 = b[2], t1 = b[2 + stride];
        clut_x = (int)((t0 >> 12) & 0x3F0);
        clut_y = (int)((t0 >> 22) & 0x1FF);
        page = (int)((t1 >> 16) & 0x1FF);
        // The page also becomes drawing state, which later rectangles read through
        // drawing_state_page(). This happens before any rejection, so a polygon that is dropped
        // still changes it.
        texpage_x = (int)((t1 >> 16) & 15);
        texpage_y = (int)((t1 >> 20) & 1);
        semi_transparency = (int)((t1 >> 21) & 3);
        texpage_colors = (int)((t1 >> 23) & 3);
    }

    // 2. Size test per triangle.
    static const int kTri[2][3] = {{0, 1, 2}, {2, 1, 3}};
    const int ntri = quad ? 2 : 1;
    bool tri_ok[2] = {false, false};
    for (int t = 0; t < ntri; t++) {
        int mnx = v[kTri[t][0]].x, mxx = mnx, mny = v[kTri[t][0]].y, mxy = mny;
        for (int k = 1; k < 3; k++) {
            const Vertex& p = v[kTri[t][k]];
            mnx = std::min(mnx, p.x);
            mxx = std::max(mxx, p.x);
            mny = std::min(mny, p.y);
            mxy = std::max(mxy, p.y);
        }
        // Each half is judged alone, so a quad can lose one triangle and keep the other. A width
        // of 1023 passes, 1024 does not.
        tri_ok[t] = mxx - mnx <= 1023 && mxy - mny <= 511;
    }
    if (!tri_ok[0] && !tri_ok[1]) return;

    int xs[4], ys[4];
    auto gather = [&]() {
        for (int i = 0; i < nv; i++) {
            xs[i] = v[i].x;
            ys[i] = v[i].y;
        }
    };
    auto scatter = [&]() {
        for (int i = 0; i < nv; i++) {
            v[i].x = xs[i];
            v[i].y = ys[i];
        }
    };

    // Quad-specific steps before the HUD shift.
    if (quad) {
        gather();
        // A flat quad that is an upright rectangle covering the whole display is widened and drawn
        // as one rectangle; other flat quads only go through the stretch hook.
        if (!textured && !gouraud) {
            // Full-screen backdrop.
            if (xs[3] == xs[1] && xs[2] == xs[0] && ys[0] == ys[1] && ys[2] == ys[3] && xs[0] < xs[1] &&
                ys[0] < ys[2] && xs[0] <= 0 && ys[0] <= 0 && xs[1] >= ws_disp_w() &&
                ys[2] >= display_height_or_240()) {
                int x = xs[0], y = ys[0], w = xs[1] - xs[0], h = ys[2] - ys[0];
                ws_expand_fullscreen_rect(&x, &y, &w, &h);
                gr_set_semi_transparency(semi, semi_transparency);
                gr_draw_flat_rect(x + draw_offset_x, y + draw_offset_y, w, h, color15(w0));
                return;
            }
            ws_nw_backdrop_stretch_quad(xs, ys);
        } else if (textured && !gouraud) {
            int a = 0;
            // A tagged quad is scaled horizontally about its anchor by ws_xnum / ws_xden; y is
            // left alone.
            if (ws_tagged_anchor(&a))
                for (int i = 0; i < 4; i++) xs[i] = scale_about(a, xs[i], ws_xnum, ws_xden);
            ws_auto_ui_transform_quad(xs, ys);
            ws_nw_backdrop_stretch_quad(xs, ys);
        } else if (!textured && gouraud) {
            ws_nw_backdrop_stretch_quad(xs, ys);
        } else {
            ws_auto_ui_transform_quad(xs, ys);
        }
        // The hooks worked on the xs and ys copies, so without this their changes would be lost.
        scatter();
    }

    // 3. HUD shift, 4. draw offset.
    int mnx = v[0].x, mxx = v[0].x;
    for (int i = 1; i < nv; i++) {
        mnx = std::min(mnx, v[i].x);
        mxx = std::max(mxx, v[i].x);
    }
    // One shift is found from the left edge and width of the whole polygon, so its shape is kept.
    // It is measured before the draw offset is added, and is skipped while an anchor address is
    // set.
    const int shift = ws_anchor_addr == 0 ? ws_nw_hud_shift(mnx, mxx - mnx) : 0;
    for (int i = 0; i < nv; i++) {
        v[i].x += shift + draw_offset_x;
        v[i].y += draw_offset_y;
    }

    // 5. Draw-area rejection on the bounding box.
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    int bx0 = v[0].x, bx1 = v[0].x, by0 = v[0].y, by1 = v[0].y;
    for (int i = 1; i < nv; i++) {
        bx0 = std::min(bx0, v[i].x);
        bx1 = std::max(bx1, v[i].x);
        by0 = std::min(by0, v[i].y);
        by1 = std::max(by1, v[i].y);
    }
    // Vertex coordinates and area bounds are both inclusive here, so a polygon that just touches
    // an edge is kept.
    if (bx1 < left || bx0 > right || by1 < draw_area_top || by0 > draw_area_bottom) return;

    // A semi-transparent flat quad with upright edges goes out as a single rectangle instead of
    // two triangles meeting on a diagonal. An empty box falls through to the triangle path.
    if (quad && !textured && !gouraud && semi) {
        gather();
        if (ws_axis_aligned_quad(xs, ys) && bx1 > bx0 && by1 > by0) {
            gr_set_semi_transparency(1, semi_transparency);
            gr_draw_flat_rect(bx0, by0, bx1 - bx0, by1 - by0, color15(w0));
            return;
        }
    }
    if (quad && gouraud && !textured && diag_sq_capture_wanted()) {
        int qx[4], qy[4];
        u32 qc[4];
        for (int i = 0; i < 4; i++) {
            qx[i] = v[i].x;
            qy[i] = v[i].y;
            qc[i] = v[i].c;
        }
        diag_sq_capture(qx, qy, qc);
    }

    // 6. Backend state.
    if (textured && !gouraud) gr_set_color_modulation((int)(w0 & 0xFF), (int)((w0 >> 8) & 0xFF), (int)((w0 >> 16) & 0xFF), raw);
    gr_set_semi_transparency(semi, semi_transparency);

    if (quad && textured && !gouraud) {
        const Vertex &p0 = v[0], &p1 = v[1], &p2 = v[2], &p3 = v[3];
        // Looks for a sprite: vertices 0 and 1 on one row, 2 and 3 on another, u changing only
        // with x and v only with y, and neither side zero.
        if (p0.y == p1.y && p2.y == p3.y && p0.x == p2.x && p1.x == p3.x && p0.u == p2.u && p1.u == p3.u &&
            p0.v == p1.v && p2.v == p3.v && p2.x != p3.x && p0.y != p2.y) {
            const int w = std::abs(p2.x - p3.x), h = std::abs(p2.y - p0.y);
            const int x = std::min(p0.x, p1.x), y = std::min(p0.y, p2.y);
            // Takes texture coordinates by screen side, not by vertex order. A mirrored sprite
            // thus has uL greater than uR, fails the 1:1 test below and takes the scaled call. So
            // does a 16-pixel sprite with u from 0 to 15, as the difference is 15.
            const int uL = p0.x < p1.x ? p0.u : p1.u, uR = p0.x < p1.x ? p1.u : p0.u;
            const int vT = p0.y < p2.y ? p0.v : p2.v, vB = p0.y < p2.y ? p2.v : p0.v;
            if (uR - uL == w && vB - vT == h)
                gr_draw_textured_rect(x, y, w, h, uL, vT, clut_x, clut_y, page);
            else
                gr_draw_textured_rect_scaled(x, y, w, h, uL, vT, uR, vB, clut_x, clut_y, page);
            return;
        }
    }

    // 7-8. Triangles.
    for (int t = 0; t < ntri; t++) {
        if (!tri_ok[t]) continue;
        const Vertex& a = v[kTri[t][0]];
        const Vertex& c1 = v[kTri[t][1]];
        const Vertex& c2 = v[kTri[t][2]];
        const int fx[3] = {a.x, c1.x, c2.x}, fy[3] = {a.y, c1.y, c2.y};
        // Has to be repeated for each triangle, since the backend holds the state of only one. It
        // gets the packet word indexes for the lookup and the final positions for the shift.
        prepare_precise_triangle(a.word, c1.word, c2.word, fx, fy);
        if (textured) prepare_texture_triangle(a.word, c1.word, c2.word);
        if (textured && gouraud) {
            gr_draw_shaded_textured_triangle(a.x, a.y, a.u, a.v, a.c, c1.x, c1.y, c1.u, c1.v, c1.c, c2.x, c2.y,
                                             c2.u, c2.v, c2.c, clut_x, clut_y, page, raw);
        } else if (textured) {
            gr_draw_textured_triangle(a.x, a.y, a.u, a.v, c1.x, c1.y, c1.u, c1.v, c2.x, c2.y, c2.u, c2.v, clut_x,
                                      clut_y, page);
        } else if (gouraud) {
            gr_draw_gouraud_triangle(a.x, a.y, color15(a.c), c1.x, c1.y, color15(c1.c), c2.x, c2.y,
                                     color15(c2.c));
        } else {
            gr_draw_flat_triangle(a.x, a.y, c1.x, c1.y, c2.x, c2.y, color15(w0));
        }
    }
}

void line(u32 op) {
    const u32* b = gp0_cmd_buf;
    const bool shaded = op & 0x10;
    // A shaded line is colour, vertex, colour, vertex; a flat one is colour, vertex, vertex.
    const u32 v0w = b[1], v1w = shaded ? b[3] : b[2];
    const u32 c0 = b[0], c1 = shaded ? b[2] : b[0];
    int x0 = vx(v0w), y0 = vy(v0w), x1 = vx(v1w), y1 = vy(v1w);
    // Same limits as for polygons, on the coordinates as sent. A line that is too long is dropped
    // whole, not clipped.
    if (std::abs(x1 - x0) > 1023 || std::abs(y1 - y0) > 511) return;
    if (ws_anchor_addr == 0) {
        const int s = ws_nw_hud_shift(std::min(x0, x1), std::abs(x1 - x0));
        x0 += s;
        x1 += s;
    }
    x0 += draw_offset_x;
    x1 += draw_offset_x;
    y0 += draw_offset_y;
    y1 += draw_offset_y;
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    if (std::max(x0, x1) < left || std::min(x0, x1) > right || std::max(y0, y1) < draw_area_top ||
        std::min(y0, y1) > draw_area_bottom)
        return;
    gr_set_semi_transparency((int)((b[0] >> 25) & 1), semi_transparency);
    if (shaded)
        gr_draw_shaded_line(x0, y0, color15(c0), x1, y1, color15(c1));
    else
        gr_draw_line(x0, y0, x1, y1, color15(c0));
}

void rectangle(u32 op) {
    const u32* b = gp0_cmd_buf;
    const u32 w0 = b[0];
    const int semi = (int)((w0 >> 25) & 1);
    const bool textured = op & 0x04;
    const u16 colour = color15(w0);
    int x = vx(b[1]), y = vy(b[1]);
    int u = 0, v = 0, clut_x = 0, clut_y = 0;
    if (textured) {
        u = (int)(b[2] & 0xFF);
        v = (int)((b[2] >> 8) & 0xFF);
        clut_x = (int)((b[2] >> 12) & 0x3F0);
        clut_y = (int)((b[2] >> 22) & 0x1FF);
    }
    // Rectangle packets carry no texture page, so the one set by 0xE1 or by the last textured
    // polygon applies.
    const int page = drawing_state_page();
    const bool squash_on = ws_xnum != ws_xden && !gpu_ws_present_native_43();
    auto textured_state = [&]() {
        gr_set_color_modulation((int)(w0 & 0xFF), (int)((w0 >> 8) & 0xFF), (int)((w0 >> 16) & 0xFF),
                                (int)((w0 >> 24) & 1));
        gr_set_semi_transparency(semi, semi_transparency);
    };
    auto finish = [&]() {
        x += draw_offset_x;
        y += draw_offset_y;
    };

    const u32 size_group = (op >> 3) & 3;  // 0 variable, 1 1x1, 2 8x8, 3 16x16
    if (size_group == 0 && !textured) {
        // Flat sizes are clamped, whereas the textured case below masks them: a width word of
        // 0x400 becomes 1023 here but 0 there, and a zero size draws nothing.
        int w = std::min((int)(b[2] & 0xFFFF), 1023), h = std::min((int)(b[2] >> 16), 511);
        ws_expand_fullscreen_rect(&x, &y, &w, &h);
        if (squash_on && w > 0) ws_auto_ui_transform_rect(&x, y, &w, h);
        x += ws_nw_hud_shift(x, w);
        if (h == 0 || w <= 0) return;
        finish();
        if (rect_rejected(x, y, w, h)) return;
        gr_set_semi_transparency(semi, semi_transparency);
        gr_draw_flat_rect(x, y, w, h, colour);
        return;
    }
    if (size_group == 0) {
        const int w = (int)(b[3] & 0x3FF), h = (int)((b[3] >> 16) & 0x1FF);
        int nx = x, nw = w;
        if (squash_on && w != 0) {
            int a = 0;
            int tx = x, tw = w;
            // The first match wins: a tagged anchor, then the automatic transform, then the HUD
            // pivot. If none applies, nx and nw keep the packet's values.
            if (ws_tagged_anchor(&a)) {
                nx = scale_about(a, x, ws_xnum, ws_xden);
                // Rounds the scaled width to nearest and keeps at least one pixel: w = 10 at 3/4
                // gives (30 + 2) / 4 = 8.
                nw = std::max(1, (w * ws_xnum + ws_xden / 2) / ws_xden);
            } else if (ws_auto_ui_transform_rect(&tx, y, &tw, h)) {
                nx = tx;
                nw = tw;
            } else if (ws_hud_sprt) {
                a = ws_hud_pivot(x, w);
                nx = scale_about(a, x, ws_xnum, ws_xden);
                nw = std::max(1, (w * ws_xnum + ws_xden / 2) / ws_xden);
            }
        }
        // The shift looks at the scaled position but the packet's width, so w must not be replaced
        // by nw here.
        x = nx + ws_nw_hud_shift(nx, w);
        if (h == 0 || nw <= 0) return;
        finish();
        if (rect_rejected(x, y, nw, h)) return;
        textured_state();
        // When the width has changed, the full range of w texels is mapped onto nw pixels instead
        // of being cut off.
        if (nw == w)
            gr_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
        else
            gr_draw_textured_rect_scaled(x, y, nw, h, u, v, u + w, v + h, clut_x, clut_y, page);
        return;
    }
    if (size_group == 1) {
        ws_sprt_fixed_transform(&x, y, 1);
        if (!textured) {
            x += ws_nw_hud_shift(x, 1);
            finish();
            int left, right;
            draw_area_host_x_bounds(&left, &right);
            if (x < left || x > right || y < draw_area_top || y > draw_area_bottom) return;
            gr_set_semi_transparency(semi, semi_transparency);
            gr_draw_flat_rect(x, y, 1, 1, colour);
        } else {
            finish();
            textured_state();
            gr_draw_textured_rect(x, y, 1, 1, u, v, clut_x, clut_y, page);
        }
        return;
    }
    const int n = size_group == 2 ? 8 : 16;
    const int wp = ws_sprt_fixed_transform(&x, y, n);
    // A returned width of 0 or n means the sprite keeps its size; other values are the new width,
    // drawn with the scaled call if textured.
    const int width = (wp == 0 || wp == n) ? n : wp;
    x += ws_nw_hud_shift(x, n);
    finish();
    // A flat 16x16 rectangle skips the area test and goes straight to the backend.
    const bool check_area = textured || n == 8;
    if (check_area && rect_rejected(x, y, width, n)) return;
    if (!textured) {
        gr_set_semi_transparency(semi, semi_transparency);
        gr_draw_flat_rect(x, y, width, n, colour);
        return;
    }
    textured_state();
    if (width == n)
        gr_draw_textured_rect(x, y, n, n, u, v, clut_x, clut_y, page);
    else
        gr_draw_textured_rect_scaled(x, y, width, n, u, v, u + n, v + n, clut_x, clut_y, page);
}

// Uses neither the draw offset nor the draw area: the position in the packet is a VRAM position.
void fill(const u32* b) {
    const int x = (int)(b[1] & 0x3F0);
    const int y = (int)((b[1] >> 16) & 0x1FF);
    // Rounds up to a multiple of 16: 1 becomes 16, 0x3FF becomes 1024 and 0 stays 0. The x above
    // is rounded down to a multiple of 16.
    const int w = (int)(((b[2] & 0x3FF) + 15) & ~15u);
    const int h = (int)((b[2] >> 16) & 0x1FF);
    const u16 colour = color15(b[0]);
    gr_fill_rect(x, y, w, h, colour);
    // In this mode the wide surface is cleared too, but only if the fill starts at a listed
    // framebuffer origin or at the local viewport's target, so fills elsewhere in VRAM leave it
    // alone.
    if (ws_mode == 2 && !gpu_ws_present_native_43()) {
        bool hit = false;
        for (int i = 0; i < ws_fb_n; i++) hit |= ws_fb_base[i] == x;
        int lx = 0;
        if (!hit && ws_local_viewport_draw_target(&lx) && lx == x) hit = true;
        if (hit) gr_wide_clear(x, y, h, colour);
    }
}

// A size field of 0 stands for the maximum, so the result is always 1 to 1024, and 1 to 512 for
// size_h below.
inline int size_w(u32 s) {
    const int w = (int)(s & 0x3FF);
    return w ? w : 1024;
}
inline int size_h(u32 s) {
    const int h = (int)((s >> 16) & 0x1FF);
    return h ? h : 512;
}

void environment(u32 op, u32 w) {
    switch (op) {
    case 0xE1:
        texpage_x = (int)(w & 15);
        texpage_y = (int)((w >> 4) & 1);
        semi_transparency = (int)((w >> 5) & 3);
        texpage_colors = (int)((w >> 7) & 3);
        dither_enabled = (int)((w >> 9) & 1);
        draw_to_display = (int)((w >> 10) & 1);
        texture_disable = (int)((w >> 11) & 1);
        break;
    case 0xE2:
        texture_window_value = w & 0xFFFFF;
        gr_set_texture_window(texture_window_value);
        break;
    case 0xE3:
    case 0xE4:
        // Each command sets one corner, but the backend takes all four edges, so both share the
        // update that follows.
        if (op == 0xE3) {
            draw_area_left = (int)(w & 0x3FF);
            draw_area_top = (int)((w >> 10) & 0x3FF);
        } else {
            draw_area_right = (int)(w & 0x3FF);
            draw_area_bottom = (int)((w >> 10) & 0x3FF);
        }
        split_trace_note_draw_area();
        gr_set_draw_area(draw_area_left, draw_area_top, draw_area_right, draw_area_bottom);
        ws_nw_sync_target();
        break;
    case 0xE5:
        // Two signed 11-bit fields next to each other, giving -1024 to 1023, unlike the vertex
        // words with one coordinate in each half.
        draw_offset_x = sext11(w & 0x7FF);
        draw_offset_y = sext11((w >> 11) & 0x7FF);
        g_doff_min_this = std::min(g_doff_min_this, (i32)draw_offset_y);
        g_doff_max_this = std::max(g_doff_max_this, (i32)draw_offset_y);
        g_doff_cnt_this++;
        gr_set_draw_offset(draw_offset_x, draw_offset_y);
        break;
    case 0xE6:
        set_mask_bit = (int)(w & 1);
        check_mask_bit = (int)((w >> 1) & 1);
        gr_set_mask_bits(set_mask_bit, check_mask_bit);
        break;
    default: break;
    }
}

}  // namespace

// Runs one complete packet from gp0_cmd_buf. Drawing finishes within the call, while the two
// transfer commands only set up state for the data words that follow. Opcodes that match no
// branch, such as 0x03 or 0xE7, are counted and otherwise ignored.
void gp0_execute_command() {
    const u32* b = gp0_cmd_buf;
    const u32 op = b[0] >> 24;
    gp0_opcode_count[op]++;
    diag_record_packet(b, gp0_words_needed);
    ws_bg_phase_note(op);

    if (op >= 0x20 && op < 0x80) {
        gp0_draw_count++;
        ws_note_draw_command(b, op);
    }
    else if (op <= 0x01) gp0_nop_count++;
    else if (op == 0x02) gp0_fill_count++;
    else if (op >= 0x80 && op < 0xE0) gp0_copy_count++;
    else if (op >= 0xE1 && op <= 0xE6) gp0_env_count++;

    if (op == 0x02) {
        fill(b);
    } else if (op == 0x1F) {
        gpu_halt("GPU GP0 unimplemented command 0x%02X (word 0x%08X)", op, b[0]);
    } else if (op >= 0x20 && op < 0x40) {
        polygon(op);
    } else if (op >= 0x40 && op < 0x60) {
        line(op);  // polylines never reach the executor
    } else if (op >= 0x60 && op < 0x80) {
        rectangle(op);
    } else if (op >= 0x80 && op < 0xA0) {
        gr_copy_rect((int)(b[1] & 0x3FF), (int)((b[1] >> 16) & 0x1FF), (int)(b[2] & 0x3FF),
                     (int)((b[2] >> 16) & 0x1FF), size_w(b[3]), size_h(b[3]));
    } else if (op >= 0xA0 && op < 0xC0) {
        vram_write_x = (u16)(b[1] & 0x3FF);
        vram_write_y = (u16)((b[1] >> 16) & 0x1FF);
        vram_write_w = (u16)size_w(b[2]);
        vram_write_h = (u16)size_h(b[2]);
        diag_a0_open();
        vram_write_col = vram_write_row = 0;
        // Two 16-bit pixels travel in one word, and an odd total is rounded up: 3 x 3 = 9 pixels
        // take 5 words.
        vram_write_remaining = ((u32)vram_write_w * vram_write_h + 1) / 2;
        // From here on, GP0 words are pixel data and not commands.
        gp0_state = GP0_VRAM_WRITE;
    } else if (op >= 0xC0 && op < 0xE0) {
        vram_read_x = (u16)(b[1] & 0x3FF);
        vram_read_y = (u16)((b[1] >> 16) & 0x1FF);
        vram_read_w = (u16)size_w(b[2]);
        vram_read_h = (u16)size_h(b[2]);
        diag_c0_open();
        vram_read_col = vram_read_row = 0;
        // Reading is tracked by its own flag and leaves gp0_state unchanged, unlike the upload
        // above.
        vram_read_active = 1;
    } else if (op >= 0xE1 && op <= 0xE6) {
        environment(op, b[0]);
    }
}

}  // namespace psxgpu

using namespace psxgpu;

extern "C" {

void gpu_texture_correction_set(int on) {
    s_texture_correction_enabled = on != 0;
    // Vertex tracking is shared with geometry correction, so turning texture correction off must
    // not stop it while the other is on. With both off, the widescreen option decides.
    if (s_texture_correction_enabled || gte_geometry_correction_enabled())
        pgxp_set_enabled(1);
    else
        pgxp_set_enabled(ws_precise_nclip_option());
}

int gpu_texture_correction_enabled(void) { return s_texture_correction_enabled; }

}  // extern "C"
