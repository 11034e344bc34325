// Primitive transforms and HUD anchoring: what the GP0 executor asks of the
// widescreen engine before it adds the drawing offset, clips and draws. In
// anamorphic mode HUD and 2D elements are squashed about a pivot (a tagged
// anchor, a HUD-prepass item or the screen third they sit in) so that the
// presenter's stretch restores their shape; in native-wide mode full-screen
// rectangles and backdrops are widened and corner HUD moved outward. Also
// the HUD sprite tags and the per-primitive bookkeeping from which gameplay
// and plain-4:3 frames are decided.
#include <algorithm>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_census_cpp.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_linked_list.h"
#include "runtime/gpu/ws_state_cpp.h"

namespace psxws {

namespace {

// Sprite tags: 4096 slots, a key probes 8 slots from its home and lives
// while its age is at most 2 frames.
constexpr int kTagSlots = 4096;
constexpr int kTagProbe = 8;
constexpr u32 kTagLive = 2;
constexpr u32 kPacketMask = 0x1FFFFCu;
constexpr u32 kRegA0 = 4;

struct Tag {
    u32 key;
    u32 stamp;
    i32 value;
};
Tag s_tags[kTagSlots];

// Primitives this far beyond the 4:3 screen's sides count as overhang; four
// in one frame, two frames running, make the picture wider than 4:3.
constexpr int kOverhangSlack = 24;
constexpr int kOverhangEvents = 4;
// A backdrop quad reaches within this many pixels of the screen's sides and
// every vertex lies this close to a corner of its box.
constexpr int kBackdropEdge = 24;
constexpr int kBackdropMinHeight = 64;

inline u32 home_slot(u32 key) { return (key >> 2) & (kTagSlots - 1); }
inline u32 probe_slot(u32 home, int i) { return (home + (u32)i) & (kTagSlots - 1); }

// The live tag of key, if any.
const Tag* tag_find(u32 key) {
    if (key == 0) return nullptr;  // empty slots hold key 0
    const u32 now = frame_now(), home = home_slot(key);
    for (int i = 0; i < kTagProbe; i++) {
        const Tag& t = s_tags[probe_slot(home, i)];
        if (t.key == key && now - t.stamp <= kTagLive) return &t;
    }
    return nullptr;
}

// The tag of the packet being executed: under the word before it (a tag may
// name the packet's link word) or under its own address.
const Tag* current_tag() {
    const i32 src = psxgpu::gp0_cmd_source_addr;
    if (src == -1) return nullptr;
    if (const Tag* t = tag_find(((u32)src - 4u) & kPacketMask)) return t;
    return tag_find((u32)src & kPacketMask);
}

int display_height() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.height ? d.height : 240;
}

struct Box {
    int x0, x1, y0, y1;
};

Box box_of(const int x[4], const int y[4]) {
    Box b{x[0], x[0], y[0], y[0]};
    for (int i = 1; i < 4; i++) {
        b.x0 = std::min(b.x0, x[i]);
        b.x1 = std::max(b.x1, x[i]);
        b.y0 = std::min(b.y0, y[i]);
        b.y1 = std::max(b.y1, y[i]);
    }
    return b;
}

// Whether an element of this box may be squashed automatically, and about
// which anchor: not when it covers the screen or is too big to be HUD, not
// unless the option is on in an active widescreen frame and the HUD prepass
// collected its packet.
bool auto_ui_anchor(const Box& b, int* anchor) {
    const int base = local_base(), w = ws_disp_w(), hd = display_height();
    if (b.x0 <= base && b.x1 >= base + w && b.y0 <= 0 && b.y1 >= hd) return false;
    if (b.x1 - b.x0 > w / 2 && b.y1 - b.y0 > hd / 4) return false;
    if (!g_set.auto_ui_squash || !configured() || gpu_ws_present_native_43()) return false;
    const i32 src = psxgpu::gp0_cmd_source_addr;
    if (src == -1) return false;
    return ws_ui_prepass_anchor((u32)src & kPacketMask, anchor) != 0;
}

// Which screen third an element of this left edge and width sits in, from
// six times its centre: -1 left, 0 centre, 1 right.
int third_of(int x, int w) {
    const long long c = 6LL * (x - local_base()) + 3LL * w, sw = ws_disp_w();
    return c < 2 * sw ? -1 : c > 4 * sw ? 1 : 0;
}

// The drawing area is a surface the native-wide renderer widens.
bool draw_area_is_wide_target() {
    int lx = 0;
    if (ws_local_viewport_draw_target(&lx)) return true;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    using namespace psxgpu;
    if (!d.depth24 && !d.disabled && d.width > 0 && d.height > 0 && draw_area_right >= d.x &&
        draw_area_left < d.x + d.width && draw_area_bottom >= d.y && draw_area_top < d.y + d.height)
        return true;
    for (int i = 0; i < ws_fb_n; i++)
        if (ws_fb_base[i] == draw_area_left) return true;
    return false;
}

void note_overhang(const u32* words, u32 op) {
    const int stride = 1 + ((op & 0x10) ? 1 : 0) + ((op & 0x04) ? 1 : 0);
    const int n = (op & 0x08) ? 4 : 3;
    int x0 = psxgpu::vx(words[1]), x1 = x0;
    for (int i = 1; i < n; i++) {
        const int x = psxgpu::vx(words[1 + i * stride]);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
    }
    if (x0 >= -kOverhangSlack && x1 <= ws_disp_w() + kOverhangSlack) return;
    const u32 now = frame_now();
    if (now != g_ev.ovh_frame) {
        g_ev.ovh_prev = now == g_ev.ovh_frame + 1 ? g_ev.ovh_count : 0;
        g_ev.ovh_frame = now;
        g_ev.ovh_count = 1;
    } else {
        g_ev.ovh_count++;
    }
    if (g_ev.ovh_count >= kOverhangEvents && g_ev.last_ovh != now) {
        if (g_ev.last_ovh == now - 1) g_ev.sustained_ovh = now;
        g_ev.last_ovh = now;
    }
}

}  // namespace

void tags_clear() {
    for (Tag& t : s_tags) t = Tag{0, 0, 0};
}

}  // namespace psxws

using namespace psxws;

extern "C" {

// ---- HUD sprite tags ----

void psx_ws_sprite_tag(CPUState* cpu) {
    if (ws_mode == 0 || ws_anchor_addr == 0) return;
    const u32 key = cpu->gpr[kRegA0] & kPacketMask;
    if (key == 0) return;
    const i32 value = (i16)(cpu->read_word(ws_anchor_addr) & 0xFFFFu);
    const u32 now = frame_now(), home = home_slot(key);
    int slot = -1;
    for (int i = 0; i < kTagProbe && slot < 0; i++) {
        const Tag& t = s_tags[probe_slot(home, i)];
        if (t.key == key || t.key == 0) slot = (int)probe_slot(home, i);
    }
    // All 8 hold other keys: the last stale one after the home slot, else
    // the home slot itself.
    for (int j = kTagProbe - 1; j >= 1 && slot < 0; j--)
        if (now - s_tags[probe_slot(home, j)].stamp > kTagLive) slot = (int)probe_slot(home, j);
    if (slot < 0) slot = (int)home;
    s_tags[slot] = Tag{key, now, value};
    g_ev.last_tag = now;
}

int psx_ws_prim_is_tagged(void) {
    if (ws_mode == 0) return 0;
    return current_tag() != nullptr;
}

int ws_tagged_anchor(int* anchor) {
    if (!configured() || gpu_ws_present_native_43() || psxgpu::gp0_cmd_source_addr == -1) return 0;
    const Tag* t = current_tag();
    if (!t) return 0;
    if (anchor) *anchor = t->value;
    return 1;
}

// ---- Anamorphic squash ----

int ws_hud_pivot(int x, int w) {
    const int base = local_base(), sw = ws_disp_w();
    const int third = third_of(x, w);
    return third < 0 ? base : third > 0 ? base + sw : base + sw / 2;
}

void ws_auto_ui_transform_quad(int x[4], const int y[4]) {
    if (psx_ws_prim_is_tagged() || !ws_axis_aligned_quad(x, y)) return;
    int a = 0;
    if (!auto_ui_anchor(box_of(x, y), &a)) return;
    g_ev.auto_ui_candidates++;
    for (int i = 0; i < 4; i++) x[i] = squash_about(a, x[i]);
    g_ev.auto_ui_transforms++;
}

int ws_auto_ui_transform_rect(int* x, int y, int* w, int h) {
    if (*w <= 0 || psx_ws_prim_is_tagged()) return 0;
    int a = 0;
    if (!auto_ui_anchor(Box{*x, *x + *w, y, y + h}, &a)) return 0;
    g_ev.auto_ui_candidates++;
    *x = squash_about(a, *x);
    *w = squash_width(*w);
    g_ev.auto_ui_transforms++;
    return 1;
}

int ws_sprt_fixed_transform(int* x, int y, int w) {
    if (!configured() || gpu_ws_present_native_43()) return 0;
    int pivot = 0;
    if (!ws_tagged_anchor(&pivot)) {
        int ax = *x, aw = w;
        if (ws_auto_ui_transform_rect(&ax, y, &aw, w)) {
            *x = ax;
            return aw;
        }
        if (!ws_hud_sprt) return 0;
        pivot = ws_hud_pivot(*x, w);
    }
    *x = squash_about(pivot, *x);
    return squash_width(w);
}

// ---- Native wide ----

void ws_expand_fullscreen_rect(int* x, int* y, int* w, int* h) {
    if (!ws_native_wide_active()) return;
    const int base = local_base(), sw = ws_disp_w();
    if (*x <= base && *y <= 0 && *x + *w >= base + sw && *y + *h >= display_height()) {
        const int o = ws_nw_configured_offset();
        *x -= o;
        *w += 2 * o;
    }
}

void ws_nw_backdrop_stretch_quad(int x[4], int y[4]) {
    if (!g_set.nw_backdrop || !ws_native_wide_active()) return;
    const int o = ws_nw_configured_offset();
    if (o < 1) return;
    const int base = local_base(), sw = ws_disp_w();
    const Box b = box_of(x, y);
    if (b.x0 > base + kBackdropEdge || b.x1 < base + sw - kBackdropEdge || b.y1 - b.y0 < kBackdropMinHeight) return;
    for (int i = 0; i < 4; i++) {
        const bool near_x = x[i] - b.x0 <= kBackdropEdge || b.x1 - x[i] <= kBackdropEdge;
        const bool near_y = y[i] - b.y0 <= kBackdropEdge || b.y1 - y[i] <= kBackdropEdge;
        if (!near_x || !near_y) return;
    }
    const long long c = base + sw / 2, wide = sw + 2LL * o;
    for (int i = 0; i < 4; i++) {
        const long long d = (x[i] - c) * wide;
        const long long s = d < 0 ? -(sw / 2) : sw / 2;
        x[i] = (int)(c + (d + s) / sw);
    }
}

int ws_nw_hud_shift(int min_x, int span) {
    if (!ws_native_wide_active()) return 0;
    const int o = ws_nw_configured_offset();
    if (o <= 0) return 0;
    const i32 src = psxgpu::gp0_cmd_source_addr;
    const u32 lo = g_set.nw_left_hud_lo, hi = g_set.nw_left_hud_hi;
    const u32 a = (u32)src & 0x1FFFFFFFu;
    const bool left_hud = src != -1 && lo < hi && lo <= a && a < hi;
    if (!left_hud && !g_set.nw_hud_corners) return 0;
    if (ws_anchor_addr != 0 && !g_set.nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
    return third_of(min_x, span) * o;
}

void draw_area_host_x_bounds(int* left, int* right) {
    int l = psxgpu::draw_area_left, r = psxgpu::draw_area_right;
    if (ws_native_wide_active() && draw_area_is_wide_target()) {
        const int o = ws_nw_configured_offset();
        if (o > 0) {
            const int l0 = l;
            l = std::min(l0, l0 - o);
            r = std::max(r, l0 + o + ws_disp_w() - 1);
        }
    }
    if (left) *left = l;
    if (right) *right = r;
}

// ---- Geometry ----

int ws_axis_aligned_quad(const int x[4], const int y[4]) {
    const Box b = box_of(x, y);
    int seen = 0;
    for (int i = 0; i < 4; i++) {
        int cls;
        if (x[i] == b.x0 && y[i] == b.y0) cls = 0;
        else if (x[i] == b.x1 && y[i] == b.y0) cls = 1;
        else if (x[i] == b.x0 && y[i] == b.y1) cls = 2;
        else if (x[i] == b.x1 && y[i] == b.y1) cls = 3;
        else return 0;
        seen |= 1 << cls;
    }
    return seen == 15;
}

// ---- Bookkeeping ----

void ws_bg_phase_note(u32 opcode) {
    const u32 now = frame_now();
    if (now != g_ev.bg_phase_frame) {
        g_ev.bg_phase_frame = now;
        g_ev.bg_phase_over = 0;
    }
    if (opcode >= 0x30 && opcode < 0x40) {
        g_ev.bg_phase_over = 1;
        g_ev.last_3d = now;
    }
}

void ws_note_draw_command(const u32* words, u32 opcode) {
    ws_census_note(words, opcode);
    if (opcode < 0x40 && !psx_ws_prim_is_tagged()) note_overhang(words, opcode);
}

}  // extern "C"
