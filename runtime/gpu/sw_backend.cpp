// Software renderer backend table: state, VRAM transfers, fills, copies and
// display readout. Primitive drawing lives in sw_draw.cpp.
#include <cstring>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/sw_backend_cpp.h"

namespace psxsw {

// Keeps one shared render state, g, and the operations on it, which callers reach through the
// function table at the end. Setters only store values in g; fills, copies, transfers and readout
// then work on g.vram, and of these only copy_rect looks at the mask bits. init has to supply the
// VRAM pointer first: without it the pixel operations do nothing and vram_read gives 0. Operations
// here that change VRAM also mark each row they touch as dirty.
State g;

namespace {

// Both coordinates wrap, so x = 1030 lands in column 6 and y = -1 in row 511; a rectangle may run
// past an edge without leaving the 1024 by 512 pixels.
inline u16* px(int x, int y) { return &g.vram[((y & 511) << 10) | (x & 1023)]; }

// Copies the top three bits into the low ones so the full 8-bit range is reached: 31 gives 248 | 7
// = 255.
inline u32 expand5(u32 c) { return (c << 3) | (c >> 2); }

inline u32 to_argb(u16 p) {
    return 0xFF000000u | (expand5(p & 31) << 16) | (expand5((p >> 5) & 31) << 8) | expand5((p >> 10) & 31);
}

void init(u16* vram) {
    u16* keep = vram;
    // The assignment below puts every field back to its default, so a scale chosen before init has
    // to be carried across it.
    const int scale = g.scale;
    g = State();
    g.vram = keep;
    g.scale = scale;
}

void set_scale(int s) { g.scale = s < 1 ? 1 : s > 4 ? 4 : s; }
int scale() { return g.scale; }
void set_texture_filter(int on) { g.filter = on != 0; }
int texture_filter() { return g.filter; }
void set_semi_transparency(int enabled, int mode) {
    g.semi_enabled = enabled != 0;
    g.semi_mode = mode & 3;
}
void set_mask_bits(int set, int check) {
    g.mask_set = set != 0;
    g.mask_check = check != 0;
}
// Keeps the low 20 bits, so a command byte at the top of the raw word is not stored.
void set_texture_window(u32 raw) { g.texture_window = raw & 0xFFFFF; }
void set_color_modulation(int r, int gr, int b, int raw) {
    g.mod_r = r;
    g.mod_g = gr;
    g.mod_b = b;
    g.mod_raw = raw != 0;
}
void set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    g.precise_valid = valid != 0;
    const int v[6] = {x0, y0, x1, y1, x2, y2};
    std::memcpy(g.precise, v, sizeof v);
}
void set_perspective_triangle(int valid, float q0, float q1, float q2) {
    g.persp_valid = valid != 0;
    g.persp[0] = q0;
    g.persp[1] = q1;
    g.persp[2] = q2;
}

// Ignores the mask settings: pixels with bit 15 set are overwritten even while mask_check is on.
void fill_rect(int x, int y, int w, int h, u16 colour) {
    if (!g.vram || w <= 0 || h <= 0) return;
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c++) *px(x + c, y + r) = colour;
        gpu_vram_dirty_mark_row((u32)((y + r) & 511));
    }
}

void copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!g.vram || w <= 0 || h <= 0) return;
    // Each source row is read whole before any of it is written, so a copy that overlaps itself
    // sideways does not read its own output. Rows run top to bottom, so a later row can read what
    // an earlier one wrote.
    static u16 line[GPU_VRAM_WIDTH];
    const u16 force = g.mask_set ? 0x8000 : 0;
    // The line buffer holds one VRAM row; a wider copy would overrun it.
    if (w > GPU_VRAM_WIDTH) w = GPU_VRAM_WIDTH;
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c++) line[c] = *px(sx + c, sy + r);
        for (int c = 0; c < w; c++) {
            u16* d = px(dx + c, dy + r);
            if (g.mask_check && (*d & 0x8000)) continue;
            *d = (u16)(line[c] | force);
        }
        gpu_vram_dirty_mark_row((u32)((dy + r) & 511));
    }
}

// Each VRAM pixel becomes an s by s block because the divisions round down: at s = 2, output
// columns 6 and 7 both show x + 3. The pitch counts bytes, not pixels, and the result is the
// number of pixels written.
int render_scaled(u32* out, int pitch, int x, int y, int w, int h, int s) {
    if (!g.vram || !out || w <= 0 || h <= 0) return 0;
    for (int r = 0; r < h * s; r++) {
        u32* row = reinterpret_cast<u32*>(reinterpret_cast<u8*>(out) + (size_t)r * (size_t)pitch);
        for (int c = 0; c < w * s; c++) row[c] = to_argb(*px(x + c / s, y + r / s));
    }
    return w * s * h * s;
}

int render_display(u32* out, int pitch, int x, int y, int w, int h) { return render_scaled(out, pitch, x, y, w, h, 1); }
int render_display_hires(u32* out, int pitch, int x, int y, int w, int h) {
    return render_scaled(out, pitch, x, y, w, h, g.scale);
}

void vram_write(int x, int y, u16 value) {
    if (!g.vram) return;
    *px(x, y) = value;
    gpu_vram_dirty_mark_row((u32)(y & 511));
}

u16 vram_read(int x, int y) { return g.vram ? *px(x, y) : 0; }

// The source is tightly packed, w pixels per row with no padding, and is stored without any mask
// handling.
void vram_transfer_in(int x, int y, int w, int h, const u16* pixels) {
    if (!g.vram || !pixels || w <= 0 || h <= 0) return;
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c++) *px(x + c, y + r) = pixels[(size_t)r * (size_t)w + (size_t)c];
        gpu_vram_dirty_mark_row((u32)((y + r) & 511));
    }
}

void vram_transfer_out(int x, int y, int w, int h, u16* pixels) {
    if (!g.vram || !pixels || w <= 0 || h <= 0) return;
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) pixels[(size_t)r * (size_t)w + (size_t)c] = *px(x + c, y + r);
}

void set_draw_area(int left, int top, int right, int bottom) {
    g.clip_left = left;
    g.clip_top = top;
    g.clip_right = right;
    g.clip_bottom = bottom;
}
void get_draw_area(int* left, int* top, int* right, int* bottom) {
    if (left) *left = g.clip_left;
    if (top) *top = g.clip_top;
    if (right) *right = g.clip_right;
    if (bottom) *bottom = g.clip_bottom;
}
void set_draw_offset(int x, int y) {
    g.offset_x = x;
    g.offset_y = y;
}

}  // namespace
}  // namespace psxsw

// Entries are matched by position, so their order must follow gr_backend_ops. The null entries at
// the end cannot be called.
extern "C" const gr_backend_ops SW_BACKEND = {
    "software",
    psxsw::init,
    psxsw::set_scale,
    psxsw::scale,
    psxsw::set_texture_filter,
    psxsw::texture_filter,
    psxsw::set_semi_transparency,
    psxsw::set_mask_bits,
    psxsw::set_texture_window,
    psxsw::set_color_modulation,
    psxsw::set_precise_triangle,
    psxsw::set_perspective_triangle,
    psxsw::fill_rect,
    psxsw::copy_rect,
    psxsw::draw_flat_triangle,
    psxsw::draw_gouraud_triangle,
    psxsw::draw_textured_triangle,
    psxsw::draw_shaded_textured_triangle,
    psxsw::draw_flat_rect,
    psxsw::draw_textured_rect,
    psxsw::draw_textured_rect_scaled,
    psxsw::draw_line,
    psxsw::draw_shaded_line,
    psxsw::render_display,
    psxsw::render_display_hires,
    psxsw::vram_write,
    psxsw::vram_read,
    psxsw::vram_transfer_in,
    psxsw::vram_transfer_out,
    psxsw::set_draw_area,
    psxsw::get_draw_area,
    psxsw::set_draw_offset,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
