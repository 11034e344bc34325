// The OpenGL instance of the renderer backend table. Every operation keeps
// the software rasteriser (its twin) in step: state setters, transfers and
// read-outs always reach it; drawing operations reach it only while the
// pipeline is not ready or in dual-raster mode, otherwise they draw on the
// GPU alone and the CPU VRAM falls behind until a reader needs it.
#include <algorithm>

#include "present/gl_internal_cpp.h"
#include "present/gpu_gl_renderer.h"
#include "runtime/gpu/gpu_backend.h"

namespace psxgl {
namespace {

// Puts GPU drawing behind the same function table as the software renderer. Setters record state
// in the shared s_ variables for the GL drawing code and pass the call on to the twin. CPU writes
// run the 24-bit policy, then the twin, then the upload queue, while read-outs call ensure_cpu and
// then let the twin answer. Setters for state that is read when a batch is drawn draw the waiting
// batches before they change it. glb_init comes first, since uploads and read-backs work on the
// array it stores.
const gr_backend_ops& twin() { return SW_BACKEND; }

// Drawing operations call the twin first when it must draw too; false when
// the GPU has nothing to do.
bool twin_draws_first() { return s_cpu_auth_dual || !s_raster_ok; }

// Both renderers share this one array: the twin draws into it, uploads read from it and ensure_cpu
// writes GPU results back to it. The caller keeps ownership.
void glb_init(u16* vram) {
    s_vram = vram;
    twin().init(vram);
    raster_reset_state();
}

void glb_set_scale(int n) {
    // This records a request, limited to 1..kMaxScale; glb_scale reports s_scale, which does not
    // change here.
    s_req_scale = std::clamp(n, 1, kMaxScale);
    // The twin stays at native size whatever the GPU scale, because its array is the plain VRAM
    // that the guest reads.
    twin().set_scale(1);
}

int glb_scale() { return s_scale; }

void glb_set_texture_filter(int on) {
    s_tex_filter = on ? 1 : 0;
    twin().set_texture_filter(on);
}

int glb_texture_filter() { return s_tex_filter; }

void glb_set_semi_transparency(int on, int mode) {
    s_semi_en = on ? 1 : 0;
    // The two low bits select the mode here, while the twin gets the value as passed.
    s_semi_mode = mode & 3;
    twin().set_semi_transparency(on, mode);
}

// Batches hold primitives added under the old mask-check setting, and a
// batch is drawn with the setting in force at draw time: both are drawn
// before the setting changes either way. Turning checking on also makes the
// stencil equal to bit 15 again where textured draws left it stale.
void glb_set_mask_bits(int set, int check) {
    const int new_check = check ? 1 : 0;
    if (s_raster_ok && new_check != s_mask_check) {
        // The explicit draw is needed because flush_cpu_upload returns early, without drawing
        // batches, when its queue is empty.
        draw_batches();
        // Queued uploads must reach the stencil before it is rebuilt.
        flush_cpu_upload();
        if (new_check && s_stencil_stale) {
            stencil_rebuild_hires();
            wide_stencil_rebuild();
            s_stencil_stale = 0;
        }
    }
    s_mask_set = set ? 1 : 0;
    s_mask_check = new_check;
    twin().set_mask_bits(set, check);
}

void glb_set_texture_window(u32 word) {
    // Four 5-bit fields, lowest first, stored without scaling: 0x8463 gives masks 3 and 3 and
    // offsets 1 and 1.
    s_tw_mask_x = (int)(word & 0x1F);
    s_tw_mask_y = (int)((word >> 5) & 0x1F);
    s_tw_off_x = (int)((word >> 10) & 0x1F);
    s_tw_off_y = (int)((word >> 15) & 0x1F);
    twin().set_texture_window(word);
}

void glb_set_color_modulation(int r, int g, int b, int raw) {
    s_mod_r = r;
    s_mod_g = g;
    s_mod_b = b;
    s_mod_raw = raw ? 1 : 0;
    twin().set_color_modulation(r, g, b, raw);
}

void glb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    if (valid) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        for (int i = 0; i < 3; i++) {
            // Coordinates arrive as 16.16 fixed point: 98304 becomes 1.5. An invalid call leaves
            // the old corners in place but clears the flag that marks them usable.
            s_pc_x[i] = (float)xs[i] / 65536.0f;
            s_pc_y[i] = (float)ys[i] / 65536.0f;
        }
    }
    s_pc_valid = valid ? 1 : 0;
    twin().set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    s_pq[0] = q0;
    s_pq[1] = q1;
    s_pq[2] = q2;
    // One q of zero or below, or a NaN, turns perspective off for the whole triangle. The twin
    // receives the caller's own flag and values.
    s_pq_valid = (valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) ? 1 : 0;
    twin().set_perspective_triangle(valid, q0, q1, q2);
}

void glb_fill_rect(int x, int y, int w, int h, u16 colour) {
    // The two tests give three cases, shared by the drawing functions below: twin alone while the
    // pipeline is not ready, twin then GPU in dual mode, and GPU alone otherwise.
    if (twin_draws_first()) twin().fill_rect(x, y, w, h, colour);
    if (s_raster_ok) gl_fill_rect(x, y, w, h, colour);
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    // In dual mode each side copies within its own VRAM, so both must already hold the same source
    // words.
    if (twin_draws_first()) twin().copy_rect(sx, sy, dx, dy, w, h);
    if (s_raster_ok) gl_copy_rect(sx, sy, dx, dy, w, h);
}

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour) {
    if (twin_draws_first()) twin().draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    if (s_raster_ok) gl_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
}

void glb_draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2) {
    if (twin_draws_first()) twin().draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    if (s_raster_ok) gl_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, int clut_x, int clut_y, int page) {
    if (twin_draws_first())
        twin().draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
    if (s_raster_ok)
        gl_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1,
                                       u32 c1, int x2, int y2, int u2, int v2, u32 c2, int clut_x, int clut_y,
                                       int page, int raw) {
    // Both renderers get identical arguments, so a change to this signature has to be made in the
    // twin's call and the GL call alike.
    if (twin_draws_first())
        twin().draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                             clut_y, page, raw);
    if (s_raster_ok)
        gl_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                         clut_y, page, raw);
}

void glb_draw_flat_rect(int x, int y, int w, int h, u16 colour) {
    if (twin_draws_first()) twin().draw_flat_rect(x, y, w, h, colour);
    if (s_raster_ok) gl_draw_flat_rect(x, y, w, h, colour);
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page) {
    if (twin_draws_first()) twin().draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
    if (s_raster_ok) gl_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                   int clut_y, int page) {
    if (twin_draws_first()) twin().draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
    if (s_raster_ok) gl_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
}

void glb_draw_line(int x0, int y0, int x1, int y1, u16 colour) {
    if (twin_draws_first()) twin().draw_line(x0, y0, x1, y1, colour);
    if (s_raster_ok) gl_draw_line(x0, y0, x1, y1, colour);
}

void glb_draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1) {
    if (twin_draws_first()) twin().draw_shaded_line(x0, y0, c0, x1, y1, c1);
    if (s_raster_ok) gl_draw_shaded_line(x0, y0, c0, x1, y1, c1);
}

int glb_render_display(u32* out, int pitch, int x, int y, int w, int h) {
    // The twin reads the CPU array, which lags behind after GPU drawing; without this call the
    // picture would miss those primitives.
    ensure_cpu();
    return twin().render_display(out, pitch, x, y, w, h);
}

int glb_render_display_hires(u32* out, int pitch, int x, int y, int w, int h) {
    ensure_cpu();
    return twin().render_display_hires(out, pitch, x, y, w, h);
}

// The 24-bit policy runs before the twin writes: when it refreshes the CPU
// array from the GPU, the words written here must land on top of that.
void glb_vram_write(int x, int y, u16 pixel) {
    if (s_raster_ok) depth24_upload_policy();
    twin().vram_write(x, y, pixel);
    // Coordinates wrap as VRAM does, so x equal to kVramW queues column 0. The queue holds
    // rectangles, not pixels: the words are taken from s_vram at upload time, after the twin has
    // stored them.
    if (s_raster_ok) up_add(x & (kVramW - 1), y & (kVramH - 1), x & (kVramW - 1), y & (kVramH - 1));
}

u16 glb_vram_read(int x, int y) {
    // The full read-back happens just when the GPU has drawn since the last one, so a run of
    // single reads pays for it once.
    ensure_cpu();
    return twin().vram_read(x, y);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const u16* pixels) {
    if (s_raster_ok) depth24_upload_policy();
    twin().vram_transfer_in(x, y, w, h, pixels);
    // Decides whether the words are queued for the GPU or, as a movie frame, stay in the CPU
    // array.
    if (s_raster_ok) coherence_transfer_in(x, y, w, h);
}

void glb_vram_transfer_out(int x, int y, int w, int h, u16* pixels) {
    ensure_cpu();
    twin().vram_transfer_out(x, y, w, h, pixels);
}

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    // Waiting primitives belong to the old area and would be clipped by the new one if drawn
    // later.
    if (s_raster_ok) draw_batches();
    // Corners are inclusive and kept inside VRAM, because mark_prim_dirty clips its boxes with
    // them. The twin gets them unclamped.
    s_area_x1 = std::clamp(x1, 0, kVramW - 1);
    s_area_y1 = std::clamp(y1, 0, kVramH - 1);
    s_area_x2 = std::clamp(x2, 0, kVramW - 1);
    s_area_y2 = std::clamp(y2, 0, kVramH - 1);
    twin().set_draw_area(x1, y1, x2, y2);
}

// Answered by the twin, which was given the corners before clamping.
void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) { twin().get_draw_area(x1, y1, x2, y2); }

void glb_set_draw_offset(int x, int y) {
    // Batches from before the change are drawn before the twin learns the new offset; no GL-side
    // copy is stored here.
    if (s_raster_ok) draw_batches();
    twin().set_draw_offset(x, y);
}

// The initialisers are positional, so their order must follow gr_backend_ops. Entries with the
// same signature, such as glb_set_scale and glb_set_texture_filter, could be swapped without a
// compile error.
gr_backend_ops GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
};

}  // namespace
}  // namespace psxgl

using namespace psxgl;

extern "C" {

struct gr_backend_ops* gl_backend_get(void) { return &GL_BACKEND; }

// Element 0 is the total and elements 1 to 7 are the per-reason counts, so the caller needs room
// for eight values.
void gl_renderer_batch_diag(u64 out[8]) {
    if (!out) return;
    out[0] = s_batch_total;
    for (int i = 0; i < 7; i++) out[i + 1] = s_batch_reason[i];
}

void gl_renderer_perf_prim_split(double* out) {
    // The share of textured primitives: 25 of 100 gives 0.25, and a scene without primitives gives
    // 0 instead of dividing by zero.
    if (out) *out = s_scene_prims ? (double)s_scene_prims_tex / (double)s_scene_prims : 0.0;
}

}  // extern "C"
