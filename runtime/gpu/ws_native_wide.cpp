// Native-wide rendering support: which framebuffer the renderer's wide
// surface belongs to while the game draws, and the tracker that notices a
// vertical split screen (both display halves drawn as drawing areas of their
// own), which the netplay local viewport needs. The list of known
// framebuffers is kept by the GP1(05h) handler (gpu.cpp); the margin clears
// by the fill and display-enable handlers.
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_native_wide.h"
#include "runtime/gpu/ws_state_cpp.h"

namespace {

constexpr u8 kAgeUnknown = 255;
// Both halves drawn within this many frames make a split screen.
constexpr u8 kSplitMaxAge = 8;
constexpr int kMinSplitWidth = 256;
constexpr int kMinSplitHeight = 128;
constexpr int kNarrowWidth = 288;  // below it the edge tolerance is fixed
constexpr int kNarrowTolerance = 8;

struct SplitTracker {
    // This frame.
    bool left_seen = false, right_seen = false;
    u16 frame_w = 0, frame_h = 0;  // display size last recorded, 0 none
    // Across frames.
    u8 left_age = kAgeUnknown, right_age = kAgeUnknown;
    u16 age_w = 0, age_h = 0;  // display size the ages belong to
};
SplitTracker s_split;

// The display, when it is one a split screen can be recognised on.
bool split_display(GpuDisplayInfo* d) {
    gpu_get_display_info(d);
    if (d->depth24 || d->disabled) return false;
    if (d->width < kMinSplitWidth || (d->width & 1) || d->height < kMinSplitHeight) return false;
    return d->x + d->width <= 1024 && d->y + d->height <= 512;
}

bool draw_area_overlaps(int x0, int x1, int y0, int y1) {
    using namespace psxgpu;
    return draw_area_right >= x0 && draw_area_left < x1 && draw_area_bottom >= y0 && draw_area_top < y1;
}

// The display's framebuffer, when the drawing area lies over the display.
bool display_target(int* base) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.depth24 || d.disabled || d.width <= 0 || d.height <= 0) return false;
    if (!draw_area_overlaps(d.x, d.x + d.width, d.y, d.y + d.height)) return false;
    *base = d.x;
    return true;
}

// A known framebuffer that the drawing area starts at (an off-screen buffer).
bool known_base_target(int* base) {
    for (int i = 0; i < psxgpu::ws_fb_n; i++)
        if (psxgpu::ws_fb_base[i] == psxgpu::draw_area_left) {
            *base = psxgpu::ws_fb_base[i];
            return true;
        }
    return false;
}

u8 older(u8 age) { return age < kAgeUnknown ? (u8)(age + 1) : kAgeUnknown; }

}  // namespace

extern "C" {

void ws_nw_sync_target(void) {
    if (ws_mode == 2 && !gpu_ws_present_native_43()) {
        gr_wide_configure(ws_nw_present_width(), ws_nw_configured_offset());
        int base = 0;
        if (ws_local_viewport_draw_target(&base) ||
            (!psxws::g_set.lv_enabled && (display_target(&base) || known_base_target(&base)))) {
            gr_wide_set_target(base);
            return;
        }
    }
    gr_wide_disable_target();
}

int ws_local_viewport_draw_target(int* x) {
    psxws::LocalHalf lh;
    if (!psxws::local_half(&lh) || lh.extra <= 1) return 0;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.height <= 0) return 0;
    if (!draw_area_overlaps(lh.base, lh.base + lh.half, d.y, d.y + d.height)) return 0;
    if (x) *x = lh.base;
    return 1;
}

void split_trace_note_draw_area(void) {
    using namespace psxgpu;
    GpuDisplayInfo d;
    if (!split_display(&d)) return;
    if (draw_area_left >= draw_area_right || draw_area_top >= draw_area_bottom) return;
    const int f = d.width < kNarrowWidth ? kNarrowTolerance : d.width / 32;
    if (s_split.frame_w != 0 && (s_split.frame_w != d.width || s_split.frame_h != d.height))
        s_split.left_seen = s_split.right_seen = false;
    s_split.frame_w = (u16)d.width;
    s_split.frame_h = (u16)d.height;
    const int mid = d.x + d.width / 2;
    const int l = draw_area_left, r = draw_area_right;
    if (l <= d.x + f && r >= mid - f - 1 && r <= mid + f - 1) s_split.left_seen = true;
    if (l >= mid - f && l <= mid + f && r >= d.x + d.width - f - 1) s_split.right_seen = true;
}

void ws_vblank_age_trackers(void) {
    SplitTracker& t = s_split;
    if (t.frame_w != 0 && (t.frame_w != t.age_w || t.frame_h != t.age_h)) {
        t.left_age = t.right_age = kAgeUnknown;
        t.age_w = t.frame_w;
        t.age_h = t.frame_h;
    }
    t.left_age = t.left_seen ? 0 : older(t.left_age);
    t.right_age = t.right_seen ? 0 : older(t.right_age);
    t.left_seen = t.right_seen = false;
    t.frame_w = t.frame_h = 0;
}

void ws_split_reset(void) { s_split = SplitTracker{}; }

int gpu_last_frame_vertical_split_screen(void) {
    return s_split.left_age <= kSplitMaxAge && s_split.right_age <= kSplitMaxAge;
}

void gpu_vertical_split_debug(int* active, int* left_age, int* right_age) {
    if (active) *active = gpu_last_frame_vertical_split_screen();
    if (left_age) *left_age = s_split.left_age;
    if (right_age) *right_age = s_split.right_age;
}

}  // extern "C"
