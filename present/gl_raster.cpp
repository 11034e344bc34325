// Drawing on the GPU: the untextured and textured vertex batches, lines,
// fills and copies into the hi-res target, the mask bit kept in stencil bit
// 0, semi-transparency through blending, and the stencil rebuild.
//
// Positions stay in native VRAM pixels; the internal scale enters only
// through the viewport and the scissor.
#include <algorithm>
#include <cstring>

#include "present/gl_internal_cpp.h"
#include "present/host_present.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/widescreen.h"

namespace psxgl {

// Any value other than 0 selects the four-texel blend in kTexFs. It is part of the textured batch
// key, so a change ends the batch at the next textured triangle.
int s_tex_filter = 0;
// The mode counts only while s_semi_en is set; current_semi folds the pair into one value, with -1
// for opaque.
int s_semi_en = 0, s_semi_mode = 0;
// s_mask_set is copied into the batch keys, but s_mask_check is read when a batch is drawn.
// Vertices still waiting when it changes would be drawn under the new value, so the batches have
// to be drawn before such a change.
int s_mask_set = 0, s_mask_check = 0;
// Texture window in steps of 8 texels, as the shader multiplies by 8. With mask 1 and offset 1, u
// = 3 becomes (3 & ~8) | 8 = 11. Both masks at 0 mean no window, and the texel limits apply
// instead.
int s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
// 128 is neutral because the shader doubles the product: 128 / 255 * 2 is just above 1, and the
// result is clamped.
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
// Both corners are inclusive. The area becomes the scissor at draw time and is not in a batch key,
// so waiting vertices have to be drawn before it changes.
int s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = kVramW - 1, s_area_y2 = kVramH - 1;
// Sub-pixel corner positions for the next triangle. They are used in place of its integer corners
// and dropped by end_triangle.
int s_pc_valid = 0;
float s_pc_x[3], s_pc_y[3];
// Per-corner q for the next textured triangle, dropped together with the positions above. Without
// it the vertices get q = 0, which the vertex shader takes as plain linear mapping.
int s_pq_valid = 0;
float s_pq[3];
// Set by draw_tex_batch when colour alpha may hold mask bits that the stencil did not follow.
// stencil_rebuild_target derives the stencil from alpha again.
int s_stencil_stale = 0;
// The textured count goes up per triangle, so a textured rectangle adds two.
u64 s_scene_prims = 0, s_scene_prims_tex = 0;
u64 s_batch_total = 0;
// Indexed by EarlyReason, so its seven entries must match that enumeration.
u64 s_batch_reason[7] = {};

namespace {

// A multiple of three: 2730 whole triangles fill the buffer exactly.
constexpr int kBatchVerts = 8190;
// At 8187 vertices one more triangle still fits and brings the count to 8190; the triangle after
// that finds the count above the limit and draws the batch first.
constexpr int kBatchFullAt = 8187;  // more than this and a triangle may not fit
constexpr int kFlatFloats = 6;      // x, y, r, g, b, a
constexpr int kTexFloats = 20;      // the 80-byte textured vertex

enum EarlyReason { kReasonSemi, kReasonCode, kReasonMask, kReasonFilter, kReasonGate, kReasonTwin, kReasonFull };

float s_fb[kBatchVerts * kFlatFloats];
// Counts vertices, not floats or triangles; flat_append multiplies by kFlatFloats to find the next
// slot.
int s_fb_n = 0;
// The empty key starts at -2 because -1 is a real value here, meaning opaque.
int s_fb_semi = -2, s_fb_mask = -1;

float s_tb[kBatchVerts * kTexFloats];
int s_tb_n = 0;
// s_tb_semi is -1 for opaque, 0 to 3 for a blend mode drawn in two passes, and 4 for the single
// pass with two shader outputs.
int s_tb_semi = -2, s_tb_mask = -1, s_tb_filter = -1, s_tb_gate = -1;
int s_tb_twin[4] = {-1, -1, -1, -1};

// Uploads, flat colours and texels store a 5-bit channel c as the 8-bit
// value c * 8; fills clear to the full-range c / 31 (0x7FFF clears to white).
// Packing rounds to 8 bits and keeps the top five, which gives c back from
// either form.
inline float c5(int v) { return (float)((v & 31) * 8) / 255.0f; }
// For c = 16 this gives about 132 of 255 where c5 gives 128; shifting either right by three yields
// 16 again.
inline float c5_full(int v) { return (float)(v & 31) / 31.0f; }

// Red sits in the low five bits, then green, then blue. c5 masks its argument, so the shifted
// values need no mask. Bit 15 is ignored: the mask bit of flat primitives comes from s_mask_set.
void set_colour15(float* out, u16 c) {
    out[0] = c5(c);
    out[1] = c5(c >> 5);
    out[2] = c5(c >> 10);
}

// ---- Flat batch ----

void flat_append(float x, float y, const float* rgb, int mask) {
    // There is no bounds check here; flat_triangle makes room before it appends three vertices.
    float* v = s_fb + (size_t)s_fb_n * kFlatFloats;
    v[0] = x;
    v[1] = y;
    v[2] = rgb[0];
    v[3] = rgb[1];
    v[4] = rgb[2];
    v[5] = mask ? 1.0f : 0.0f;
    s_fb_n++;
}

int current_semi() { return s_semi_en ? s_semi_mode : -1; }

// The values are positional, so they must follow the field order of XformUniforms.
XformUniforms geo_xform() {
    return XformUniforms{s_geo_prog.u_xoff, s_geo_prog.u_xhalf, s_geo_prog.u_xscale, s_geo_prog.u_xcenter};
}
XformUniforms tex_xform() {
    return XformUniforms{s_tex_prog.u_xoff, s_tex_prog.u_xhalf, s_tex_prog.u_xscale, s_tex_prog.u_xcenter};
}


// Untextured triangle: into the flat batch, which is drawn first when its
// key differs or it is full.
void flat_triangle(const int* xs, const int* ys, const float (*rgb)[3], bool precise) {
    // Drawing the textured batch first keeps submission order. textured_triangle does the same
    // with the flat batch, so of the two only one holds vertices at a time.
    draw_tex_batch();
    flush_cpu_upload();
    mark_prim_dirty(xs, ys, 3, precise && s_pc_valid);
    const int semi = current_semi();
    // A key change draws the waiting vertices under the key they were queued with, before the new
    // key replaces it below.
    if (s_fb_n && (s_fb_semi != semi || s_fb_mask != s_mask_set)) draw_flat_batch();
    if (s_fb_n > kBatchFullAt) draw_flat_batch();
    s_fb_semi = semi;
    s_fb_mask = s_mask_set;
    for (int i = 0; i < 3; i++) {
        // Rectangles pass precise as false, so a hand-over meant for a triangle cannot bend them.
        const bool sub = precise && s_pc_valid;
        flat_append(sub ? s_pc_x[i] : (float)xs[i], sub ? s_pc_y[i] : (float)ys[i], rgb[i], s_mask_set);
    }
}

// Ends the one-triangle life of the hand-over. Each triangle entry point calls it after queueing;
// without it, the next triangle would be placed at the previous one's corners.
void end_triangle() {
    s_pc_valid = 0;
    s_pq_valid = 0;
}

// ---- Textured batch ----

struct TexVertex {
    // u and v may run past 255 here, for instance the end corner of a full page at 256; the shader
    // wraps the sampled value.
    int x, y, u, v;
    float r, g, b;
};

// Texel limits of a triangle and the +1 shift of a coordinate that falls
// across the screen, so that sampling at pixel centres picks the texel the
// console would.
void triangle_uv_limits(TexVertex* t, int limits[4]) {
    // Twice the signed area. Its sign gives the winding, and 0 means a degenerate triangle, which
    // gets neither a gradient nor a shift. The products are widened first so that they cannot
    // overflow an int.
    const long long cross = (long long)(t[2].y - t[0].y) * (t[1].x - t[0].x) -
                            (long long)(t[2].x - t[0].x) * (t[1].y - t[0].y);
    long long grad[2] = {0, 0};
    for (int a = 0; a < 2; a++) {
        const int f0 = a ? t[0].v : t[0].u, f1 = a ? t[1].v : t[1].u, f2 = a ? t[2].v : t[2].u;
        long long g = 0;
        if (cross != 0) {
            // gx and gy are the changes of the coordinate along screen x and y, each still
            // multiplied by cross.
            const long long gx = (long long)f1 * (t[2].y - t[0].y) + (long long)f0 * (t[1].y - t[2].y) +
                                 (long long)f2 * (t[0].y - t[1].y);
            const long long gy = (long long)f2 * (t[1].x - t[0].x) + (long long)f0 * (t[2].x - t[1].x) +
                                 (long long)f1 * (t[0].x - t[2].x);
            // Keeps a direction only if the coordinate changes along exactly one screen axis. For
            // a rotated mapping, where both are nonzero, g becomes 0 and the full range stays
            // without a shift.
            g = gx == 0 ? gy : (gy != 0 ? 0 : gx);
            // Undoes the sign that the winding put into the undivided gradient, so mirrored vertex
            // orders agree.
            if (cross < 0) g = -g;
        }
        grad[a] = g;
        int lo = std::min({f0, f1, f2}), hi = std::max({f0, f1, f2});
        // The end corner lies just past the last pixel. With u running 0 to 16 over 16 pixels,
        // texels 0 to 15 are sampled, so 16 is cut off. With u running 16 to 0, the shift below
        // makes that 17 to 1, so 16 down to 1 are sampled and 0 is cut off.
        if (g > 0 && lo < hi) hi--;
        if (g < 0 && lo < hi) lo++;
        // The shader wraps to 0..255 before it clamps, so a range across a multiple of 256 has no
        // single pair of limits. From 250 to 260 the XOR is 510 and the limits open fully; from
        // 256 to 271 it stays small and they become 0 to 15.
        if ((lo ^ hi) > 255) {
            lo = 0;
            hi = 255;
        } else {
            lo &= 255;
            hi &= 255;
        }
        // Stored as u low, v low, u high, v high, the order in which the shader reads v_limits.
        limits[a] = lo;
        limits[a + 2] = hi;
    }
    // Changes the caller's vertices, which textured_triangle then appends. It runs after both axes
    // are done, because the limits above are taken from the unshifted coordinates.
    if (cross != 0) {
        for (int i = 0; i < 3; i++) {
            if (grad[0] < 0) t[i].u++;
            if (grad[1] < 0) t[i].v++;
        }
    }
}

// Writes the 20 floats in the order of the attribute locations in kTexVs; a change here has to be
// matched there and in the vertex array setup. The caller guarantees that there is room.
void tex_append(const TexVertex& t, float px, float py, float q, int clut_x, int clut_y, int page, int raw,
                const int* limits, int semi_code) {
    float* v = s_tb + (size_t)s_tb_n * kTexFloats;
    // Depth value 3 is drawn as 2, direct 15-bit texels.
    const int depth = ((page >> 7) & 3) == 3 ? 2 : (page >> 7) & 3;
    v[0] = px;
    v[1] = py;
    v[2] = (float)t.u;
    v[3] = (float)t.v;
    v[4] = t.r;
    v[5] = t.g;
    v[6] = t.b;
    // Fills the fourth colour component of the layout; the fragment shader reads just rgb.
    v[7] = 1.0f;
    // Page 0x1F gives column 15 * 64 = 960 and row 16 * 16 = 256.
    v[8] = (float)((page & 0xF) * 64);
    v[9] = (float)((page & 0x10) * 16);
    v[10] = (float)clut_x;
    v[11] = (float)clut_y;
    v[12] = (float)depth;
    v[13] = raw ? 1.0f : 0.0f;
    v[14] = (float)limits[0];
    v[15] = (float)limits[1];
    v[16] = (float)limits[2];
    v[17] = (float)limits[3];
    v[18] = (float)semi_code;
    v[19] = q;
    s_tb_n++;
}

bool overlaps(const Box& b, int x0, int y0, int x1, int y1) {
    // Corners are inclusive, so boxes that share one column or row overlap, and an invalid box
    // overlaps nothing.
    return b.valid && b.x0 <= x1 && x0 <= b.x1 && b.y0 <= y1 && y0 <= b.y1;
}

// Texture pages and CLUTs wrap at column 1024 (the shader reads x & 1023):
// a span that passes the right edge continues at column 0.
bool overlaps_wrapping(const Box& b, int x0, int y0, int x1, int y1) {
    // A 256-column page at column 960 ends at 1215: columns 960 to 1023 are tested here, and 0 to
    // 191 by the second test.
    if (overlaps(b, x0, y0, std::min(x1, kVramW - 1), y1)) return true;
    return x1 >= kVramW && overlaps(b, 0, y0, x1 - kVramW, y1);
}

// A primitive that samples what the GPU drew since the last pack makes the
// raw texture current there first.
void texture_page_hazard(int clut_x, int clut_y, int page) {
    if (!s_pack_dirty.valid) return;
    const int depth = (page >> 7) & 3;
    const int px = (page & 0xF) * 64, py = (page & 0x10) * 16;
    // A page is 256 texels wide in each depth, but four 4-bit or two 8-bit texels share a word, so
    // it spans 64, 128 or 256 columns. The whole page is tested, not just the texels used, which
    // can cause an extra pack but cannot miss one.
    const int pw = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    bool hit = overlaps_wrapping(s_pack_dirty, px, py, px + pw - 1, py + 255);
    // Direct-colour pages have no CLUT. The others use one row of 16 or 256 words.
    if (!hit && depth < 2) {
        const int cw = depth == 0 ? 16 : 256;
        hit = overlaps_wrapping(s_pack_dirty, clut_x, clut_y, clut_x + cw - 1, clut_y);
    }
    if (!hit) return;
    // Waiting vertices go to the target first; packing before that would leave them out of the raw
    // texture.
    draw_batches();
    pack_flush();
}

// One textured triangle; a rectangle passes its own limits and never uses
// the sub-pixel or perspective hand-over.
void textured_triangle(TexVertex* t, int clut_x, int clut_y, int page, int raw, const int* given_limits,
                       bool rect, bool second_of_rect = false) {
    // With no limits given they are derived here, which may also shift u and v in t, so this
    // precedes the appending below.
    int limits[4];
    if (given_limits)
        std::memcpy(limits, given_limits, sizeof limits);
    else
        triangle_uv_limits(t, limits);

    s_scene_prims_tex++;
    flush_cpu_upload();
    // Tested before this triangle is marked dirty, so one that draws into its own page does not
    // trigger a pack on its own account.
    texture_page_hazard(clut_x, clut_y, page);

    const int xs[3] = {t[0].x, t[1].x, t[2].x}, ys[3] = {t[0].y, t[1].y, t[2].y};
    const bool sub = !rect && s_pc_valid;
    mark_prim_dirty(xs, ys, 3, sub);
    draw_flat_batch();

    const int twin[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};
    // Backdrop class for the second draw into a native-wide surface.
    const int gate = wide_backdrop_class(std::min({xs[0], xs[1], xs[2]}), std::max({xs[0], xs[1], xs[2]}));
    // A rectangle arrives as two triangles, and the flag keeps it from being noted twice.
    if (gate != 0 && !second_of_rect) wide_note_marked();
    const bool semi = s_semi_en != 0;
    // Code 4 needs one blend equation and one stencil operation for opaque and semi-transparent
    // texels alike. Subtraction needs another equation, and mask checking needs a different
    // stencil operation per kind of texel, so those cases keep their own mode and take two passes.
    const int code = !semi ? -1 : (s_mask_check || s_semi_mode == 2) ? s_semi_mode : 4;
    if (s_tb_n) {
        int reason = -1;
        // Semi-transparent triangles are drawn at once at the end of this function, so what waits
        // here is opaque and is cut short by this one.
        if (semi) reason = kReasonSemi;
        else if (s_tb_semi != code) reason = kReasonCode;
        else if (s_tb_mask != s_mask_set) reason = kReasonMask;
        else if (s_tb_filter != s_tex_filter) reason = kReasonFilter;
        else if (s_tb_gate != gate) reason = kReasonGate;
        else if (std::memcmp(s_tb_twin, twin, sizeof twin) != 0) reason = kReasonTwin;
        else if (s_tb_n > kBatchFullAt) reason = kReasonFull;
        if (reason >= 0) {
            s_batch_reason[reason]++;
            draw_tex_batch();
        }
    }
    // The key is recorded with the first triangle; later ones get here only if they match it.
    if (!s_tb_n) {
        s_tb_semi = code;
        s_tb_mask = s_mask_set;
        s_tb_filter = s_tex_filter;
        s_tb_gate = gate;
        std::memcpy(s_tb_twin, twin, sizeof twin);
    }
    // Mode plus one, leaving 0 for opaque; the shader compares v_semi with 1 and 4, which are
    // modes 0 and 3.
    const int semi_code = semi ? s_semi_mode + 1 : 0;
    for (int i = 0; i < 3; i++) {
        const float px = sub ? s_pc_x[i] : (float)t[i].x, py = sub ? s_pc_y[i] : (float)t[i].y;
        const float q = (!rect && s_pq_valid) ? s_pq[i] : 0.0f;
        tex_append(t[i], px, py, q, clut_x, clut_y, page, raw, limits, semi_code);
    }
    // Not batched: the two-pass path draws the opaque texels of the whole batch before the blended
    // ones, which would break the order between overlapping triangles.
    if (semi) draw_tex_batch();
}

// Texel limits of one rectangle axis from its start and end corners; a
// reversed span moves both corners by one (see triangle_uv_limits).
void rect_axis(int& a0, int& a1, int& lo, int& hi) {
    // Corners 0 and 16 give limits 0 to 15. Corners 16 and 0 give limits 1 to 16, and the corners
    // then become 17 and 1. Equal corners give a single texel.
    if (a1 > a0) {
        lo = a0;
        hi = a1 - 1;
    } else if (a1 < a0) {
        lo = a1 + 1;
        hi = a0;
    } else {
        lo = hi = a0;
    }
    if ((lo ^ hi) > 255) {
        lo = 0;
        hi = 255;
    } else {
        lo &= 255;
        hi &= 255;
    }
    // Comes last because the limits above are computed from the corners as passed in.
    if (a1 < a0) {
        a0++;
        a1++;
    }
}

void textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y, int page) {
    if (w <= 0 || h <= 0) return;
    int limits[4];
    // The corners are changed in place where an axis is reversed, so the vertices below must be
    // built after these calls.
    rect_axis(u0, u1, limits[0], limits[2]);
    rect_axis(v0, v1, limits[1], limits[3]);
    const float r = (float)s_mod_r / 255.0f, g = (float)s_mod_g / 255.0f, b = (float)s_mod_b / 255.0f;
    // The two triangles share the diagonal from top right to bottom left and use the same limits.
    TexVertex a[3] = {{x, y, u0, v0, r, g, b}, {x + w, y, u1, v0, r, g, b}, {x, y + h, u0, v1, r, g, b}};
    textured_triangle(a, clut_x, clut_y, page, s_mod_raw, limits, true);
    TexVertex c[3] = {{x + w, y, u1, v0, r, g, b}, {x, y + h, u0, v1, r, g, b}, {x + w, y + h, u1, v1, r, g, b}};
    textured_triangle(c, clut_x, clut_y, page, s_mod_raw, limits, true, true);
}

// line_pass is handed over as a callback without arguments, so its state lives here; the wide
// second draw needs the same values as the first.
int s_line_semi = -1;
int s_line_mask = 0;

void line_pass() {
    if (s_line_semi >= 0) blend_for_mode(s_line_semi);
    stencil_for_write(s_mask_check, s_line_mask);
    glDrawArrays(GL_LINES, 0, 2);
}

void line(int x0, int y0, const float* c0, int x1, int y1, const float* c1) {
    // Lines are not batched. Both batches are drawn before the line, which keeps the submission
    // order.
    draw_tex_batch();
    flush_cpu_upload();
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    mark_prim_dirty(xs, ys, 2, false);
    draw_flat_batch();
    const float a = s_mask_set ? 1.0f : 0.0f;
    const float v[12] = {(float)x0, (float)y0, c0[0], c0[1], c0[2], a, (float)x1, (float)y1, c1[0], c1[1], c1[2], a};
    bind_hires_for_drawing();
    // One native pixel is s_scale target pixels wide. GL may limit the width to what the
    // implementation supports.
    glLineWidth((float)s_scale);
    s_line_semi = current_semi();
    s_line_mask = s_mask_set;
    glUseProgram(s_geo_prog.id);
    glBindVertexArray(s_geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    line_pass();
    const int xmin = std::min(x0, x1), xmax = std::max(x0, x1);
    int cls = 0;
    if (g_ws_bd_stretch_on && g_wide_w > 0)
        cls = gpu_ws_nw_flat_backdrop_enabled() ? 1 : wide_backdrop_class(xmin, xmax);
    wide_second_draw(kWideLine, cls, (float)xmin, (float)xmax, geo_xform(), line_pass);
    // restore_state does not cover the line width, so it is put back here.
    glLineWidth(1.0f);
    restore_state();
}

// Expects the program and vertex array to be bound already. The end coordinates are exclusive.
void blit_quad(int x0, int y0, int x1, int y1) {
    const float v[12] = {(float)x0, (float)y0, (float)x1, (float)y0, (float)x0, (float)y1,
                         (float)x1, (float)y0, (float)x0, (float)y1, (float)x1, (float)y1};
    glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void fill_segment(int x, int y, int w, int h, u16 colour) {
    // A clear ignores the viewport but obeys the scissor, whose corners are inclusive, hence the
    // minus one. The caller must have enabled the scissor test.
    scissor_native(x, y, x + w - 1, y + h - 1);
    // Alpha 0 clears the mask bit, and the stencil is cleared to 0 below so that the two agree.
    glClearColor(c5_full(colour), c5_full(colour >> 5), c5_full(colour >> 10), 0.0f);
    glClearStencil(0);
    // A clear also obeys the stencil write mask, which stencil_for_write leaves at 1.
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pack_join(x, y, x + w - 1, y + h - 1);
}

}  // namespace

void raster_reset_state() {
    // Waiting vertices are drawn under the old state if the pipeline is up. If it is not, the
    // counts set to 0 below discard them.
    if (s_raster_ok) draw_batches();
    s_tex_filter = 0;
    s_semi_en = s_semi_mode = 0;
    s_mask_set = s_mask_check = 0;
    s_tw_mask_x = s_tw_mask_y = s_tw_off_x = s_tw_off_y = 0;
    s_mod_r = s_mod_g = s_mod_b = 128;
    s_mod_raw = 0;
    s_area_x1 = s_area_y1 = 0;
    s_area_x2 = kVramW - 1;
    s_area_y2 = kVramH - 1;
    s_pc_valid = s_pq_valid = 0;
    s_fb_n = s_tb_n = 0;
    // The keys go back to values that mark an empty batch, in step with the counts.
    s_fb_semi = -2;
    s_fb_mask = -1;
    s_tb_semi = -2;
    s_tb_mask = s_tb_filter = s_tb_gate = -1;
    for (int& v : s_tb_twin) v = -1;
}

// Sets target, viewport and scissor but neither blending nor stencil; the passes choose those. The
// viewport covers the whole of VRAM, so native positions need no scale of their own.
void bind_hires_for_drawing() {
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * s_scale, kVramH * s_scale);
    glEnable(GL_SCISSOR_TEST);
    scissor_native(s_area_x1, s_area_y1, s_area_x2, s_area_y2);
}

// Ends each direct draw here with blending, stencil and scissor off and nothing bound. The stencil
// write mask, viewport and line width are not reset, so code that depends on them sets them
// itself.
void restore_state() {
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The console's four blend equations; alpha (the mask bit) is always the
// source's.
void blend_for_mode(int mode) {
    glEnable(GL_BLEND);
    switch (mode & 3) {
        case 0:  // B/2 + F/2
            // The constant's alpha is the factor for both sides, so the shader can output the
            // colour unscaled.
            glBlendColor(0.5f, 0.5f, 0.5f, 0.5f);
            glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
            break;
        case 1:  // B + F
            glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
            break;
        case 2:  // B - F
            // Reverse subtract takes the source from the destination. Alpha keeps the add
            // equation, or the mask bit would be subtracted as well.
            glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
            glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
            break;
        default:  // B + F/4
            glBlendColor(0.25f, 0.25f, 0.25f, 0.25f);
            glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
            break;
    }
}

// Stencil bit 0 mirrors bit 15: with checking on, pixels whose stencil is 1
// are never touched and a written 1 inverts the 0; with checking off the
// written bit replaces it.
void stencil_for_write(int check, int bit) {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    // The reference must be 0 for the test, so GL_REPLACE could write nothing but 0; inverting the
    // single writable bit turns the tested 0 into 1. A later fragment on that pixel then fails the
    // test.
    if (check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, bit ? GL_INVERT : GL_KEEP);
    } else {
        // The reference does not affect a test that passes regardless; it is there as the value
        // GL_REPLACE writes.
        glStencilFunc(GL_ALWAYS, bit ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

namespace {

// The x range of the vertices of a batch (x is the first float of each).
void batch_x_range(const float* v, int n, int stride, float* lo, float* hi) {
    *lo = *hi = n ? v[0] : 0.0f;
    // An empty batch gives 0 and 0, and the loop does not run.
    for (int i = 1; i < n; i++) {
        *lo = std::min(*lo, v[(size_t)i * stride]);
        *hi = std::max(*hi, v[(size_t)i * stride]);
    }
}

// Runs for the hi-res target and again as the callback of the wide second draw, so it sets its own
// blend and stencil state.
void flat_batch_pass() {
    if (s_fb_semi >= 0) blend_for_mode(s_fb_semi);
    stencil_for_write(s_mask_check, s_fb_mask);
    glDrawArrays(GL_TRIANGLES, 0, s_fb_n);
}

// Carries the result out of a callback that returns nothing. The wide second draw may overwrite
// it, so draw_tex_batch copies it in between.
bool s_tex_stale = false;

// The passes of a textured batch (program, texture, vertices and the
// per-batch uniforms in place); notes whether the stencil went stale.
void tex_batch_passes() {
    const int c = s_tb_semi;
    // Opaque and mode 0 both send 0; the shader looks for the value 4 alone.
    glUniform1i(s_tex_prog.u_semimode, c >= 1 ? c : 0);
    bool stale = false;
    if (c == -1) {
        glUniform1i(s_tex_prog.u_semipass, 0);
        stencil_for_write(s_mask_check, s_tb_mask);
        glDrawArrays(GL_TRIANGLES, 0, s_tb_n);
        if (s_mask_check) {
            // Texels with bit 15 set protect their pixels too.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            // Colour was written by the first draw, so this one repeats the vertices for the
            // stencil alone and keeps just the texels with bit 15 set. Pixels the first draw
            // already inverted to 1 fail the test and are not flipped back.
            glUniform1i(s_tex_prog.u_semipass, 2);
            glStencilFunc(GL_EQUAL, 0, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
            glDrawArrays(GL_TRIANGLES, 0, s_tb_n);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else {
            // The stencil received one value for the whole batch, while alpha follows bit 15 of
            // each texel.
            stale = true;
        }
    } else if (c != 4 || s_mask_check) {
        // Texels with bit 15 clear are drawn unblended first, then those with it set are blended.
        glUniform1i(s_tex_prog.u_semipass, 1);
        stencil_for_write(s_mask_check, s_tb_mask);
        glDrawArrays(GL_TRIANGLES, 0, s_tb_n);
        glUniform1i(s_tex_prog.u_semipass, 2);
        blend_for_mode(c == 4 ? 0 : c);
        if (s_mask_check) {
            // Texels in this pass have bit 15 set, so the stencil must end at 1 whatever s_tb_mask
            // says.
            glStencilFunc(GL_EQUAL, 0, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
        } else {
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        }
        glDrawArrays(GL_TRIANGLES, 0, s_tb_n);
    } else {
        // Opaque and semi-transparent texels in one pass: the shader gives
        // each its own destination factor as its second output.
        glUniform1i(s_tex_prog.u_semipass, 0);
        glEnable(GL_BLEND);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // The result is source + destination * factor. In mode 0 the shader has already halved the
        // colour and gives 0.5; an opaque texel gives 0 and replaces the pixel.
        glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        // With the mask forced on, each written pixel gets 1 and the stencil can follow in this
        // same draw. Otherwise the bit varies by texel and is left to a rebuild.
        if (s_tb_mask) {
            glEnable(GL_STENCIL_TEST);
            glStencilMask(1);
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        }
        glDrawArrays(GL_TRIANGLES, 0, s_tb_n);
        stale = true;
    }
    s_tex_stale = stale;
}

}  // namespace

// A lighter form of restore_state that leaves the bindings and the scissor as they are.
void reset_draw_state() {
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void draw_flat_batch() {
    // An empty batch returns before any GL call, so callers may draw without checking.
    if (!s_fb_n) return;
    bind_hires_for_drawing();
    glUseProgram(s_geo_prog.id);
    glBindVertexArray(s_geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    // Uploads the filled part of the array, not its full capacity.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)((size_t)s_fb_n * kFlatFloats * sizeof(float)), s_fb, GL_STREAM_DRAW);
    flat_batch_pass();
    float lo, hi;
    batch_x_range(s_fb, s_fb_n, kFlatFloats, &lo, &hi);
    wide_second_draw(kWideFlat, 0, lo, hi, geo_xform(), flat_batch_pass);
    restore_state();
    // Cleared last, because the pass and its repeat in the wide draw both read the count.
    s_fb_n = 0;
}

void draw_tex_batch() {
    if (!s_tb_n) return;
    s_batch_total++;
    bind_hires_for_drawing();
    glUseProgram(s_tex_prog.id);
    glActiveTexture(GL_TEXTURE0);
    // The shader samples the raw texture, not the hi-res target; texture_page_hazard has brought
    // it up to date where needed.
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glUniform4i(s_tex_prog.u_twin, s_tb_twin[0], s_tb_twin[1], s_tb_twin[2], s_tb_twin[3]);
    glUniform1i(s_tex_prog.u_maskset, s_tb_mask);
    glUniform1i(s_tex_prog.u_filter, s_tb_filter);
    glBindVertexArray(s_tex_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)((size_t)s_tb_n * kTexFloats * sizeof(float)), s_tb, GL_STREAM_DRAW);
    tex_batch_passes();
    // Taken before the wide second draw, which can run the passes again.
    const bool stale = s_tex_stale;
    float lo, hi;
    batch_x_range(s_tb, s_tb_n, kTexFloats, &lo, &hi);
    wide_second_draw(kWideTex, s_tb_gate, lo, hi, tex_xform(), tex_batch_passes);
    // With the mask forced on, alpha and stencil are both 1 on the written pixels, so no rebuild
    // is due.
    if (stale && !s_tb_mask) s_stencil_stale = 1;
    restore_state();
    s_tb_n = 0;
}

void stencil_rebuild_target(GLuint fbo, int w, int h) {
    // A blit is clipped by the scissor test: off before the copy.
    glDisable(GL_SCISSOR_TEST);
    // The colour goes to the scratch texture first, because sampling a texture attached to the
    // framebuffer being drawn is undefined.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glDisable(GL_BLEND);
    // The full mask is for the clear, which it would otherwise limit; it narrows to bit 0 for the
    // draw.
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // GL leaves the stencil unchanged while the test is off, so it must be on even though it lets
    // everything pass.
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glUseProgram(s_stencil_prog.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    glBindVertexArray(s_empty_vao);
    // Discarded fragments keep the cleared 0, the others write 1.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    restore_state();
}

// Leaves s_stencil_stale as it is; resetting the flag is up to the caller.
void stencil_rebuild_hires() { stencil_rebuild_target(s_hr_fbo, kVramW * s_scale, kVramH * s_scale); }

// ---- Primitive operations (called by the backend table once the pipeline is ready) ----

void gl_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    float rgb[3][3];
    for (auto& c : rgb) set_colour15(c, colour);
    // The final argument allows the sub-pixel corners, which end_triangle then drops.
    flat_triangle(xs, ys, rgb, true);
    end_triangle();
}

void gl_draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    float rgb[3][3];
    set_colour15(rgb[0], c0);
    set_colour15(rgb[1], c1);
    set_colour15(rgb[2], c2);
    flat_triangle(xs, ys, rgb, true);
    end_triangle();
}

void gl_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, int clut_x, int clut_y, int page) {
    // Modulation colours are full 8-bit channels, unlike the 5-bit colours of flat primitives, so
    // they are divided by 255 directly.
    const float r = (float)s_mod_r / 255.0f, g = (float)s_mod_g / 255.0f, b = (float)s_mod_b / 255.0f;
    TexVertex t[3] = {{x0, y0, u0, v0, r, g, b}, {x1, y1, u1, v1, r, g, b}, {x2, y2, u2, v2, r, g, b}};
    // The null limits make textured_triangle derive them and correct reversed coordinates.
    textured_triangle(t, clut_x, clut_y, page, s_mod_raw, nullptr, false);
    end_triangle();
}

void gl_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1,
                                      u32 c1, int x2, int y2, int u2, int v2, u32 c2, int clut_x, int clut_y,
                                      int page, int raw) {
    // Red is in the lowest byte, then green, then blue.
    auto ch = [](u32 c, int shift) { return (float)((c >> shift) & 0xFF) / 255.0f; };
    TexVertex t[3] = {{x0, y0, u0, v0, ch(c0, 0), ch(c0, 8), ch(c0, 16)},
                      {x1, y1, u1, v1, ch(c1, 0), ch(c1, 8), ch(c1, 16)},
                      {x2, y2, u2, v2, ch(c2, 0), ch(c2, 8), ch(c2, 16)}};
    textured_triangle(t, clut_x, clut_y, page, raw, nullptr, false);
    end_triangle();
}

void gl_draw_flat_rect(int x, int y, int w, int h, u16 colour) {
    if (w <= 0 || h <= 0) return;
    float rgb[3][3];
    for (auto& c : rgb) set_colour15(c, colour);
    // A full-screen background colour fills the native-wide margins too: the
    // surface gets one full-width fill instead of the second draw.
    const bool full = wide_full_backdrop_rect(x, w);
    // Triangles already waiting still need their own wide draw, so they go out before that draw is
    // suppressed for this rectangle.
    if (full) draw_flat_batch();
    const int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
    flat_triangle(xa, ya, rgb, false);
    const int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
    flat_triangle(xb, yb, rgb, false);
    if (!full) return;
    // Raised just around this draw; left set, it would reach later batches as well.
    s_wide_suppress = 1;
    draw_flat_batch();
    s_wide_suppress = 0;
    wide_backdrop_fill(y, h, colour, current_semi());
}

void gl_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page) {
    // One texel per pixel: u + w and v + h are exclusive ends, from which rect_axis takes the last
    // texel off.
    textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, page);
}

void gl_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                  int clut_y, int page) {
    // The texture corners may be in reverse order, which mirrors the image.
    textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
}

void gl_draw_line(int x0, int y0, int x1, int y1, u16 colour) {
    float c[3];
    set_colour15(c, colour);
    line(x0, y0, c, x1, y1, c);
}

void gl_draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1) {
    float a[3], b[3];
    set_colour15(a, c0);
    set_colour15(b, c1);
    line(x0, y0, a, x1, y1, b);
}

// Fills ignore the drawing area and the mask bits, and wrap at the VRAM edges.
void gl_fill_rect(int x, int y, int w, int h, u16 colour) {
    if (w < 1 || h < 1) return;
    // The fill is a clear and takes effect at once, so earlier primitives have to reach the target
    // first.
    draw_batches();
    flush_cpu_upload();
    // The sizes are powers of two, so the mask wraps negative values too: -16 becomes column 1008.
    x &= kVramW - 1;
    y &= kVramH - 1;
    w = std::min(w, kVramW);
    h = std::min(h, kVramH);
    // With x = 1000 and w = 64, w0 is 24 and the wrapped segment covers the 40 columns from 0.
    const int w0 = std::min(w, kVramW - x), h0 = std::min(h, kVramH - y);
    const bool wrap_x = x + w > kVramW, wrap_y = y + h > kVramH;
    // Bound by hand, as bind_hires_for_drawing would also apply the drawing area.
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * s_scale, kVramH * s_scale);
    glEnable(GL_SCISSOR_TEST);
    fill_segment(x, y, w0, h0, colour);
    if (wrap_x) fill_segment(0, y, x + w - kVramW, h0, colour);
    if (wrap_y) fill_segment(x, 0, w0, y + h - kVramH, colour);
    if (wrap_x && wrap_y) fill_segment(0, 0, x + w - kVramW, y + h - kVramH, colour);
    restore_state();
    if (!s_cpu_auth_dual) s_gpu_dirty = 1;
    coh_log(kCohFill, x, y, x + w - 1, y + h - 1);
    present_dirty_mark(x, y, x + w - 1, y + h - 1);
}

// VRAM-to-VRAM copy through the scratch target, so overlapping areas read
// the source as it was; mask rules as for primitives, no wrap-around.
void gl_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (w < 1 || h < 1) return;
    draw_batches();
    flush_cpu_upload();
    sx = std::max(sx, 0);
    sy = std::max(sy, 0);
    dx = std::max(dx, 0);
    dy = std::max(dy, 0);
    // Limits the size to what fits at both ends: with sx = 1000 and w = 64, 24 columns remain. The
    // test is repeated below because an origin past the edge leaves nothing.
    w = std::min({w, kVramW - sx, kVramW - dx});
    h = std::min({h, kVramH - sy, kVramH - dy});
    if (w < 1 || h < 1) return;
    const int s = s_scale;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    // The copy goes to the same place in the scratch target, so the offset between source and
    // destination is applied once, by u_src_off.
    glBlitFramebuffer(sx * s, sy * s, (sx + w) * s, (sy + h) * s, sx * s, sy * s, (sx + w) * s, (sy + h) * s,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * s, kVramH * s);
    glEnable(GL_SCISSOR_TEST);
    scissor_native(dx, dy, dx + w - 1, dy + h - 1);
    glDisable(GL_BLEND);
    glUseProgram(s_blit_prog.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    glUniform1i(s_blit_prog.u_src_div, 1);
    glUniform2i(s_blit_prog.u_src_off, (sx - dx) * s, (sy - dy) * s);
    glUniform1i(s_blit_prog.u_maskset, s_mask_set);
    glBindVertexArray(s_blit_vao);
    // The first pass takes pixels whose mask bit is clear, so the stencil receives s_mask_set. The
    // second takes those with it set and must end at 1.
    glUniform1i(s_blit_prog.u_stp_pass, 1);
    stencil_for_write(s_mask_check, s_mask_set);
    blit_quad(dx, dy, dx + w, dy + h);
    glUniform1i(s_blit_prog.u_stp_pass, 2);
    if (s_mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    } else {
        glStencilFunc(GL_ALWAYS, 1, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    blit_quad(dx, dy, dx + w, dy + h);
    restore_state();
    // The raw texture is now older than the hi-res target in this area; joining it to the pack box
    // lets a later texture read notice.
    pack_join(dx, dy, dx + w - 1, dy + h - 1);
    if (!s_cpu_auth_dual) s_gpu_dirty = 1;
    coh_log(kCohCopySrc, sx, sy, sx + w - 1, sy + h - 1);
    coh_log(kCohCopy, dx, dy, dx + w - 1, dy + h - 1);
    present_dirty_mark(dx, dy, dx + w - 1, dy + h - 1);
}

}  // namespace psxgl
