// Software present path, present helpers and the frame presentation dispatch.
#include "present/sw_present.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "diag/telemetry.h"
#include "present/frame_pacing.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/host_osd.h"
#include "present/host_present.h"
#include "present/present_netplay_hooks.h"
#include "present/present_shot.h"
#include "present/sdl_host.h"
#include "present/sw_scanlines.h"
#include "present/vk_renderer.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/mdec/mdec.h"
#include "state/rewind.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_diag.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_native_wide.h"

extern "C" {

int g_logical_w = 640;
int g_smooth_60fps = 0;
int g_video_fmv_filter = 0;
int g_ws_projection_mode = -1;
int g_ws_projection_num = 4;
int g_ws_projection_den = 3;
int g_netplay_local_viewport = 0;
u32 g_ws_anchor_addr = 0;
int g_ws_hud_sprt = 0;
int g_present_slow_count = 0;
int g_gl_fbo_present = 0;
u8 s_netplay_sw_gpu_locked = 0;
u8 s_netplay_gl_present = 0;
u8 s_netplay_sim_native_scale = 0;

int netplay_lock(void) { return s_netplay_sw_gpu_locked || s_netplay_gl_present || s_netplay_sim_native_scale; }

}  // extern "C"

namespace {

constexpr int kTexW = 640, kTexH = 576;
constexpr int kLogicalH = 480;
constexpr u32 kBlack = 0xFF000000u;
constexpr int kBlackPad = 2560;
constexpr u32 kBlendMaxPixels = 0x50000;
// A software present slower than this (ms) counts towards giving up vsync.
constexpr u64 kSlowPresentMs = 250;
constexpr int kSlowPresentsBeforeVsyncOff = 3;
constexpr int kD24BlackoutFrames = 2;

SDL_Renderer* renderer() { return static_cast<SDL_Renderer*>(sdl_renderer); }
SDL_Texture* texture() { return static_cast<SDL_Texture*>(sdl_texture); }

// ---- 60 FPS smoothing ----
struct Smooth60State {
    u32* prev = nullptr;
    size_t capacity = 0;
    u64 hash = 0;
    u32 width = 0, height = 0;
    u8 valid = 0, last_was_repeat = 0, logged = 0;
};
Smooth60State g_smooth_60_state;

bool smooth_store(const u32* p, size_t n) {
    Smooth60State& s = g_smooth_60_state;
    if (n > s.capacity) {
        u32* grown = static_cast<u32*>(std::realloc(s.prev, n * sizeof(u32)));
        if (!grown) return false;
        s.prev = grown;
        s.capacity = n;
    }
    std::memcpy(s.prev, p, n * sizeof(u32));
    return true;
}

u64 smooth_hash(const u32* p, size_t n, size_t stride) {
    u64 h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < n; i += stride) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    h ^= (u64)n;
    h *= 0x100000001B3ull;
    return h;
}

// ---- 24-bit cut-over ----
int s_d24_cutover_blank = 0;
u8 s_d24_saw_gap = 0;
u8 s_d24_prev_mdec = 0;

// ---- Present ring ----
psx::DiagRing<PresentRecord, PRESENT_RING_CAPACITY> s_pres_ring;

// ---- Dispatch state ----
u8 s_disabled_frame_presented = 0;
u8 s_force_present_after_load = 0;
PsxRect s_sw_hold_src{}, s_sw_hold_dst{};
int s_sw_hold_lines = 0;
u8 s_sw_hold_valid = 0;
u32 s_black_pad[kBlackPad];
bool s_black_pad_ready = false;
int s_sw_scale_nearest = -1;
u32* s_prev_buf = nullptr;
u32 s_prev_px = 0;
int s_frame_blend = -1;

// ---- Netplay ----
// The session's hooks are asked only while netplay is armed; the locks are
// the netplay front's flags (netplay_lock).

void note_netplay_present() {
    if (g_psx_netplay_armed) g_psx_present_netplay_hooks->present_noted();
}

int netplay_local_view_slot() { return g_psx_netplay_armed ? g_psx_present_netplay_hooks->local_view_slot() : -1; }

// Keeps only the local player's half of a split-screen picture; the half is
// shown as it is, without pillarbox.
void crop_to_netplay_local_view(u32* pixels, PresentStaged* st) {
    if (!g_psx_netplay_armed) return;
    i32 width = st->width;
    if (!g_psx_present_netplay_hooks->crop_to_local_view(pixels, &width, st->height)) return;
    st->width = width;
    st->pillarbox = 0;
}

// The texture scale t: 1 under a netplay lock, else the video scale, for a
// texture still to be made. A texture that exists keeps the scale it was
// made at, which is 1 when it was made under the lock. One made at 2x
// before the lock came (the software GPU forced for netplay on a session
// that presented at 2x) stays 2x: the renderer's logical size was set up
// with it, and t = 1 would draw the picture into a quarter of the view.
int texture_scale() {
    if (g_sdl_present_scale > 0) return g_sdl_present_scale;
    return netplay_lock() ? 1 : std::clamp(g_video_scale, 1, 4);
}

// The scale a picture is staged at (at most cap): 1 under a netplay lock
// unless the dual raster may show it scaled, for a 24-bit display and below
// scale 2; else the video scale.
int staging_scale(int depth24, int cap) {
    if (netplay_lock() && !g_psx_present_netplay_hooks->dual_quality()) return 1;
    return (depth24 || g_video_scale < 2) ? 1 : std::min(g_video_scale, cap);
}

// A pending screenshot: the whole render target as it is about to be shown.
void take_screenshot(SDL_Renderer* r) {
    char path[PRESENT_SHOT_PATH_MAX];
    if (!present_shot_take(path, sizeof path)) return;
    int w = 0, h = 0;
    u8* rgb = sdlh_render_read_rgb24(r, &w, &h);
    present_shot_save(path, rgb, w, h, w * 3, 0);
    std::free(rgb);
}

// A wide render that failed: the frame is shown as a normal one, and its
// present record says so.
void mark_wide_fallback(PresentRecord* rec, int source_width) {
    if (!rec) return;
    rec->kind = 3;
    rec->fallback = 1;
    rec->presented_width = (u16)std::clamp(source_width, 0, 0xFFFF);
}

// The last software present drawn again (black without one), with the OSD.
void draw_held_frame(SDL_Renderer* r) {
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    if (sdl_texture && s_sw_hold_valid) {
        psx_sdl_render_copy(r, sdl_texture, &s_sw_hold_src, &s_sw_hold_dst);
        sw_scanlines_draw(r, &s_sw_hold_dst, s_sw_hold_lines);
    }
    host_osd_draw_sdl(r);
}

void present_black_with_osd() {
    SDL_Renderer* r = renderer();
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    host_osd_draw_sdl(r);
    take_screenshot(r);
    latency_ring_mark(LATENCY_MARK_SWAP_BEGIN);
    SDL_RenderPresent(r);
    latency_ring_mark(LATENCY_MARK_SWAP_END);
}

// What part of the display a frame shows: a netplay split screen shows the
// local player's half (slot 0 or 1; -1 without a split screen), itself
// rendered natively wide when the widescreen engine has a local view.
struct FrameView {
    int slot;
    bool wide;        // rendered natively wide
    int presented_w;  // columns shown
    int base_x;       // first VRAM column of a wide render
};

FrameView frame_view(const GpuDisplayInfo& info, int native43) {
    FrameView v{netplay_local_view_slot(), false, info.width, info.x};
    const bool split = v.slot >= 0;
    const bool wide_backend = ws_native_wide_active() && gr_wide_supported();
    const int local_w = split ? gpu_ws_netplay_local_viewport_width() : 0;
    const bool local_wide = split && !g_ws_engaged && wide_backend && local_w > 0;
    if (native43 || !wide_backend || (split && !local_wide)) return v;
    v.wide = true;
    if (local_wide) {
        v.presented_w = local_w;
        v.base_x = gpu_ws_netplay_local_viewport_base_x();
    } else {
        v.presented_w = info.width + ws_nw_extra();
    }
    return v;
}

// OpenGL shows a 15-bit display straight from its own copy of VRAM; a wide
// frame whose surface is missing goes on to the CPU path (0).
bool present_from_vram(const GpuDisplayInfo& info, const FrameView& view, int native43) {
    if (!g_gl_active || g_gl_fbo_present || info.depth24) return false;
    if (view.wide) return gl_renderer_present_wide_fbo(info.x, info.y, info.height, g_video_aa) != 0;
    gl_renderer_present_vram(info.x, info.y, view.presented_w, info.height, g_video_aa,
                             native43 || (g_ws_native_wide && !g_ws_engaged));
    return true;
}

// The Vulkan presenter; 0 when it showed nothing.
bool present_vulkan(const GpuDisplayInfo& info, const FrameView& view, int lines, int native43) {
    if (info.depth24) {
        if (!sdl_pixel_buf) return false;
        depth24_stage_scanout(&info, sdl_pixel_buf, (u32)std::clamp(info.width, 0, kTexW));
        vk_renderer_present_cpu(sdl_pixel_buf, info.width, lines, 0, native43);
        return true;
    }
    if (view.wide && vk_renderer_present_wide(info.x, info.y, info.height, g_video_aa)) return true;
    return vk_renderer_present_vram(info.x, info.y, view.presented_w, info.height, g_video_aa,
                                    native43 || (g_ws_native_wide && !g_ws_engaged)) != 0;
}

// PSX_FRAME_BLEND: each pixel of the staged frame (n pixels) becomes the
// average of itself and the previous frame's; the first frame of a new size
// is shown as it is.
void frame_blend(u32* buf, u32 n) {
    if (s_frame_blend < 0) s_frame_blend = psx_env_on(ENV_PSX_FRAME_BLEND);
    if (!s_frame_blend || n > kBlendMaxPixels) return;
    if (!s_prev_buf) s_prev_buf = static_cast<u32*>(std::malloc(kBlendMaxPixels * sizeof(u32)));
    if (!s_prev_buf) return;
    if (n != s_prev_px) {
        std::memcpy(s_prev_buf, buf, (size_t)n * 4);
        s_prev_px = n;
        return;
    }
    for (u32 i = 0; i < n; i++) {
        const u32 now = buf[i];
        buf[i] = ((now >> 1) & 0x7F7F7Fu) + ((s_prev_buf[i] >> 1) & 0x7F7F7Fu) + kBlack;
        s_prev_buf[i] = now;
    }
}

// Uploads the staged frame into the texture with a black guard row below it.
void upload_staged(SDL_Texture* tex, const PresentStaged& st, int t) {
    if (st.width <= 0 || st.height <= 0) return;
    const SDL_Rect up{0, 0, st.width, st.height};
    SDL_UpdateTexture(tex, &up, sdl_pixel_buf, st.width * 4);
    if (st.height >= t * kTexH) return;
    if (!s_black_pad_ready) {
        std::fill(s_black_pad, s_black_pad + kBlackPad, kBlack);
        s_black_pad_ready = true;
    }
    const SDL_Rect pad{0, st.height, std::min(st.width, kBlackPad), 1};
    SDL_UpdateTexture(tex, &pad, s_black_pad, kBlackPad * 4);
}

// The software presenter: the staged frame through the SDL renderer, kept
// as the held frame; vsync is given up after repeated slow presents.
void present_software(const PresentStaged& st, int depth24) {
    SDL_Renderer* r = renderer();
    SDL_Texture* tex = texture();
    const int t = texture_scale();
    upload_staged(tex, st, t);
    PsxRect src{0, 0, st.width, st.height}, dst;
    present_dest_rect(&st, t, g_logical_w, &dst);

    const int nearest = (!g_video_aa || depth24) ? 1 : 0;
    if (nearest != s_sw_scale_nearest) {
        sdlh_set_texture_scale_linear(tex, !nearest);
        s_sw_scale_nearest = nearest;
    }

    const u64 f = host_clock_frequency();
    const u64 t0 = host_clock_counter();
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    psx_sdl_render_copy(r, tex, &src, &dst);
    sw_scanlines_draw(r, &dst, st.lines);
    host_osd_draw_sdl(r);
    take_screenshot(r);
    s_sw_hold_src = src;
    s_sw_hold_dst = dst;
    s_sw_hold_lines = st.lines;
    s_sw_hold_valid = 1;
    latency_ring_mark(LATENCY_MARK_SWAP_BEGIN);
    SDL_RenderPresent(r);
    latency_ring_mark(LATENCY_MARK_SWAP_END);
    const u64 t1 = host_clock_counter();
    note_netplay_present();

    if (f != 0 && !g_present_vsync_disabled && (t1 - t0) * 1000 / f > kSlowPresentMs) {
        if (++g_present_slow_count >= kSlowPresentsBeforeVsyncOff && sdlh_set_render_vsync(r, 0))
            g_present_vsync_disabled = 1;
    }
}

}  // namespace

extern "C" {

int ensure_sw_sdl_present(void) {
    if (!sdl_window) return -1;
    SDL_Window* win = static_cast<SDL_Window*>(sdl_window);
    if (!sdl_renderer) {
        const int interval = present_effective_swap_interval();
        SDL_Renderer* r = SDL_CreateRenderer(win, -1, 0);
        if (r && interval != 0) sdlh_set_render_vsync(r, 1);
        if (!r) r = SDL_CreateRenderer(win, -1, 0);
        if (!r) {
            std::fprintf(stderr, "quorvane: netplay SW present: SDL_CreateRenderer failed: %s\n", SDL_GetError());
            return -1;
        }
        sdl_renderer = r;
        const int h = kLogicalH * (netplay_lock() ? 1 : g_video_scale);
        int w = g_video_aspect_den > 0 ? g_video_aspect_num * h / g_video_aspect_den : 0;
        if (w <= 0) w = 640;
        sdlh_set_render_logical_presentation(r, w, h);
        g_logical_w = w;
    }
    const int t = texture_scale();
    if (!sdl_texture) {
        SDL_Texture* tex = SDL_CreateTexture(renderer(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             kTexW * t, kTexH * t);
        if (!tex) {
            std::fprintf(stderr, "quorvane: netplay SW present: SDL_CreateTexture failed: %s\n", SDL_GetError());
            return -1;
        }
        sdlh_set_texture_scale_linear(tex, g_video_aa);
        s_sw_scale_nearest = g_video_aa ? 0 : 1;
        sdl_texture = tex;
        g_sdl_present_scale = t;
    }
    if (!sdl_pixel_buf) {
        sdl_pixel_buf = static_cast<u32*>(std::calloc((size_t)t * t * kTexW * kTexH, sizeof(u32)));
        if (!sdl_pixel_buf) {
            std::fprintf(stderr, "quorvane: netplay SW present: staging alloc failed\n");
            return -1;
        }
    }
    return 0;
}

void psx_sdl_render_copy(void* r, void* t, const PsxRect* src, const PsxRect* dst) {
    SDL_FRect s, d;
    if (src) s = SDL_FRect{(float)src->x, (float)src->y, (float)src->w, (float)src->h};
    if (dst) d = SDL_FRect{(float)dst->x, (float)dst->y, (float)dst->w, (float)dst->h};
    sdlh_render_texture(static_cast<SDL_Renderer*>(r), static_cast<SDL_Texture*>(t), src ? &s : nullptr,
                        dst ? &d : nullptr);
}

void smooth_60_reset(void) {
    Smooth60State& s = g_smooth_60_state;
    s.hash = 0;
    s.width = s.height = 0;
    s.valid = 0;
    s.last_was_repeat = 0;
}

void smooth_60_present(u32* p, u32 w, u32 h, int eligible) {
    Smooth60State& s = g_smooth_60_state;
    if (!eligible || !p || g_smooth_60fps == 0) {
        if (s.valid) smooth_60_reset();
        return;
    }
    const size_t n = (size_t)w * h;
    if (n == 0) {
        smooth_60_reset();
        return;
    }
    const size_t stride = std::max<size_t>(n / 4096, 1);
    const u64 hash = smooth_hash(p, n, stride);
    if (!s.valid || s.width != w || s.height != h) {
        if (!smooth_store(p, n)) {
            smooth_60_reset();
            return;
        }
        s.hash = hash;
        s.width = w;
        s.height = h;
        s.valid = 1;
        s.last_was_repeat = 0;
        return;
    }
    if (hash == s.hash && std::memcmp(p, s.prev, n * sizeof(u32)) == 0) {
        s.last_was_repeat = 1;
        return;
    }
    if (!s.last_was_repeat) {
        s.hash = hash;
        smooth_store(p, n);
        return;
    }
    size_t samples = 0, over = 0;
    u64 total = 0;
    for (size_t i = 0; i < n; i += stride) {
        const u32 a = p[i], b = s.prev[i];
        const int d = std::abs((int)((a >> 16) & 0xFF) - (int)((b >> 16) & 0xFF)) +
                      std::abs((int)((a >> 8) & 0xFF) - (int)((b >> 8) & 0xFF)) +
                      std::abs((int)(a & 0xFF) - (int)(b & 0xFF));
        samples++;
        total += (u64)d;
        if (d > 320) over++;
    }
    s.last_was_repeat = 0;
    s.hash = hash;
    if (over * 4 > samples * 3 && total > 360 * (u64)samples) {
        smooth_store(p, n);
        return;
    }
    if (!s.logged) {
        std::printf("quorvane: 60 FPS smoothing active (guest timing preserved)\n");
        s.logged = 1;
    }
    for (size_t i = 0; i < n; i++) {
        const u32 now = p[i], old = s.prev[i];
        s.prev[i] = now;
        p[i] = (((now >> 1) & 0x7F7F7Fu) + ((old >> 1) & 0x7F7F7Fu)) | 0xFF000000u;
    }
}

void depth24_cutover_tick(int depth24) {
    if (!depth24) {
        s_d24_prev_mdec = 0;
        s_d24_cutover_blank = 0;
        s_d24_saw_gap = 1;
        return;
    }
    const u8 busy = mdec_recently_active(3) ? 1 : 0;
    if (!mdec_recently_active(30)) s_d24_saw_gap = 1;
    if (busy && !s_d24_prev_mdec && s_d24_saw_gap) {
        s_d24_cutover_blank = kD24BlackoutFrames;
        s_d24_saw_gap = 0;
    }
    s_d24_prev_mdec = busy;
}

void depth24_cutover_reset(int depth24_now) {
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = 0;
    s_d24_prev_mdec = depth24_now ? 1 : 0;
}

int depth24_cutover_blank_left(void) { return s_d24_cutover_blank; }

void depth24_stage_scanout(const GpuDisplayInfo* info, u32* p, u32 width) {
    if (!p || width == 0 || info->frame_height <= 0) return;
    const u32 fh = (u32)info->frame_height;
    std::fill(p, p + (size_t)width * fh, kBlack);
    if (info->top_blank < 0 || (u32)info->top_blank >= fh) return;
    const u32 top = (u32)info->top_blank;
    const u32 n = std::min((u32)std::max(info->height, 0), fh - top);
    for (u32 j = 0; j < n; j++)
        gpu_depth24_present_row(info, (u32)info->first_line + j, p + (size_t)(top + j) * width, width);
    if (width < 8) return;
    if (s_d24_cutover_blank > 0) {
        s_d24_cutover_blank--;
        std::fill(p + (size_t)top * width, p + (size_t)(top + n) * width, kBlack);
        return;
    }
    const u32 limit = gpu_depth24_rgb_limit((u32)info->x, width);
    const u32 s = (limit > 0 && limit < width) ? std::min(limit, width - 8) : width - 8;
    for (u32 j = 0; j < n; j++) {
        u32* row = p + (size_t)(top + j) * width;
        std::fill(row + s, row + width, kBlack);
    }
}

PresentRecord* present_ring_commit(u8 kind, u32 w, u32 lines, u32 pw) {
    PresentRecord* r = s_pres_ring.record().entry;
    if (!r) return nullptr;
    *r = PresentRecord{};
    r->frame = (u32)s_frame_count;
    r->source_width = (u16)std::min<u32>(w, 0xFFFF);
    r->source_lines = (u16)std::min<u32>(lines, 0xFFFF);
    r->presented_width = (u16)std::min<u32>(pw, 0xFFFF);
    r->kind = kind;
    GpuWsDebugInfo ws;
    gpu_ws_get_debug(&ws);
    r->nw_extra = (u16)std::clamp(ws.nw_extra, 0, 0xFFFF);
    r->game_mode = (u8)ws.game_mode;
    r->native43 = (u8)ws.present_native_43;
    const i64 since_tag = (i64)ws.cur_frame - (i64)ws.last_tag_frame;
    r->frames_since_tag = since_tag >= INT32_MIN && since_tag <= INT32_MAX ? (i32)since_tag : 0x7FFFFFFF;
    r->prev_gte_vertices = (u16)std::clamp(ws.gte_verts, 0, 0xFFFF);
    r->ws_ovh_prev = (u16)std::clamp(ws.ovh_prims, 0, 0xFFFF);
    return r;
}

u64 present_ring_total(void) { return s_pres_ring.total(); }

int present_ring_get(u64 n, PresentRecord* out) {
    const PresentRecord* r = s_pres_ring.at(n);
    if (!r) return 0;
    if (out) *out = *r;
    return 1;
}

void rewind_pause_present(void) {
    psx_rewind_present_tick(SDL_GetTicks());  // the browser strip slides while the game is held
    if (g_gl_active) {
        gl_renderer_set_interpolation_suspended(1);
        gl_renderer_present_hold_last();
        return;
    }
    if (g_vk_active) {
        vk_renderer_present_blank();
        return;
    }
    SDL_Renderer* r = renderer();
    if (!r) return;
    draw_held_frame(r);
    take_screenshot(r);
    latency_ring_mark(LATENCY_MARK_SWAP_BEGIN);
    SDL_RenderPresent(r);
    latency_ring_mark(LATENCY_MARK_SWAP_END);
}

int sw_present_hold_last(void) {
    SDL_Renderer* r = renderer();
    if (!r || !sdl_texture || !s_sw_hold_valid) return 0;
    draw_held_frame(r);
    SDL_RenderPresent(r);
    return 1;
}

void refresh_widescreen_projection(void) {
    if (g_ws_engaged) return;
    int num = g_video_aspect_num, den = g_video_aspect_den;
    int mode;
    if ((long long)num * 3 == (long long)den * 4) {
        mode = 0;
    } else {
        // A game configured for a local split-screen view renders natively
        // wide exactly while netplay shows its vertical split screen (each
        // player's half widened); any other game as the setting says.
        const bool local_view = g_netplay_local_viewport == 1;
        const bool split =
            local_view && psx_netplay_active_if_armed() && gpu_last_frame_vertical_split_screen();
        mode = (local_view ? split : g_ws_native_wide != 0) ? 2 : 1;
    }
    if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den) return;
    g_ws_projection_mode = mode;
    g_ws_projection_num = num;
    g_ws_projection_den = den;
    if (mode == 1)
        gte_set_display_aspect(num, den);
    else
        gte_set_display_aspect(4, 3);
    gpu_ws_configure(num, den, g_ws_anchor_addr, g_ws_hud_sprt, mode);
}

int psx_ws_get_native_wide(void) { return g_ws_native_wide; }

void psx_ws_set_native_wide(int on) {
    g_ws_native_wide = on ? 1 : 0;
    g_ws_projection_mode = -1;  // the projection is worked out again
    refresh_widescreen_projection();
}

void present_stage_display(const GpuDisplayInfo* info, int native43, u32* buf, PresentStaged* out) {
    const int width = std::clamp(info->width, 0, kTexW);
    const int lines = (info->depth24 && info->frame_height) ? info->frame_height : info->height;
    const int cap = g_sdl_present_scale > 0 ? g_sdl_present_scale : 4;
    int s = staging_scale(info->depth24, cap);
    bool staged = false;
    // The backend renders at its own scale: only a matching one fits the
    // buffer, and a smaller count than asked for means it wrote the 1x picture.
    // Under a netplay lock s is 1, unless the dual raster may show OpenGL's
    // scaled picture: the backend renders that one here (staged pixel by
    // pixel it would be a 1x picture taken for an s-times larger one).
    if (s >= 2 && gr_scale() == s)
        staged = gr_render_display_hires(buf, width * s * 4, info->x, info->y, width, info->height) ==
                 width * s * info->height * s;
    if (!staged) s = 1;
    if (!staged) {
        if (info->depth24) {
            depth24_stage_scanout(info, buf, (u32)width);
        } else {
            const int h = std::min(info->height, kTexH);
            for (int row = 0; row < h; row++)
                for (int col = 0; col < width; col++)
                    buf[(size_t)row * width + col] = gpu_display_pixel_argb(info, col, row);
        }
    }
    out->width = width * s;
    out->height = std::min(lines, kTexH) * s;
    out->lines = lines;
    out->scale = s;
    out->pillarbox = (info->depth24 || native43 || (g_ws_native_wide && !g_ws_engaged)) ? 1 : 0;
}

void present_dest_rect(const PresentStaged* st, int t, int logical_w, PsxRect* out) {
    const int W = st->pillarbox ? t * 640 : logical_w;
    out->x = (logical_w - W) / 2;
    out->y = 0;
    out->w = W;
    out->h = t * kLogicalH;
    if (st->pillarbox && st->lines >= 1 && st->lines <= 239) {
        out->h = std::max(1, st->lines * t * kLogicalH / 240);
        out->y = (t * kLogicalH - out->h) / 2;
    }
}

int present_stage_wide(const GpuDisplayInfo* info, int base_x, int presented_w, u32* buf, PresentStaged* out) {
    const int g = gr_scale();
    const int lines = std::min(info->height, kTexH);
    // The staging buffer and the texture hold 640 x 576 pixels per scale step.
    const int cap = g_sdl_present_scale > 0 ? g_sdl_present_scale : 1;
    if (presented_w <= 0 || lines <= 0 || g < 1 || presented_w * g > kTexW * cap || g > cap) return 0;
    const int n = gr_render_wide_display(buf, presented_w * g * 4, base_x, info->y, lines);
    if (n != presented_w * g * lines * g) return 0;
    out->width = presented_w * g;
    out->height = lines * g;
    out->lines = info->height;
    out->scale = g;
    out->pillarbox = 0;
    return 1;
}

void host_present_after_state_load(void) {
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 1;
    smooth_60_reset();
    depth24_cutover_reset(gpu_display_is_depth24());
}

void host_present_after_snap_load(int media) {
    s_d24_cutover_blank = 0;
    if (!media) return;
    s_d24_saw_gap = 0;
    s_d24_prev_mdec = (gpu_display_is_depth24() || mdec_recently_active(8)) ? 1 : 0;
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 1;
}

void present_frame_blend_reset_cache(void) {
    s_frame_blend = -1;
    s_prev_px = 0;
}

void sdl_present_frame(void) {
    if (s_force_present_after_load && g_gl_active) gl_renderer_flush_cpu_uploads();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    depth24_cutover_tick(info.depth24);

    if (info.disabled || info.width == 0 || info.height == 0) {
        smooth_60_reset();
        present_ring_commit(0, (u32)std::max(info.width, 0), (u32)std::max(info.height, 0), 0);
        if (s_disabled_frame_presented && !s_force_present_after_load) return;
        s_disabled_frame_presented = 1;
        s_force_present_after_load = 0;
        if (g_gl_active) {
            gl_renderer_present_blank();
            return;
        }
        if (g_vk_active) {
            vk_renderer_present_blank();
            return;
        }
        if (!sdl_renderer && ensure_sw_sdl_present() != 0) return;
        present_black_with_osd();
        return;
    }

    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    const int lines = (info.depth24 && info.frame_height) ? info.frame_height : info.height;
    const int native43 = (info.depth24 || g_ws_engaged || gpu_ws_present_native_43()) ? 1 : 0;
    // Blending stands aside for 4:3 frames and while a movie plays.
    if (g_gl_active) gl_renderer_set_interpolation_suspended(native43 || mdec_recently_active(2));
    const FrameView view = frame_view(info, native43);
    PresentRecord* rec =
        present_ring_commit(native43 ? 1 : view.wide ? 2 : 3, (u32)info.width, (u32)lines, (u32)view.presented_w);
    const bool split = view.slot >= 0;

    if (!split && present_from_vram(info, view, native43)) {
        note_netplay_present();
        return;
    }
    if (g_gl_active && !info.depth24) gl_renderer_sync_cpu();
    if (!split && g_vk_active) {
        if (present_vulkan(info, view, lines, native43)) note_netplay_present();
        return;
    }
    if (!g_gl_active && ensure_sw_sdl_present() != 0) return;
    if (!sdl_pixel_buf) return;

    PresentStaged st;
    const bool staged_wide = view.wide && present_stage_wide(&info, view.base_x, view.presented_w, sdl_pixel_buf, &st);
    if (!staged_wide) {
        if (view.wide) mark_wide_fallback(rec, info.width);
        present_stage_display(&info, native43, sdl_pixel_buf, &st);
        crop_to_netplay_local_view(sdl_pixel_buf, &st);
    }
    const bool cpu_presenter = !g_gl_active && !g_vk_active;
    smooth_60_present(sdl_pixel_buf, (u32)st.width, (u32)st.height, cpu_presenter && !info.depth24 && !native43);
    if (cpu_presenter && !staged_wide && !info.depth24 && st.scale == 1 && g_smooth_60fps == 0)
        frame_blend(sdl_pixel_buf, (u32)st.width * (u32)st.height);

    if (g_gl_active) {
        gl_renderer_set_fmv_filter(g_video_fmv_filter);
        gl_renderer_present(sdl_pixel_buf, st.width, st.height, g_video_aa, st.pillarbox, 0);
        note_netplay_present();
        return;
    }
    present_software(st, info.depth24);
}

void host_present_dispatch_reset(void) {
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    s_sw_hold_valid = 0;
    s_sw_hold_src = s_sw_hold_dst = PsxRect{};
    s_prev_px = 0;
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = 0;
    s_d24_prev_mdec = 0;
    smooth_60_reset();
}

}  // extern "C"
