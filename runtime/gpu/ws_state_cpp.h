// The widescreen engine's state shared by its files (ws_state, ws_prim,
// ws_sites, ws_census). Only files of runtime/gpu include this. Plain data:
// the engine runs on the guest paths, which may be left by longjmp.
#pragma once

#include "runtime/core/psx_types.h"

namespace psxws {

// Frame stamps are the low 32 bits of the host frame counter; ages are the
// unsigned difference now - stamp. A stamp of -1000 reads as long ago.
constexpr u32 kLongAgo = (u32)-1000;
constexpr u32 kNoFrame = 0xFFFFFFFFu;

struct Settings {
    int cfg_num = 4, cfg_den = 3;  // display aspect (mode 0/1/2 is the C global ws_mode)
    int full_2d = 0;
    int auto_ui_squash = 0;
    int clear_reveal = 0;
    int gte_game_mode = 0;
    int precise_nclip = 0;
    u32 gate_addr = 0;
    u32 gate_values[16] = {};
    int gate_count = 0;
    int lv_enabled = 0, lv_slot = 0;  // netplay local viewport
    int margin_override = -1;
    int cull_guard = 0, activation_guard = 0;
    int nw_hud_corners = 0, nw_hud_tag_rects = 0;
    u32 nw_left_hud_lo = 0, nw_left_hud_hi = 0;
    int nw_backdrop = 0, nw_flat_backdrop = 0, nw_phase_backdrop = 0, nw_textured_edges = 0;
    int auto_cull = 0, auto_backdrop = 0;
};

// Per-frame evidence of gameplay and of a picture wider than 4:3.
struct Evidence {
    u32 gte_frame = kNoFrame;
    int gte_count = 0, gte_prev_count = 0;
    u32 last_gte = kLongAgo, last_world3d = kLongAgo, sustained_world3d = kLongAgo;
    u32 last_tag = kLongAgo;
    u32 last_3d = kLongAgo;
    u32 ovh_frame = kNoFrame;
    int ovh_count = 0, ovh_prev = 0;
    u32 last_ovh = kLongAgo, sustained_ovh = kLongAgo;
    u32 n43_frame = kNoFrame;  // plain-4:3 cache
    int n43_value = 0;
    u32 bg_phase_frame = kNoFrame;  // background phase: first gouraud polygon seen
    int bg_phase_over = 0;
    u64 auto_ui_candidates = 0, auto_ui_transforms = 0;
};

extern Settings g_set;
extern Evidence g_ev;

// The current frame stamp.
u32 frame_now();
// Widescreen is configured: a squash ratio other than 1/1.
inline bool configured();
// Gameplay (configured gate, full 2D, GTE activity or a recent HUD tag).
bool game_mode();
// The widened netplay local half, when it applies: its VRAM x, the half
// width H and the extra width E.
struct LocalHalf {
    int base, half, extra;
};
bool local_half(LocalHalf* out);
// x squashed about pivot p by the squash ratio, halves away from zero.
int squash_about(int p, int x);
// A width squashed by the squash ratio, at least 1.
int squash_width(int w);
// Base x of the netplay local half, or 0.
int local_base();

// Every setting, site table, tag and piece of evidence back to its start
// value (tests; the engine itself never starts over).
void reset_all();
void tags_clear();
void sites_clear();
// Forgets every aspect-cone object state.
void cone_states_clear();

// The cull sites' statistics for the diagnostics: the aspect-cone counters
// (calls, identity, vanilla keep, visible keep, guard keep, hysteresis keep,
// outside reject, queue reject) over all sites, the three queue high-water
// marks, and the angle widening's counts and largest angles.
struct SitesDebug {
    u64 cone[8];
    u32 cone_hwm[3];
    u64 angle_calls, angle_identity;
    u32 angle_max, angle_max_widened;
};
void sites_debug(SitesDebug* out);
// The counters of the aspect-cone site at addr (masked to 29 bits), in the
// order above; false when no site has that address.
bool cone_site_counters(u32 addr, u64 out[8]);

}  // namespace psxws

extern "C" int ws_xnum, ws_xden;
inline bool psxws::configured() { return ws_xnum != ws_xden; }
