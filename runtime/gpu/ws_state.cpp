// Widescreen configuration and per-frame state: the setters start-up calls
// with the game's configuration, the gameplay and plain-4:3 decisions, the
// GTE projection count, and the margin and offset arithmetic the other
// widescreen files share.
#include <algorithm>
#include <numeric>

#include "runtime/core/run_state.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_gte.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_linked_list.h"
#include "runtime/gpu/ws_native_wide.h"
#include "runtime/gpu/ws_state_cpp.h"
#include "runtime/mdec/mdec.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/precision/pgxp.h"

extern "C" {
// Holds the settings in g_set and what recent frames showed in g_ev, and derives the picture
// geometry from both. Setters fill g_set, and per-frame notes fill g_ev. From these, game_mode
// decides whether gameplay is on screen, gpu_ws_present_native_43 whether the picture stays plain
// 4:3, and the width, offset and margin functions follow. ws_mode selects no widening (0),
// squashing by ws_xnum / ws_xden (1) or a wider native picture (2).
int ws_xnum = 1, ws_xden = 1;
u32 ws_anchor_addr = 0;
int ws_hud_sprt = 0;
int ws_mode = 0;
int g_ws_tex_edge_pct = 0;
}

namespace psxws {

Settings g_set;
Evidence g_ev;

namespace {

constexpr u32 kAddrMask = 0x1FFFFFFFu;
constexpr int kGateValues = 16;
constexpr int kGuardMax = 256;
constexpr u32 kGteGameModeFrames = 45;  // GTE activity keeps gameplay this long
constexpr int kGteGameModeVertices = 3;
constexpr int kWorld3dVertices = 48;
constexpr u32 kOverhangFrames = 6;  // a sustained overhang keeps the wide picture this long
constexpr int kMdecRecent = 30;     // hundredths of a second

inline int flag(int on) { return on != 0; }

// PSX_WS_FORCE_2D, read once: on when its value begins with '1'.
bool force_2d() {
    // -1 means not read yet. The answer then lasts for the whole run, and reset_all does not
    // change it.
    static int s_force = -1;
    if (s_force < 0) s_force = psx_env_on(ENV_PSX_WS_FORCE_2D);
    return s_force != 0;
}

// 3 num > 4 den: the configured aspect is wider than 4:3.
bool wider_than_43() { return 3LL * g_set.cfg_num > 4LL * g_set.cfg_den; }

}  // namespace

u32 frame_now() { return (u32)s_frame_count; }

bool game_mode() {
    // A configured gate has the last word: when no value matches, the picture counts as
    // non-gameplay even if full_2d is set.
    if (g_set.gate_addr != 0 && g_set.gate_count > 0) {
        const u32 w = psx_read_word(g_set.gate_addr);
        for (int i = 0; i < g_set.gate_count; i++)
            if (g_set.gate_values[i] == w) return true;
        return false;
    }
    if (g_set.full_2d || force_2d()) return true;
    const u32 now = frame_now();
    if (g_set.gte_game_mode && now - g_ev.last_gte <= kGteGameModeFrames) return true;
    // A tag seen in frame 100 keeps gameplay on through frame 102.
    return now - g_ev.last_tag < 3;
}

bool local_half(LocalHalf* out) {
    if (!g_set.lv_enabled || ws_mode != 2 || !wider_than_43()) return false;
    if (!gpu_last_frame_vertical_split_screen()) return false;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    // An odd width cannot be split into two equal halves.
    if (d.depth24 || d.disabled || d.height == 0 || d.width < 2 || (d.width & 1)) return false;
    const int h = d.width / 2;
    // Width the player's view needs at the configured aspect, rounded. At 16:9 and height 240 this
    // is 427, so a half of 320 gets 107 extra.
    const int t = (int)(((long long)g_set.cfg_num * d.height + g_set.cfg_den / 2) / g_set.cfg_den);
    out->half = h;
    // A half that is already wide enough gets no extra instead of a negative one.
    out->extra = std::max(t, h) - h;
    out->base = d.x + (g_set.lv_slot == 1 ? h : 0);
    return true;
}

int local_base() {
    LocalHalf lh;
    // The extra is split between two sides, so a single pixel would add nothing and is ignored.
    return local_half(&lh) && lh.extra > 1 ? lh.base : 0;
}

int squash_about(int p, int x) {
    const long long d = (long long)(x - p) * ws_xnum;
    // Rounds to nearest on both sides of p. With a ratio of 3/4, p = 160 and x = 0: (-480 - 2) / 4
    // = -120, giving 40.
    const long long s = d < 0 ? -(ws_xden / 2) : ws_xden / 2;
    return p + (int)((d + s) / ws_xden);
}

int squash_width(int w) {
    const int n = (int)((ws_xden / 2 + (long long)w * ws_xnum) / ws_xden);
    // Keeps thin items at least one pixel wide so they do not vanish.
    return n < 2 ? 1 : n;
}

void reset_all() {
    g_set = Settings{};
    g_ev = Evidence{};
    ws_xnum = ws_xden = 1;
    ws_anchor_addr = 0;
    ws_hud_sprt = 0;
    ws_mode = 0;
    g_ws_tex_edge_pct = 0;
    tags_clear();
    sites_clear();
    ws_split_reset();
    ws_ui_prepass_clear();
}

}  // namespace psxws

using namespace psxws;

extern "C" {

// ---- Native-wide geometry ----

int ws_nw_configured_offset(void) {
    if (ws_mode != 2 || !wider_than_43()) return 0;
    LocalHalf lh;
    if (local_half(&lh) && lh.extra > 1) return lh.extra / 2;
    const long long w = ws_disp_w();
    const long long num = g_set.cfg_num, den = g_set.cfg_den;
    // Pixels added on each side, rounded. For width 320 at 16:9: (320 * 12 + 36) / 72 = 53.
    return (int)((w * (3 * num - 4 * den) + 4 * den) / (8 * den));
}

int ws_nw_present_width(void) {
    LocalHalf lh;
    // Halving before doubling drops an odd pixel, so the width agrees with the per-side offset:
    // 320 + 2 * 53 = 426 for an extra of 107.
    if (ws_mode == 2 && local_half(&lh) && lh.extra > 1) return lh.half + 2 * (lh.extra / 2);
    int w = ws_disp_w();
    if (ws_mode == 2 && !gpu_ws_present_native_43()) w += 2 * ws_nw_configured_offset();
    return w;
}

// ---- Settings ----

void gpu_ws_configure(int num, int den, u32 anchor_addr, int hud_sprite, int mode) {
    // Bad input falls back to 4:3, which also keeps zero out of the later divisions.
    if (num <= 0) num = 4;
    if (den <= 0) den = 3;
    g_set.cfg_num = num;
    g_set.cfg_den = den;
    ws_mode = mode;
    ws_xnum = ws_xden = 1;
    if (mode == 1) {
        // The squash is 4:3 over the configured aspect in lowest terms: 16:9 gives 36/48, stored
        // as 3/4. Other modes keep 1/1.
        const long long n = 4LL * den, d = 3LL * num, g = std::gcd(n, d);
        ws_xnum = (int)(n / g);
        ws_xden = (int)(d / g);
    }
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprite;
    ws_nw_sync_target();
}

void gpu_ws_set_full_2d(int on) { g_set.full_2d = flag(on); }

void gpu_ws_set_auto_ui_squash(int on) {
    g_set.auto_ui_squash = flag(on);
    ws_ui_prepass_clear();
    g_ev.auto_ui_candidates = g_ev.auto_ui_transforms = 0;
}

void gpu_ws_set_clear_reveal(int on) { g_set.clear_reveal = flag(on); }
void gpu_ws_set_gte_game_mode(int on) { g_set.gte_game_mode = flag(on); }

void gpu_ws_set_precise_nclip(int on) {
    g_set.precise_nclip = flag(on);
    gpu_pgxp_rederive_enable();
}

int gpu_pgxp_rederive_enable(void) {
    // Either geometry or texture correction needs PGXP on its own account, so switching precise
    // nclip off must not disable it for them.
    if (gpu_texture_correction_enabled() || gte_geometry_correction_enabled()) return pgxp_set_enabled(1);
    return pgxp_set_enabled(g_set.precise_nclip);
}

void gpu_ws_set_gameplay_state_gate(u32 addr, const u32* values, int count) {
    g_set.gate_addr = addr;
    // A null list leaves the gate without values, and game_mode then falls back to its other
    // signs.
    g_set.gate_count = values ? std::clamp(count, 0, kGateValues) : 0;
    for (int i = 0; i < g_set.gate_count; i++) g_set.gate_values[i] = values[i];
}

void gpu_ws_set_netplay_local_viewport(int on, int slot) {
    g_set.lv_enabled = flag(on);
    g_set.lv_slot = slot == 1 ? 1 : 0;
    ws_nw_sync_target();
}

// Not clamped, because a negative value means no override, while 0 forces the margin off.
void gpu_ws_set_margin_override(int px) { g_set.margin_override = px; }
void gpu_ws_set_cull_guard_pixels(int px) { g_set.cull_guard = std::clamp(px, 0, kGuardMax); }
void gpu_ws_set_activation_guard_pixels(int px) { g_set.activation_guard = std::clamp(px, 0, kGuardMax); }
void gpu_ws_set_nw_hud_corners(int on) { g_set.nw_hud_corners = flag(on); }
void gpu_ws_set_nw_backdrop(int on) { g_set.nw_backdrop = flag(on); }
void gpu_ws_set_nw_flat_backdrop(int on) { g_set.nw_flat_backdrop = flag(on); }
void gpu_ws_set_nw_phase_backdrop(int on) { g_set.nw_phase_backdrop = flag(on); }
int gpu_ws_nw_flat_backdrop_enabled(void) { return g_set.nw_flat_backdrop; }

void gpu_ws_set_nw_textured_edges(int on, int percent) {
    g_set.nw_textured_edges = flag(on);
    g_ws_tex_edge_pct = percent;
}

void gpu_ws_set_nw_hud_tag_rects(int on) { g_set.nw_hud_tag_rects = flag(on); }

void gpu_ws_set_nw_left_hud_packet_range(u32 lo, u32 hi) {
    g_set.nw_left_hud_lo = lo & kAddrMask;
    g_set.nw_left_hud_hi = hi & kAddrMask;
}

void gpu_ws_set_auto_hooks(int cull, int backdrop) {
    g_set.auto_cull = flag(cull);
    g_set.auto_backdrop = flag(backdrop);
}

// ---- Queries ----

int gpu_ws_present_native_43(void) {
    if (ws_mode == 0) return 0;
    if (!game_mode()) return 1;
    const u32 now = frame_now();
    // Without a stronger sign of gameplay, the wide picture needs a sustained overhang within the
    // last six frames.
    if (!g_set.full_2d && !force_2d() && !g_set.gte_game_mode) return now - g_ev.sustained_ovh > kOverhangFrames;
    // The display and MDEC check runs once per frame, so later callers in the frame get the same
    // answer.
    if (g_ev.n43_frame == now) return g_ev.n43_value;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    g_ev.n43_value = d.depth24 || mdec_recently_active(kMdecRecent) ? 1 : 0;
    g_ev.n43_frame = now;
    return g_ev.n43_value;
}

int ws_native_wide_active(void) { return ws_mode == 2 && !gpu_ws_present_native_43(); }
int ws_nw_extra(void) { return ws_native_wide_active() ? 2 * ws_nw_configured_offset() : 0; }

int gpu_ws_netplay_local_viewport_base_x(void) {
    LocalHalf lh;
    return local_half(&lh) && lh.extra > 1 ? lh.base : 0;
}

int gpu_ws_netplay_local_viewport_width(void) {
    LocalHalf lh;
    return local_half(&lh) && lh.extra > 1 ? lh.half + 2 * (lh.extra / 2) : 0;
}

int ws_disp_w(void) {
    LocalHalf lh;
    if (local_half(&lh) && lh.extra > 1) return lh.half;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    // The fallback of 320 protects callers that divide by this width.
    return d.width ? d.width : 320;
}

int gpu_ws_precise_nclip_enabled(void) {
    return g_set.precise_nclip && configured() && !gpu_ws_present_native_43();
}

int ws_precise_nclip_option(void) { return g_set.precise_nclip; }
int ws_nw_clear_reveal_enabled(void) { return g_set.clear_reveal; }

void psx_ws_note_gte_project(int vertices) {
    const u32 now = frame_now();
    if (now != g_ev.gte_frame) {
        // The previous count is valid only for the frame directly before; after a gap it is 0.
        g_ev.gte_prev_count = now == g_ev.gte_frame + 1 ? g_ev.gte_count : 0;
        g_ev.gte_count = 0;
        g_ev.gte_frame = now;
    }
    g_ev.gte_count += vertices;
    if (g_set.gte_game_mode && g_ev.gte_count >= kGteGameModeVertices) g_ev.last_gte = now;
    // Counts add up over a frame, so calls of 20 and 30 vertices reach the threshold together. The
    // frame is noted once, and as sustained when the one before it qualified too.
    if (g_ev.gte_count >= kWorld3dVertices && g_ev.last_world3d != now) {
        if (g_ev.last_world3d == now - 1) g_ev.sustained_world3d = now;
        g_ev.last_world3d = now;
    }
}

i32 psx_ws_x_margin(void) {
    // The override replaces the whole result, guard included.
    if (g_set.margin_override >= 0) return g_set.margin_override;
    // Uses the configured offset without asking whether this frame is shown in plain 4:3, so the
    // cull margin stays steady across such changes.
    if (ws_mode == 2 && wider_than_43()) return ws_nw_configured_offset() + g_set.cull_guard;
    if (!configured() || gpu_ws_present_native_43()) return 0;
    const long long xnum = ws_xnum, xden = ws_xden;
    // Half-screen pixels gained by the squash: a ratio of 3/4 gives (1 * 160 + 1) / 3 = 53, before
    // the guard is added.
    return (i32)(((xden - xnum) * 160 + xnum / 2) / xnum) + g_set.cull_guard;
}

i32 psx_ws_activation_margin(void) {
    const i32 m = psx_ws_x_margin();
    // The activation guard extends an existing margin but does not create one.
    return m <= 0 ? 0 : m + g_set.activation_guard;
}

// GP1(00h): the plain-4:3 decision is made afresh, the split trackers restart.
void ws_gpu_reset_notify(void) {
    // kNoFrame makes the cached frame number miss, so the next query checks the display again.
    g_ev.n43_frame = kNoFrame;
    g_ev.n43_value = 0;
    ws_split_reset();
}

}  // extern "C"
