// Software renderer: the wide surfaces of native-wide rendering. Each
// surface extends one framebuffer (keyed by its VRAM x) by a margin on both
// sides, at the internal scale; drawing reaches the current one.
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/sw_raster_cpp.h"

namespace psxsw {

// Keeps up to four 16-bit pixel buffers, looked up by an integer key, and draws into, clears or
// converts them. sw_wide_configure has to set a positive width first, since wide_surf_for returns
// null until then. sw_wide_set_target then makes one buffer current for wide_map and
// sw_wide_emit_tile, while the clear and read calls find theirs by key. Buffer sizes are not
// stored but worked out from g_scale and g_wide_w at each use, so both must keep their values from
// allocation until wide_free_all has run.
constexpr int kWideSlots = 4;

int g_wide_w = 0, g_wide_off = 0;
u16* g_wide_surf[kWideSlots] = {nullptr, nullptr, nullptr, nullptr};
// A key counts only while its slot holds a buffer, because the lookup tests the pointer first; the
// zeros here match nothing.
int g_wide_base[kWideSlots] = {0, 0, 0, 0};
u16* g_wide_cur = nullptr;
int g_wide_cur_base = 0;

void wide_free_all() {
    for (int i = 0; i < kWideSlots; i++) {
        std::free(g_wide_surf[i]);
        g_wide_surf[i] = nullptr;
        g_wide_base[i] = -1;
    }
    // This pointer aliases one of the slots just freed, so it must not outlive them.
    g_wide_cur = nullptr;
}

namespace {

inline size_t surface_pixels() { return (size_t)g_scale * (size_t)g_wide_w * (size_t)g_scale * 512u; }

// The surface of a key; allocates one in the first empty slot when asked.
u16* wide_surf_for(int key, bool create) {
    if (g_wide_w <= 0) return nullptr;
    for (int i = 0; i < kWideSlots; i++)
        if (g_wide_surf[i] && g_wide_base[i] == key) return g_wide_surf[i];
    if (!create) return nullptr;
    // No slot is evicted: with four keys held, a fifth gets null until wide_free_all runs.
    for (int i = 0; i < kWideSlots; i++) {
        if (g_wide_surf[i]) continue;
        u16* p = static_cast<u16*>(std::calloc(surface_pixels(), sizeof(u16)));
        if (!p) return nullptr;
        g_wide_surf[i] = p;
        g_wide_base[i] = key;
        return p;
    }
    return nullptr;
}

void fill_rows(u16* surf, int y, int h, int x0, int x1, u16 colour) {
    const int s = g_scale, sw = s * g_wide_w;
    // y and h are native rows, while x0 and x1 are surface pixels. At scale 2, y = -2 and h = 10
    // fill rows 0 to 15.
    const i64 r0 = imax(s * y, 0);
    const i64 r1 = std::min<i64>((i64)s * ((i64)y + h), (i64)s * 512);
    for (i64 r = r0; r < r1; r++) {
        u16* row = surf + (size_t)r * (size_t)sw;
        for (int i = x0; i < x1; i++) row[i] = colour;
    }
}

}  // namespace

bool wide_map(WideMap* m, bool stretchable) {
    if (!g_wide_cur || g_wide_w <= 0) return false;
    const int s = g_scale, w = g_wide_w;
    m->t = SwRasterTarget{g_wide_cur, s * w, s * 512, s, 0, 0, 0, 0, false};
    target_clip(&m->t, 0, s * g_clip_y1, s * w - 1, s * g_clip_y2 + s - 1);
    m->s = s;
    // Key 320 with margin 54 gives -266, so native x 320 lands on column 54 times the scale, just
    // past the left margin.
    m->d = g_wide_off - g_wide_cur_base;
    m->inner = w - 2 * g_wide_off;
    m->stretch = false;
    m->c = m->k = 0.0f;
    if (stretchable && g_ws_bd_stretch_on && w > 0 && psx_ws_prim_in_backdrop() != 0 && m->inner > 0) {
        m->stretch = true;
        m->c = (float)m->inner * 0.5f + (float)g_wide_cur_base;
        // Without a set percentage the inner width is spread over the whole surface. Width 428,
        // margin 54 and key 320 give 428 / 320 = 1.3375 about centre 480, so x 320 moves to 266,
        // which is column 0.
        m->k = g_ws_bd_stretch_pct <= 0 ? (float)w / (float)m->inner : (float)g_ws_bd_stretch_pct / 100.0f;
    }
    return true;
}

int wide_stretch_x(const WideMap& m, int x) {
    const float v = ((float)x - m.c) * m.k + m.c;
    return v >= 0.0f ? ftoi(v + 0.5f) : ftoi(v - 0.5f);
}

void sw_wide_configure(int wide_width, int margin) {
    if (wide_width <= 0) {
        wide_free_all();
        g_wide_w = 0;
        g_wide_off = 0;
        return;
    }
    // The margin does not enter the buffer size, so surfaces and their pixels survive a change of
    // margin alone.
    if (wide_width == g_wide_w) {
        g_wide_off = margin;
        return;
    }
    wide_free_all();
    g_wide_w = wide_width;
    g_wide_off = margin;
}

void* sw_wide_set_target(int key) {
    g_wide_cur_base = key;
    g_wide_cur = wide_surf_for(key, true);
    return g_wide_cur;
}

void sw_wide_disable_target() { g_wide_cur = nullptr; }

void sw_wide_clear(int key, int y, int h, u16 colour) {
    u16* surf = wide_surf_for(key, true);
    if (!surf) return;
    fill_rows(surf, y, h, 0, g_scale * g_wide_w, colour);
}

void sw_wide_clear_margins(int key, int y, int h, u16 colour, int flags) {
    u16* surf = wide_surf_for(key, true);
    if (!surf) return;
    const int sw = g_scale * g_wide_w, m = g_scale * g_wide_off;
    if (m <= 0 || 2 * m >= sw) return;
    if (flags & 1) fill_rows(surf, y, h, 0, m, colour);
    if (flags & 2) fill_rows(surf, y, h, sw - m, sw, colour);
}

int sw_render_wide_display(u32* out, int pitch, int key, int y, int h) {
    u16* surf = wide_surf_for(key, false);
    if (!surf || !out || h <= 0) return 0;
    const int s = g_scale, sw = s * g_wide_w, sh = s * 512;
    for (int j = 0; j < s * h; j++) {
        // Rows above or below the surface repeat its first or last row.
        const int src = imin(imax(s * y + j, 0), sh - 1);
        u32* row = reinterpret_cast<u32*>(reinterpret_cast<u8*>(out) + (ptrdiff_t)j * pitch);
        convert_row(row, surf + (size_t)src * (size_t)sw, sw);
    }
    return sw * s * h;
}

int sw_wide_dump_full(u32* out, int capacity, int* w, int* h, int key) {
    u16* surf = wide_surf_for(key, false);
    if (!surf || !out) return 0;
    const int sw = g_scale * g_wide_w, sh = g_scale * 512;
    const i64 n = (i64)sw * sh;
    if (capacity < n) return 0;
    convert_row(out, surf, (int)n);
    if (w) *w = sw;
    if (h) *h = sh;
    return (int)n;
}

int sw_wide_width() { return g_wide_w; }

void sw_wide_emit_tile(int band_top, int x, int y, int u, int v, int clut_x, int clut_y, int texpage, u32 colour,
                       int blend_on, int blend_mode, int raw) {
    if (!g_wide_cur || !g_vram || g_wide_w <= 0) return;
    g_mod_r = (u8)((colour >> 3) & 31);
    g_mod_g = (u8)((colour >> 11) & 31);
    g_mod_b = (u8)((colour >> 19) & 31);
    g_raw_texture = raw;
    g_semi_trans_enabled = blend_on;
    g_semi_trans_mode = blend_mode & 3;
    const int s = g_scale;
    SwRasterTarget t{g_wide_cur, s * g_wide_w, s * 512, s, 0, 0, 0, 0, false};
    // The clip is a 240-row band, not the current drawing clip: band_top 256 at scale 2 accepts
    // rows 512 to 991.
    target_clip(&t, 0, s * band_top, s * g_wide_w - 1, s * (band_top + 240) - 1);
    if (g_texture_filter) rect_uv_limits(u, u + 16, v, v + 16);
    tex_rect_target(t, s * (x + g_wide_off - g_wide_cur_base), s * y, 16 * s, 16 * s, u, v,
                    tex_source(texpage, clut_x, clut_y));
}

}  // namespace psxsw
