/*
 * Stands in for a renderer: drawing and state operations append their name and arguments to one
 * shared log, in order of arrival, and draw nothing. A test first calls install_and_reset, which
 * puts the table in place, initialises the GPU and empties the log. It then sends words through
 * gp0 and compares the log, filtered by named or draws, with the calls it expects. Single-pixel
 * VRAM access is the exception: it works on the array received by init.
 */
#include "recording_backend.h"

#include <ostream>

namespace rec {

std::vector<Call> calls;

namespace {
// Borrowed from the caller of init and never freed here. It is null until init runs, so vwrite and
// vread must not be called before that.
u16* g_vram = nullptr;

// Arguments are widened to long long so that one Call type fits each operation. The braces reject
// a float without a cast.
void add(const char* op, std::initializer_list<long long> a) { calls.push_back({op, a}); }

void init(u16* v) {
    g_vram = v;
    add("init", {});
}
void set_scale(int s) { add("set_scale", {s}); }
// Queries leave no record and give a fixed answer, whatever set_scale was given.
int scale() { return 1; }
void set_texture_filter(int on) { add("set_texture_filter", {on}); }
int texture_filter() { return 0; }
void set_semi(int e, int m) { add("set_semi_transparency", {e, m}); }
void set_mask(int s, int c) { add("set_mask_bits", {s, c}); }
void set_window(u32 r) { add("set_texture_window", {r}); }
void set_mod(int r, int g, int b, int raw) { add("set_color_modulation", {r, g, b, raw}); }
void set_precise(int v, int a, int b, int c, int d, int e, int f) { add("set_precise_triangle", {v, a, b, c, d, e, f}); }
// Floats are logged in thousandths and truncated, so 0.5 is recorded as 500.
void set_persp(int v, float a, float b, float c) {
    add("set_perspective_triangle", {v, (long long)(a * 1000), (long long)(b * 1000), (long long)(c * 1000)});
}
void fill(int x, int y, int w, int h, u16 c) { add("fill_rect", {x, y, w, h, c}); }
void copy(int a, int b, int c, int d, int w, int h) { add("copy_rect", {a, b, c, d, w, h}); }
void flat_tri(int a, int b, int c, int d, int e, int f, u16 col) { add("draw_flat_triangle", {a, b, c, d, e, f, col}); }
void gouraud_tri(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2) {
    add("draw_gouraud_triangle", {x0, y0, c0, x1, y1, c1, x2, y2, c2});
}
void tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2, int cx,
             int cy, int page) {
    add("draw_textured_triangle", {x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page});
}
void stex_tri(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1, u32 c1, int x2, int y2, int u2,
              int v2, u32 c2, int cx, int cy, int page, int raw) {
    add("draw_shaded_textured_triangle", {x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, page, raw});
}
void flat_rect(int x, int y, int w, int h, u16 c) { add("draw_flat_rect", {x, y, w, h, c}); }
void tex_rect(int x, int y, int w, int h, int u, int v, int cx, int cy, int page) {
    add("draw_textured_rect", {x, y, w, h, u, v, cx, cy, page});
}
void tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy, int page) {
    add("draw_textured_rect_scaled", {x, y, w, h, u0, v0, u1, v1, cx, cy, page});
}
void line(int a, int b, int c, int d, u16 col) { add("draw_line", {a, b, c, d, col}); }
void sline(int a, int b, u16 c0, int c, int d, u16 c1) { add("draw_shaded_line", {a, b, c0, c, d, c1}); }
// Reports w * h pixels, or 0 for an empty size, and leaves the output buffer unwritten. It fills
// two slots of the table.
int render(u32*, int, int, int, int w, int h) { return w > 0 && h > 0 ? w * h : 0; }
// Coordinates wrap as VRAM does: x = 1024 becomes 0 and y = 512 becomes 0.
void vwrite(int x, int y, u16 v) { g_vram[((y & 511) << 10) | (x & 1023)] = v; }
u16 vread(int x, int y) { return g_vram[((y & 511) << 10) | (x & 1023)]; }
// Logs the first pixel only, so p must hold at least one, and copies nothing into VRAM.
void tin(int x, int y, int w, int h, const u16* p) { add("vram_transfer_in", {x, y, w, h, p[0]}); }
void tout(int, int, int, int, u16*) {}
void set_area(int l, int t, int r, int b) { add("set_draw_area", {l, t, r, b}); }
void get_area(int*, int*, int*, int*) {}
void set_offset(int x, int y) { add("set_draw_offset", {x, y}); }
void wide_configure(int w, int o) { add("wide_configure", {w, o}); }
void* wide_set_target(int x) {
    add("wide_set_target", {x});
    return nullptr;
}
void wide_disable_target() { add("wide_disable_target", {}); }
void wide_clear(int x, int y, int h, u16 c) { add("wide_clear", {x, y, h, c}); }
void wide_clear_margins(int x, int y, int h, u16 c, int sides) { add("wide_clear_margins", {x, y, h, c, sides}); }
}  // namespace

// The entries are matched by position, so their order must follow gr_backend_ops. Several
// neighbours share a signature, and swapping those would still compile.
const gr_backend_ops table = {
    "recording", init, set_scale, scale, set_texture_filter, texture_filter, set_semi, set_mask, set_window,
    set_mod, set_precise, set_persp, fill, copy, flat_tri, gouraud_tri, tex_tri, stex_tri, flat_rect, tex_rect,
    tex_rect_scaled, line, sline, render, render, vwrite, vread, tin, tout, set_area, get_area, set_offset,
    wide_configure, wide_set_target, wide_disable_target, wide_clear, wide_clear_margins, nullptr, nullptr,
};

// Returns copies, so a result stays valid after the log is cleared.
std::vector<Call> named(const std::string& op) {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.op == op) out.push_back(c);
    return out;
}

std::vector<Call> draws() {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.op.rfind("draw_", 0) == 0 || c.op == "fill_rect" || c.op == "copy_rect" || c.op == "vram_transfer_in")
            out.push_back(c);
    return out;
}

// The table goes in first so that calls made during gpu_init reach it. Clearing comes last, to
// drop those setup calls from the log.
void install_and_reset() {
    gr_set_backend_ops(&table);
    gpu_init();
    calls.clear();
}

// The port keeps its state between calls, so a packet may be split over several calls, or several
// packets sent in one.
void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_write_gp0(w);
}

// Lets a failed comparison print a call in readable form, such as draw_line(0, 0, 4, 0, 31).
std::ostream& operator<<(std::ostream& os, const Call& c) {
    os << c.op << "(";
    for (size_t i = 0; i < c.a.size(); i++) os << (i ? ", " : "") << c.a[i];
    return os << ")";
}

}  // namespace rec
