// Renderer backend switch and forwarders: every caller reaches the active
// table through these, never through a table pointer of its own.
#include "runtime/gpu/gpu_backend.h"

#include <cstdio>

#include "runtime/core/present_hooks.h"

namespace {
// Routes each drawing, VRAM and display call to whichever renderer table is active, so callers
// stay unaware of switches. The selectors change one shared pointer and the forwarders read it on
// each call, which makes a switch effective from the very next call. A switch only swaps the
// pointer: scale, draw area, mask bits and other settings sent to the previous table are not
// replayed, and the new table still needs gr_init. Required slots are called unchecked, while
// optional ones are tested for null first.
const gr_backend_ops* g_b = &SW_BACKEND;
// Kept apart from the table pointer because it reports what was obtained, not what was requested:
// it becomes 1 or 2 only after a hook has returned a table.
int g_effective = GR_BACKEND_SOFTWARE;
}  // namespace

extern "C" {

int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;

// Asks the present hooks for a table only when n is 1 or 2, so the hooks must be in place before
// such a request. With n = 2 and no Vulkan table, the fallback message is printed and gr_backend()
// then returns 0; with n = 7 software is selected silently.
void gr_set_backend(int n) {
    if (n == GR_BACKEND_VULKAN || n == GR_BACKEND_OPENGL) {
        const bool vk = n == GR_BACKEND_VULKAN;
        const gr_backend_ops* t = vk ? g_psx_present_hooks->vk_backend_get()
                                          : g_psx_present_hooks->gl_backend_get();
        const char* what = vk ? "vulkan" : "opengl";
        if (t) {
            g_b = t;
            g_effective = n;
            // The name is tested because passing a null pointer to %s is undefined.
            std::printf("quorvane: renderer = %s (%s)\n", what, t->name ? t->name : "");
            std::fflush(stdout);
            return;
        }
        // The three escaped bytes are a UTF-8 dash. The space after them must stay: a hex escape
        // swallows each hex digit that follows, and "fa" of "falling" would count as two.
        std::printf("quorvane: renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n",
                    what);
        std::fflush(stdout);
    }
    g_b = &SW_BACKEND;
    g_effective = GR_BACKEND_SOFTWARE;
}

int gr_backend(void) { return g_effective; }

// A table installed here is reported as software whatever it draws with, so gr_backend() cannot
// identify it; compare gr_active_ops() instead.
void gr_set_backend_ops(const gr_backend_ops* ops) {
    g_b = ops ? ops : &SW_BACKEND;
    g_effective = GR_BACKEND_SOFTWARE;
}

// The result goes out of date at the next switch, so fetch it again rather than keeping it.
const gr_backend_ops* gr_active_ops(void) { return g_b; }

// Only the presenting slot decides the answer. The other wide slots are tested one by one in their
// own forwarders, so a table may fill some and leave others null.
int gr_wide_supported(void) { return g_b->render_wide_display != nullptr; }

void gr_init(u16* vram) { g_b->init(vram); }
void gr_set_scale(int scale) { g_b->set_scale(scale); }
int gr_scale(void) { return g_b->scale(); }
void gr_set_texture_filter(int on) { g_b->set_texture_filter(on); }
int gr_texture_filter(void) { return g_b->texture_filter(); }
void gr_set_semi_transparency(int enabled, int mode) { g_b->set_semi_transparency(enabled, mode); }
void gr_set_mask_bits(int set, int check) { g_b->set_mask_bits(set, check); }
void gr_set_texture_window(u32 raw) { g_b->set_texture_window(raw); }
void gr_set_color_modulation(int r, int g, int b, int raw) { g_b->set_color_modulation(r, g, b, raw); }
// A table without this slot drops the hint silently, and the triangle itself still arrives through
// the ordinary draw call.
void gr_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    if (g_b->set_precise_triangle) g_b->set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}
void gr_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    if (g_b->set_perspective_triangle) g_b->set_perspective_triangle(valid, q0, q1, q2);
}
void gr_fill_rect(int x, int y, int w, int h, u16 colour) { g_b->fill_rect(x, y, w, h, colour); }
void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h) { g_b->copy_rect(sx, sy, dx, dy, w, h); }
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour) {
    g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
}
void gr_draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2) {
    g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                               int y2, int u2, int v2, int clut_x, int clut_y, int page) {
    g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
}
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1,
                                      int v1, u32 c1, int x2, int y2, int u2, int v2, u32 c2, int clut_x,
                                      int clut_y, int page, int raw) {
    g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                       clut_y, page, raw);
}
void gr_draw_flat_rect(int x, int y, int w, int h, u16 colour) { g_b->draw_flat_rect(x, y, w, h, colour); }
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page) {
    g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
}
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                  int clut_y, int page) {
    g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
}
void gr_draw_line(int x0, int y0, int x1, int y1, u16 colour) { g_b->draw_line(x0, y0, x1, y1, colour); }
void gr_draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1) {
    g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
}
int gr_render_display(u32* out, int pitch, int x, int y, int w, int h) {
    return g_b->render_display(out, pitch, x, y, w, h);
}
int gr_render_display_hires(u32* out, int pitch, int x, int y, int w, int h) {
    return g_b->render_display_hires(out, pitch, x, y, w, h);
}
void gr_vram_write(int x, int y, u16 value) { g_b->vram_write(x, y, value); }
u16 gr_vram_read(int x, int y) { return g_b->vram_read(x, y); }
void gr_vram_transfer_in(int x, int y, int w, int h, const u16* pixels) {
    g_b->vram_transfer_in(x, y, w, h, pixels);
}
void gr_vram_transfer_out(int x, int y, int w, int h, u16* pixels) {
    g_b->vram_transfer_out(x, y, w, h, pixels);
}
void gr_set_draw_area(int left, int top, int right, int bottom) { g_b->set_draw_area(left, top, right, bottom); }
void gr_get_draw_area(int* left, int* top, int* right, int* bottom) {
    g_b->get_draw_area(left, top, right, bottom);
}
void gr_set_draw_offset(int x, int y) { g_b->set_draw_offset(x, y); }
void gr_wide_configure(int wide_width, int wide_offset) {
    if (g_b->wide_configure) g_b->wide_configure(wide_width, wide_offset);
}
// Null is also the answer when the active table has no such slot, so the result must be tested
// before use.
void* gr_wide_set_target(int framebuffer_x) {
    return g_b->wide_set_target ? g_b->wide_set_target(framebuffer_x) : nullptr;
}
void gr_wide_disable_target(void) {
    if (g_b->wide_disable_target) g_b->wide_disable_target();
}
void gr_wide_clear(int framebuffer_x, int y, int h, u16 colour) {
    if (g_b->wide_clear) g_b->wide_clear(framebuffer_x, y, h, colour);
}
void gr_wide_clear_margins(int framebuffer_x, int y, int h, u16 colour, int sides) {
    if (g_b->wide_clear_margins) g_b->wide_clear_margins(framebuffer_x, y, h, colour, sides);
}
int gr_render_wide_display(u32* out, int pitch, int framebuffer_x, int y, int h) {
    return g_b->render_wide_display ? g_b->render_wide_display(out, pitch, framebuffer_x, y, h) : 0;
}
// Without the slot this returns 0 and leaves out, w and h unwritten; read them only after a
// non-zero result.
int gr_wide_dump_full(u32* out, int capacity, int* w, int* h, int framebuffer_x) {
    return g_b->wide_dump_full ? g_b->wide_dump_full(out, capacity, w, h, framebuffer_x) : 0;
}

}  // extern "C"
