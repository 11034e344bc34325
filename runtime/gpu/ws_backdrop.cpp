// Backdrop classification for native-wide drawing: which primitives form the
// frame's backdrop, that the renderers stretch over the wide margins. A
// game draws its backdrop first, so what comes before the frame's first
// gouraud polygon (the start of the 3D scene) is the candidate; options and
// the debug gate refine that.
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_debug_gate.h"
#include "runtime/gpu/ws_state_cpp.h"

extern "C" {
u32 g_bdg_src_lo = 0xFFFFFFFFu;
u32 g_bdg_src_hi = 0;
int g_dbg_mode = 0;
u32 g_dbg_lo = 0, g_dbg_hi = 0;
u32 g_dbg_clut = 0;
int g_dbg_match_n = 0, g_dbg_match_tagged = 0;
}

namespace {

constexpr u32 kAddrMask = 0x1FFFFFFFu;
constexpr u32 kTexturePageMask = 0x1FF;

u32 s_span_frame = psxws::kNoFrame;
int s_match_n = 0, s_match_tagged = 0;

inline bool textured_polygon(u32 op) { return (op & 0xE4) == 0x24; }
inline bool textured(u32 op) { return textured_polygon(op) || (op >= 0x64 && op <= 0x67); }

void widen_span(u32 src, u32 now) {
    if (now != s_span_frame) {
        s_span_frame = now;
        g_bdg_src_lo = src;
        g_bdg_src_hi = 0;
    }
    if (src < g_bdg_src_lo) g_bdg_src_lo = src;
    if (src > g_bdg_src_hi) g_bdg_src_hi = src;
}

bool gate_matches(const u32* w, u32 op, bool tagged) {
    const bool tex = textured(op);
    switch (g_dbg_mode) {
    case 1: {
        const u32 a = (u32)psxgpu::gp0_cmd_source_addr & kAddrMask;
        return g_dbg_lo < g_dbg_hi && a >= g_dbg_lo && a <= g_dbg_hi;
    }
    case 2: return tex && (w[2] >> 16) == (g_dbg_clut & 0xFFFF);
    case 3: return tex && ((w[4] >> 16) & kTexturePageMask) == (g_dbg_clut & kTexturePageMask);
    case 4: return tagged;
    case 5: return tex && !tagged;
    case 6: return tex;
    case 7: return true;
    case 8: return !tex;
    default: return false;
    }
}

// Before the frame's first gouraud polygon (a new frame starts over).
bool in_background_phase(u32 now) {
    return psxws::g_ev.bg_phase_frame != now || !psxws::g_ev.bg_phase_over;
}

}  // namespace

extern "C" {

int psx_ws_prim_in_backdrop(void) {
    const u32* w = psxgpu::gp0_cmd_buf;
    const u32 op = w[0] >> 24;
    const u32 now = psxws::frame_now();
    if (psxgpu::gp0_cmd_source_addr != -1) widen_span((u32)psxgpu::gp0_cmd_source_addr, now);
    const bool tagged = psx_ws_prim_is_tagged() != 0;
    if (g_dbg_mode != 0) {
        if (!gate_matches(w, op, tagged)) return 0;
        s_match_n++;
        if (tagged) s_match_tagged++;
        return 1;
    }
    if (psxws::g_set.nw_textured_edges && textured_polygon(op)) return 2;
    const bool background = in_background_phase(now);
    if (psxws::g_set.nw_phase_backdrop && background) return 1;
    return background && tagged ? 1 : 0;
}

void psx_ws_dbg_gate_frame_snapshot(void) {
    g_dbg_match_n = s_match_n;
    g_dbg_match_tagged = s_match_tagged;
    s_match_n = s_match_tagged = 0;
}

}  // extern "C"
