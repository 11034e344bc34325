// GTE commands on the working copy: fixed-point arithmetic, saturation and
// FLAG bits, and the perspective divide.
//
// Saturation always sees the value as the 32-bit MAC register holds it: an
// intermediate that leaves 32 bits wraps first, as on the console.
//
// Six places where this GTE deliberately computes something other than the
// console's. They are part of this runtime's defined behaviour: native and
// interpreted code, save states, rewind and the determinism digests all rest
// on these exact results, and each changes what lit or fogged surfaces look
// like, so none is "corrected" in passing. Why each one stays:
//  1. The light steps (light_transform, light_color, color_output and DPCL's
//     colour product) always shift by 12 / 8, whatever sf says. The usual
//     command words for these commands set sf, for which this is the
//     console's own result; only sf = 0 words see a difference.
//  2. NCDS, NCDT and CDP depth-cue IR before the colour multiply (the far
//     colour is scaled by RGBC too). One shared depth-cue step serves every
//     command; the difference shows only when RGBC is not white and the
//     depth cue is under way.
//  3. DPCL keeps the colour product as IR before depth-cueing, the same
//     order as 2, so DPCL and CDP agree on a surface.
//  4. MVMVA with mx = 3 multiplies by zeros and tx = 2 adds the far colour
//     like any translation. The console gives odd results there (a known
//     hardware quirk that working code avoids); a plain result is kept.
//  5. MAC1-MAC3 overflow bits come from MVMVA only (2^35 thresholds on the
//     shifted sum). Checking the wide sums of every step of every command
//     would cost time on the hottest GTE path; the saturation bits and the
//     summary bit, which code tests after a command, are exact.
//  6. The AVSZ4 latency (gte.cpp, PSX_GTE_LAT_M1).
#include <array>

#include "runtime/gte/gte_cpp.h"
#include "runtime/precision/pgxp.h"
#include "runtime/gpu/ws_gte.h"

namespace Quorvane::GTE {
namespace {

constexpr i64 kMac123Max = 0x7FFFFFFFFLL;    // 2^35 - 1
constexpr i64 kMac123Min = -0x800000000LL;   // -2^35

inline int shift_of(u32 cmd) { return (cmd & GTE_CMD_SF) ? 12 : 0; }
inline i32 lower_of(u32 cmd) { return (cmd & GTE_CMD_LM) ? 0 : -0x8000; }

constexpr u32 kIrFlag[4] = {GTE_FLAG_IR0_SAT, GTE_FLAG_IR1_SAT, GTE_FLAG_IR2_SAT, GTE_FLAG_IR3_SAT};
constexpr u32 kColFlag[3] = {GTE_FLAG_R_SAT, GTE_FLAG_G_SAT, GTE_FLAG_B_SAT};

// IRi = MACi clamped to lo..0x7FFF, flagging the clamp.
inline void saturate_ir(GTEState& g, int i, i32 lo) {
    i32 m = g.mac[i];
    if (m < lo) {
        g.ir[i] = (i16)lo;
        g.flag |= kIrFlag[i];
    } else if (m > 0x7FFF) {
        g.ir[i] = 0x7FFF;
        g.flag |= kIrFlag[i];
    } else {
        g.ir[i] = (i16)m;
    }
}

inline void saturate_ir123(GTEState& g, u32 cmd) {
    i32 lo = lower_of(cmd);
    for (int i = 1; i <= 3; ++i) saturate_ir(g, i, lo);
}

inline void finish_flag(GTEState& g) {
    if (g.flag & GTE_FLAG_ERROR_MASK) g.flag |= GTE_FLAG_ERROR;
}

inline void mac0_flags(GTEState& g, i64 m) {
    if (m > 0x7FFFFFFFLL) g.flag |= GTE_FLAG_MAC0_POS;
    if (m < -0x80000000LL) g.flag |= GTE_FLAG_MAC0_NEG;
}

inline void push_color(GTEState& g, u8 r, u8 gr, u8 b) {
    g.rgb[0] = g.rgb[1];
    g.rgb[1] = g.rgb[2];
    g.rgb[2] = (u32)r | ((u32)gr << 8) | ((u32)b << 16) | ((u32)g.rgbc[3] << 24);
}

inline u8 color_byte(GTEState& g, int i, i32 mac) {
    i32 c = mac >> 4;
    if (c < 0) { g.flag |= kColFlag[i]; return 0; }
    if (c > 255) { g.flag |= kColFlag[i]; return 255; }
    return (u8)c;
}

// The colour byte of each MAC goes to the colour FIFO; IR is left alone.
void color_from_mac(GTEState& g) {
    u8 r = color_byte(g, 0, g.mac[1]);
    u8 gr = color_byte(g, 1, g.mac[2]);
    u8 b = color_byte(g, 2, g.mac[3]);
    push_color(g, r, gr, b);
}

// MACi = (ci * IRi) >> 8 with c the RGBC colour; IRi = MACi, only the lower
// bound can be crossed. The shift is 8 whatever sf says (deliberate
// difference 1, top of file).
void color_product(GTEState& g, u32 cmd) {
    i32 lo = lower_of(cmd);
    for (int i = 1; i <= 3; ++i) {
        g.mac[i] = (i32)(((i64)g.rgbc[i - 1] * g.ir[i]) >> 8);
        saturate_ir(g, i, lo);
    }
}

// Reciprocal table of the divide, computed at compile time.
constexpr std::array<u8, 257> build_unr() {
    std::array<u8, 257> t{};
    for (int i = 0; i <= 256; ++i) {
        int v = ((0x40000 / (i + 0x100)) + 1) / 2 - 0x101;
        t[i] = (u8)(v < 0 ? 0 : v);
    }
    return t;
}
constexpr std::array<u8, 257> kUnr = build_unr();

}  // namespace

i64 gte_widen_projection_x(i64 x, u16 sz3) {
    return gte_widen_projection_x_for(x, sz3, gpu_ws_present_native_43() != 0);
}

const u8* gte_unr_table() { return kUnr.data(); }

u32 gte_divide(u16 h, u16 sz3, bool* overflow) {
    if (!((u32)h < 2u * (u32)sz3)) {
        *overflow = true;
        return 0x1FFFF;
    }
    *overflow = false;
    const u8* unr = gte_unr_table();
    int z = __builtin_clz((u32)sz3) - 16;
    i64 d = (i64)((u32)sz3 << z);
    i64 u = (i64)unr[(d - 0x7FC0) >> 7] + 0x101;
    d = (0x2000080LL - d * u) >> 8;
    d = (0x80LL + d * u) >> 8;
    i64 n = ((i64)((u64)h << z) * d + 0x8000) >> 16;
    return n > 0x1FFFF ? 0x1FFFFu : (u32)n;
}

void gte_rtps_internal(GTEState& g, int vec, bool last, u32 cmd) {
    const int s = shift_of(cmd);
    const i32 lo = lower_of(cmd);
    const i16* v = g.v[vec];
    i64 raw[3];
    for (int i = 0; i < 3; ++i) {
        raw[i] = ((i64)g.tr[i] << 12) + (i64)g.rt[i][0] * v[0] + (i64)g.rt[i][1] * v[1] +
                 (i64)g.rt[i][2] * v[2];
        g.mac[i + 1] = (i32)(raw[i] >> s);
    }
    saturate_ir(g, 1, lo);
    saturate_ir(g, 2, lo);
    const i32 z = (i32)(raw[2] >> 12);
    if (z < -0x8000 || z > 0x7FFF) g.flag |= GTE_FLAG_IR3_SAT;
    {
        i32 m = g.mac[3];
        g.ir[3] = (i16)(m < lo ? lo : (m > 0x7FFF ? 0x7FFF : m));
    }
    g.sz[0] = g.sz[1];
    g.sz[1] = g.sz[2];
    g.sz[2] = g.sz[3];
    if (z < 0) {
        g.sz[3] = 0;
        g.flag |= GTE_FLAG_SZ3_OTZ_SAT;
    } else if (z > 0xFFFF) {
        g.sz[3] = 0xFFFF;
        g.flag |= GTE_FLAG_SZ3_OTZ_SAT;
    } else {
        g.sz[3] = (u16)z;
    }

    bool ovf = false;
    const u32 n = gte_divide(g.h, g.sz[3], &ovf);
    if (ovf) g.flag |= GTE_FLAG_DIV_OVF;

    i64 x = (i64)g.ir[1] * (i64)n;
    x = gte_widen_projection_x(x, g.sz[3]);
    x += g.ofx;
    i64 sx = x >> 16;
    if (sx < -0x400) { sx = -0x400; g.flag |= GTE_FLAG_SX2_SAT; }
    else if (sx > 0x3FF) { sx = 0x3FF; g.flag |= GTE_FLAG_SX2_SAT; }
    i64 y = (i64)g.ir[2] * (i64)n + g.ofy;
    i64 sy = y >> 16;
    if (sy < -0x400) { sy = -0x400; g.flag |= GTE_FLAG_SY2_SAT; }
    else if (sy > 0x3FF) { sy = 0x3FF; g.flag |= GTE_FLAG_SY2_SAT; }

    g.sxy[0] = g.sxy[1];
    g.sxy[1] = g.sxy[2];
    g.sxy[2] = g.sxy[3] = ((u32)(u16)(i16)sy << 16) | (u16)(i16)sx;

    auto clamp28 = [](i64 a) -> i32 {
        if (a < -0x10000000LL) return -0x10000000;
        if (a > 0x0FFFFFFFLL) return 0x0FFFFFFF;
        return (i32)a;
    };
    const i32 px = clamp28(x), py = clamp28(y);
    if (!gte_replay_sandbox_active()) pgxp_gte_push_sxy(px, py, g.sz[3], g.sxy[2]);
    gte_geometry_correction_store((i32)sx, (i32)sy, px, py);

    if (last) {
        i64 m = (i64)n * g.dqa + g.dqb;
        mac0_flags(g, m);
        g.mac[0] = (i32)m;
        i32 ir0 = (i32)(m >> 12);
        if (ir0 < 0) { ir0 = 0; g.flag |= GTE_FLAG_IR0_SAT; }
        else if (ir0 > 0x1000) { ir0 = 0x1000; g.flag |= GTE_FLAG_IR0_SAT; }
        g.ir[0] = (i16)ir0;
    }
}

// Shifts by 12 whatever sf says (deliberate difference 1, top of file).
void light_transform(GTEState& g, int vec, u32 cmd) {
    const i16* v = g.v[vec];
    for (int i = 0; i < 3; ++i) {
        i64 sum = (i64)g.llm[i][0] * v[0] + (i64)g.llm[i][1] * v[1] + (i64)g.llm[i][2] * v[2];
        g.mac[i + 1] = (i32)(sum >> 12);
    }
    saturate_ir123(g, cmd);
}

// Shifts by 12 whatever sf says (deliberate difference 1).
void light_color(GTEState& g, u32 cmd) {
    i64 sum[3];
    for (int i = 0; i < 3; ++i)
        sum[i] = ((i64)g.bk[i] << 12) + (i64)g.lcm[i][0] * g.ir[1] + (i64)g.lcm[i][1] * g.ir[2] +
                 (i64)g.lcm[i][2] * g.ir[3];
    for (int i = 0; i < 3; ++i) g.mac[i + 1] = (i32)(sum[i] >> 12);
    saturate_ir123(g, cmd);
}

void depth_cue_from_ir(GTEState& g, u32 cmd) {
    const int s = shift_of(cmd);
    for (int i = 1; i <= 3; ++i) {
        // The far-colour difference passes through the 32-bit MAC before it
        // is clamped: a difference beyond 32 bits wraps, and may clamp to
        // the opposite limit.
        i64 t = (i32)((((i64)g.fc[i - 1] - g.ir[i]) * 4096) >> s);
        if (t < -0x8000) { t = -0x8000; g.flag |= kIrFlag[i]; }
        else if (t > 0x7FFF) { t = 0x7FFF; g.flag |= kIrFlag[i]; }
        g.mac[i] = (i32)((((i64)g.ir[i] << 12) + t * g.ir[0]) >> s);
    }
    saturate_ir123(g, cmd);
}

void color_output(GTEState& g, u32 cmd) {
    color_product(g, cmd);
    color_from_mac(g);
}

u32 gte_rtps(GTEState& g, u32 cmd) {
    g.flag = 0;
    gte_rtps_internal(g, 0, true, cmd);
    finish_flag(g);
    return g.flag;
}

u32 gte_rtpt(GTEState& g, u32 cmd) {
    g.flag = 0;
    gte_rtps_internal(g, 0, false, cmd);
    gte_rtps_internal(g, 1, false, cmd);
    gte_rtps_internal(g, 2, true, cmd);
    finish_flag(g);
    return g.flag;
}

u32 gte_nclip(GTEState& g, u32) {
    g.flag = 0;
    i64 sx[3], sy[3];
    for (int i = 0; i < 3; ++i) {
        sx[i] = (i16)(u16)g.sxy[i];
        sy[i] = (i16)(u16)(g.sxy[i] >> 16);
    }
    i64 m = sx[0] * (sy[1] - sy[2]) + sx[1] * (sy[2] - sy[0]) + sx[2] * (sy[0] - sy[1]);
    mac0_flags(g, m);
    g.mac[0] = (i32)m;
    finish_flag(g);
    return g.flag;
}

void gte_op(GTEState& g, u32 cmd) {
    g.flag = 0;
    const int s = shift_of(cmd);
    const i64 d1 = g.rt[0][0], d2 = g.rt[1][1], d3 = g.rt[2][2];
    g.mac[1] = (i32)((d2 * g.ir[3] - d3 * g.ir[2]) >> s);
    g.mac[2] = (i32)((d3 * g.ir[1] - d1 * g.ir[3]) >> s);
    g.mac[3] = (i32)((d1 * g.ir[2] - d2 * g.ir[1]) >> s);
    saturate_ir123(g, cmd);
    finish_flag(g);
}

void gte_dpcs(GTEState& g, u32 cmd) {
    g.flag = 0;
    for (int i = 1; i <= 3; ++i) g.ir[i] = (i16)(g.rgbc[i - 1] << 4);
    depth_cue_from_ir(g, cmd);
    color_from_mac(g);
    finish_flag(g);
}

void gte_intpl(GTEState& g, u32 cmd) {
    g.flag = 0;
    depth_cue_from_ir(g, cmd);
    color_from_mac(g);
    finish_flag(g);
}

// mx = 3 is a zero matrix and tx = 2 a plain translation (deliberate
// difference 4); the only command that raises MAC1-MAC3 overflow bits
// (deliberate difference 5).
void gte_mvmva(GTEState& g, u32 cmd) {
    g.flag = 0;
    const int s = shift_of(cmd);
    const u32 mx = (cmd >> 17) & 3, vsel = (cmd >> 15) & 3, tx = (cmd >> 13) & 3;
    static const i16 kZero[3][3] = {};
    const i16(*m)[3] = mx == 0 ? g.rt : mx == 1 ? g.llm : mx == 2 ? g.lcm : kZero;
    i64 vec[3];
    if (vsel == 3) {
        for (int i = 0; i < 3; ++i) vec[i] = g.ir[i + 1];
    } else {
        for (int i = 0; i < 3; ++i) vec[i] = g.v[vsel][i];
    }
    const i32* t = tx == 0 ? g.tr : tx == 1 ? g.bk : tx == 2 ? g.fc : nullptr;
    static constexpr u32 kPos[3] = {GTE_FLAG_MAC1_POS, GTE_FLAG_MAC2_POS, GTE_FLAG_MAC3_POS};
    static constexpr u32 kNeg[3] = {GTE_FLAG_MAC1_NEG, GTE_FLAG_MAC2_NEG, GTE_FLAG_MAC3_NEG};
    for (int i = 0; i < 3; ++i) {
        i64 sum = ((i64)(t ? t[i] : 0) << 12) + m[i][0] * vec[0] + m[i][1] * vec[1] + m[i][2] * vec[2];
        i64 sh = sum >> s;
        if (sh > kMac123Max) g.flag |= kPos[i];
        if (sh < kMac123Min) g.flag |= kNeg[i];
        g.mac[i + 1] = (i32)sh;
    }
    saturate_ir123(g, cmd);
    finish_flag(g);
}

// Depth cue before the colour multiply (deliberate difference 2).
void gte_ncds_internal(GTEState& g, int vec, u32 cmd) {
    light_transform(g, vec, cmd);
    light_color(g, cmd);
    depth_cue_from_ir(g, cmd);
    color_output(g, cmd);
}

void gte_nccs_internal(GTEState& g, int vec, u32 cmd) {
    light_transform(g, vec, cmd);
    light_color(g, cmd);
    color_output(g, cmd);
}

void gte_ncs_internal(GTEState& g, int vec, u32 cmd) {
    light_transform(g, vec, cmd);
    light_color(g, cmd);
    color_from_mac(g);
}

u32 gte_ncds(GTEState& g, u32 cmd) {
    g.flag = 0;
    gte_ncds_internal(g, 0, cmd);
    finish_flag(g);
    return g.flag;
}

// Depth cue before the colour multiply (deliberate difference 2).
u32 gte_cdp(GTEState& g, u32 cmd) {
    g.flag = 0;
    light_color(g, cmd);
    depth_cue_from_ir(g, cmd);
    color_output(g, cmd);
    finish_flag(g);
    return g.flag;
}

void gte_ncdt(GTEState& g, u32 cmd) {
    g.flag = 0;
    for (int v = 0; v < 3; ++v) gte_ncds_internal(g, v, cmd);
    finish_flag(g);
}

u32 gte_nccs(GTEState& g, u32 cmd) {
    g.flag = 0;
    gte_nccs_internal(g, 0, cmd);
    finish_flag(g);
    return g.flag;
}

u32 gte_cc(GTEState& g, u32 cmd) {
    g.flag = 0;
    light_color(g, cmd);
    color_output(g, cmd);
    finish_flag(g);
    return g.flag;
}

u32 gte_ncs(GTEState& g, u32 cmd) {
    g.flag = 0;
    gte_ncs_internal(g, 0, cmd);
    finish_flag(g);
    return g.flag;
}

u32 gte_nct(GTEState& g, u32 cmd) {
    g.flag = 0;
    for (int v = 0; v < 3; ++v) gte_ncs_internal(g, v, cmd);
    finish_flag(g);
    return g.flag;
}

void gte_sqr(GTEState& g, u32 cmd) {
    g.flag = 0;
    const int s = shift_of(cmd);
    for (int i = 1; i <= 3; ++i) g.mac[i] = (i32)(((i64)g.ir[i] * g.ir[i]) >> s);
    saturate_ir123(g, cmd);
    finish_flag(g);
}

// The colour product stays in IR before the depth cue (deliberate
// difference 3).
void gte_dpcl(GTEState& g, u32 cmd) {
    g.flag = 0;
    color_product(g, cmd);
    depth_cue_from_ir(g, cmd);
    color_from_mac(g);
    finish_flag(g);
}

void gte_dpct(GTEState& g, u32 cmd) {
    g.flag = 0;
    for (int pass = 0; pass < 3; ++pass) {
        const u32 c = g.rgb[0];
        for (int i = 1; i <= 3; ++i) g.ir[i] = (i16)(((c >> (8 * (i - 1))) & 0xFF) << 4);
        depth_cue_from_ir(g, cmd);
        color_from_mac(g);
    }
    finish_flag(g);
}

static void average_z(GTEState& g, i64 m) {
    mac0_flags(g, m);
    g.mac[0] = (i32)m;
    i64 o = m >> 12;
    if (o < 0) { o = 0; g.flag |= GTE_FLAG_SZ3_OTZ_SAT; }
    else if (o > 0xFFFF) { o = 0xFFFF; g.flag |= GTE_FLAG_SZ3_OTZ_SAT; }
    g.otz = (u16)o;
}

u32 gte_avsz3(GTEState& g, u32) {
    g.flag = 0;
    average_z(g, (i64)g.zsf3 * ((i64)g.sz[1] + g.sz[2] + g.sz[3]));
    finish_flag(g);
    return g.flag;
}

u32 gte_avsz4(GTEState& g, u32) {
    g.flag = 0;
    average_z(g, (i64)g.zsf4 * ((i64)g.sz[0] + g.sz[1] + g.sz[2] + g.sz[3]));
    finish_flag(g);
    return g.flag;
}

void gte_gpf(GTEState& g, u32 cmd) {
    g.flag = 0;
    const int s = shift_of(cmd);
    for (int i = 1; i <= 3; ++i) g.mac[i] = (i32)(((i64)g.ir[i] * g.ir[0]) >> s);
    saturate_ir123(g, cmd);
    color_from_mac(g);
    finish_flag(g);
}

void gte_gpl(GTEState& g, u32 cmd) {
    g.flag = 0;
    const int s = shift_of(cmd);
    for (int i = 1; i <= 3; ++i)
        g.mac[i] = (i32)((((i64)g.mac[i] << s) + (i64)g.ir[i] * g.ir[0]) >> s);
    saturate_ir123(g, cmd);
    color_from_mac(g);
    finish_flag(g);
}

void gte_ncct(GTEState& g, u32 cmd) {
    g.flag = 0;
    for (int v = 0; v < 3; ++v) gte_nccs_internal(g, v, cmd);
    finish_flag(g);
}

bool gte_run_command(GTEState& g, u32 cmd) {
    switch (cmd & 0x3F) {
    case GTE_OP_RTPS: gte_rtps(g, cmd); break;
    case GTE_OP_NCLIP: {
        gte_nclip(g, cmd);
        gte_nclip_precise_update(g.mac[0], g.sxy, gpu_ws_precise_nclip_enabled() != 0);
        break;
    }
    case GTE_OP_OP: gte_op(g, cmd); break;
    case GTE_OP_DPCS: gte_dpcs(g, cmd); break;
    case GTE_OP_INTPL: gte_intpl(g, cmd); break;
    case GTE_OP_MVMVA: gte_mvmva(g, cmd); break;
    case GTE_OP_NCDS: gte_ncds(g, cmd); break;
    case GTE_OP_CDP: gte_cdp(g, cmd); break;
    case GTE_OP_NCDT: gte_ncdt(g, cmd); break;
    case GTE_OP_NCCS: gte_nccs(g, cmd); break;
    case GTE_OP_CC: gte_cc(g, cmd); break;
    case GTE_OP_NCS: gte_ncs(g, cmd); break;
    case GTE_OP_NCT: gte_nct(g, cmd); break;
    case GTE_OP_SQR: gte_sqr(g, cmd); break;
    case GTE_OP_DPCL: gte_dpcl(g, cmd); break;
    case GTE_OP_DPCT: gte_dpct(g, cmd); break;
    case GTE_OP_AVSZ3: gte_avsz3(g, cmd); break;
    case GTE_OP_AVSZ4: gte_avsz4(g, cmd); break;
    case GTE_OP_RTPT: gte_rtpt(g, cmd); break;
    case GTE_OP_GPF: gte_gpf(g, cmd); break;
    case GTE_OP_GPL: gte_gpl(g, cmd); break;
    case GTE_OP_NCCT: gte_ncct(g, cmd); break;
    default: return false;
    }
    return true;
}

}  // namespace Quorvane::GTE
