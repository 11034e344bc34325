// GTE register file: access rules on the CPU record's backing words, the
// canonical stored form, the working-copy transfer and the command entry.
#include "runtime/gte/gte.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/fatal.h"
#include "runtime/gte/gte_cpp.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/precision/pgxp.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/ws_gte.h"

// Cycles from the issuing instruction to the result: the console's counts
// minus one. AVSZ4 is one cycle shorter still (4, not 5); this is one of the
// deliberate differences listed in gte_commands.cpp, kept so that guest time,
// and with it every snapshot and determinism digest, stays as this runtime
// has always counted it.
extern "C" const u8 PSX_GTE_LAT_M1[64] = {
    /* 0x00 */ 14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,
    /* 0x10 */ 7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
    /* 0x20 */ 29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,
    /* 0x30 */ 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,
};

namespace Quorvane::GTE {
namespace {

inline u32 zext16(u32 v) { return v & 0xFFFFu; }
// Bits above 15 are dropped before the extension, so stale upper halves don't matter: 0x00018000
// becomes 0xFFFF8000.
inline u32 sext16(u32 v) { return (u32)(i32)(i16)(u16)v; }
inline i16 lo16(u32 v) { return (i16)(u16)v; }
inline i16 hi16(u32 v) { return (i16)(u16)(v >> 16); }
// Both halves pass through u16 first; a negative lo would otherwise spread its sign bits over hi.
// For lo = -1, hi = 2 the word is 0x0002FFFF.
inline u32 pack16(i16 lo, i16 hi) { return (u32)(u16)lo | ((u32)(u16)hi << 16); }

// 16-bit control registers, all stored and read sign-extended as the console
// does: R33, L33, LB3 and H (the divide still takes H unsigned) as well as
// DQA, ZSF3 and ZSF4.
inline bool ctrl_sext(u32 n) {
    // canonicalize_ctrl repeats this list as kSext; the two must name the same registers, or a
    // read and the stored word would disagree.
    return n == GTE_R33 || n == GTE_L33 || n == GTE_LB3 || n == GTE_H || n == GTE_DQA || n == GTE_ZSF3 ||
           n == GTE_ZSF4;
}

// 16-bit data registers: OTZ and the Z FIFO are unsigned, the vector Zs and
// IR0-IR3 read back sign-extended.
inline bool data_zext(u32 n) { return n == GTE_OTZ || (n >= GTE_SZ0 && n <= GTE_SZ3); }
inline bool data_sext(u32 n) {
    return n == GTE_VZ0 || n == GTE_VZ1 || n == GTE_VZ2 || (n >= GTE_IR0 && n <= GTE_IR3);
}

// FLAG as stored by CTC2 or a command: bits 12-30, and bit 31 summing up the
// error bits among them.
inline u32 flag_with_summary(u32 v) {
    // The mask also removes an incoming bit 31, so the summary depends on the error bits alone:
    // 0x80000000 stores as 0, 0x00002000 as 0x80002000, and 0x00001000 (IR0 saturation, not an
    // error bit) stays as it is.
    v &= GTE_FLAG_WRITABLE;
    return (v & GTE_FLAG_ERROR_MASK) ? v | GTE_FLAG_ERROR : v;
}

inline void canonicalize_ctrl(u32* c) {
    static constexpr u32 kSext[] = {GTE_R33, GTE_L33, GTE_LB3, GTE_H, GTE_DQA, GTE_ZSF3, GTE_ZSF4};
    for (u32 n : kSext) c[n] = sext16(c[n]);
}

inline u32 irgb_of_words(const u32* d) {
    return gte_irgb(lo16(d[GTE_IR1]), lo16(d[GTE_IR2]), lo16(d[GTE_IR3]));
}

// Brings the backing words to the form the access functions store, since generated code may have
// written some of them directly. SXYP, IRGB, ORGB and LZCR are rebuilt from the registers they
// derive from, so whatever their own words held is lost. FLAG is left alone. A second run changes
// nothing.
void canonicalize_backing(CPUState* cpu) {
    u32* d = cpu->gte_data;
    u32* c = cpu->gte_ctrl;
    d[GTE_VZ0] = sext16(d[GTE_VZ0]);
    d[GTE_VZ1] = sext16(d[GTE_VZ1]);
    d[GTE_VZ2] = sext16(d[GTE_VZ2]);
    d[GTE_OTZ] = zext16(d[GTE_OTZ]);
    for (u32 n = GTE_SZ0; n <= GTE_SZ3; ++n) d[n] = zext16(d[n]);
    for (u32 n = GTE_IR0; n <= GTE_IR3; ++n) d[n] = sext16(d[n]);
    d[GTE_SXYP] = d[GTE_SXY2];
    // RES1 is a plain 32-bit register: whatever was written stays.
    d[GTE_IRGB] = d[GTE_ORGB] = irgb_of_words(d);
    d[GTE_LZCR] = gte_lzcr(d[GTE_LZCS]);
    canonicalize_ctrl(c);
}

// On a little-endian host the five backing words of a matrix hold its nine
// elements as consecutive 16-bit values (low half first), and a vector's XY
// and Z words hold X, Y, Z the same way.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "register unpacking assumes a little-endian host");

// Copies 18 bytes: four full words and the low half of the fifth, whose upper half is ignored.
inline void load_matrix(const u32* c, u32 base, i16 m[3][3]) { std::memcpy(m, &c[base], 9 * sizeof(i16)); }

// The inverse of load_matrix. The ninth element has a word to itself and is sign-extended into it,
// which is the form canonicalize_ctrl gives R33, L33 and LB3.
void store_matrix(u32* c, u32 base, const i16 m[3][3]) {
    c[base + 0] = pack16(m[0][0], m[0][1]);
    c[base + 1] = pack16(m[0][2], m[1][0]);
    c[base + 2] = pack16(m[1][1], m[1][2]);
    c[base + 3] = pack16(m[2][0], m[2][1]);
    c[base + 4] = (u32)(i32)m[2][2];
}

inline u32 rgb_word(const u8 b[4]) {
    return (u32)b[0] | ((u32)b[1] << 8) | ((u32)b[2] << 16) | ((u32)b[3] << 24);
}

}  // namespace

// Counts the leading bits equal to the sign bit. Negative values are inverted so that leading ones
// become leading zeros: 0xFFF00000 turns into 0x000FFFFF and gives 12. Both 0 and 0xFFFFFFFF end
// up as 0 and give 32, which needs its own return because __builtin_clz(0) is undefined.
u32 gte_lzcr(u32 lzcs) {
    u32 v = (lzcs & 0x80000000u) ? ~lzcs : lzcs;
    if (v == 0) return 32;
    return (u32)__builtin_clz(v);
}

// Packs IR1 to IR3 into 5-bit fields, IR1 lowest. Each is divided by 128 and limited to 0..31, so
// 0x400, 0x1000 and -5 become 8, 31 and 0, giving 0x03E8.
u32 gte_irgb(i16 ir1, i16 ir2, i16 ir3) {
    auto comp = [](i16 v) -> u32 {
        if (v <= 0) return 0;
        u32 c = (u32)v >> 7;
        return c > 31 ? 31 : c;
    };
    return comp(ir1) | (comp(ir2) << 5) | (comp(ir3) << 10);
}

// Unpacks the backing words into a working copy without changing them. The words need not be
// canonical: 16-bit registers are cut to their low half, and LZCR is computed from LZCS instead of
// being read.
void gte_load_state(const CPUState* cpu, GTEState& g) {
    const u32* d = cpu->gte_data;
    const u32* c = cpu->gte_ctrl;
    // Vector i occupies words 2i and 2i+1; the six bytes are its XY word and the low half of its Z
    // word.
    for (int i = 0; i < 3; ++i) std::memcpy(g.v[i], &d[2 * i], 3 * sizeof(i16));
    g.sxy[0] = d[GTE_SXY0];
    g.sxy[1] = d[GTE_SXY1];
    g.sxy[2] = d[GTE_SXY2];
    // The fourth entry mirrors SXY2, as SXYP does in the register file; gte_mtc2 keeps the two
    // equal.
    g.sxy[3] = d[GTE_SXY2];
    for (int i = 0; i < 4; ++i) g.sz[i] = (u16)d[GTE_SZ0 + i];
    for (int i = 0; i < 4; ++i) g.rgbc[i] = (u8)(d[GTE_RGBC] >> (8 * i));
    for (int i = 0; i < 3; ++i) g.rgb[i] = d[GTE_RGB0 + i];
    load_matrix(c, GTE_R11R12, g.rt);
    load_matrix(c, GTE_L11L12, g.llm);
    load_matrix(c, GTE_LR1LR2, g.lcm);
    for (int i = 0; i < 3; ++i) {
        g.tr[i] = (i32)c[GTE_TRX + i];
        g.bk[i] = (i32)c[GTE_RBK + i];
        g.fc[i] = (i32)c[GTE_RFC + i];
    }
    g.ofx = (i32)c[GTE_OFX];
    g.ofy = (i32)c[GTE_OFY];
    // H is stored sign-extended but used unsigned, so 0xFFFF8000 loads as 32768.
    g.h = (u16)c[GTE_H];
    g.dqa = lo16(c[GTE_DQA]);
    g.dqb = (i32)c[GTE_DQB];
    g.zsf3 = lo16(c[GTE_ZSF3]);
    g.zsf4 = lo16(c[GTE_ZSF4]);
    for (int i = 0; i < 4; ++i) {
        g.ir[i] = lo16(d[GTE_IR0 + i]);
        g.mac[i] = (i32)d[GTE_MAC0 + i];
    }
    g.otz = (u16)d[GTE_OTZ];
    g.lzcs = (i32)d[GTE_LZCS];
    g.lzcr = gte_lzcr(d[GTE_LZCS]);
    g.res1 = d[GTE_RES1];
    g.flag = c[GTE_FLAG] & GTE_FLAG_WRITABLE;
}

// The data registers every command may change, from RGBC to ORGB, in their
// canonical form (everything but the input vectors, RES1 and LZCS/LZCR).
static inline void store_result_words(u32* d, const GTEState& g) {
    // Shared by gte_store_state and store_command_results, so both leave identical result words.
    // IRGB and ORGB have no field in the working copy and are derived from IR1 to IR3.
    d[GTE_RGBC] = rgb_word(g.rgbc);
    d[GTE_OTZ] = g.otz;
    for (int i = 0; i < 4; ++i) {
        d[GTE_IR0 + i] = sext16((u16)g.ir[i]);
        d[GTE_MAC0 + i] = (u32)g.mac[i];
        d[GTE_SZ0 + i] = g.sz[i];
    }
    d[GTE_SXY0] = g.sxy[0];
    d[GTE_SXY1] = g.sxy[1];
    d[GTE_SXY2] = g.sxy[2];
    d[GTE_SXYP] = g.sxy[2];
    for (int i = 0; i < 3; ++i) d[GTE_RGB0 + i] = g.rgb[i];
    d[GTE_IRGB] = d[GTE_ORGB] = gte_irgb(g.ir[1], g.ir[2], g.ir[3]);
}

// Writes all 32 data and all 32 control words in canonical form, so nothing of the earlier backing
// contents survives.
void gte_store_state(CPUState* cpu, const GTEState& g) {
    u32* d = cpu->gte_data;
    u32* c = cpu->gte_ctrl;
    for (int i = 0; i < 3; ++i) {
        d[2 * i] = pack16(g.v[i][0], g.v[i][1]);
        d[2 * i + 1] = (u32)(i32)g.v[i][2];
    }
    store_result_words(d, g);
    d[GTE_RES1] = g.res1;
    d[GTE_LZCS] = (u32)g.lzcs;
    d[GTE_LZCR] = gte_lzcr((u32)g.lzcs);

    store_matrix(c, GTE_R11R12, g.rt);
    store_matrix(c, GTE_L11L12, g.llm);
    store_matrix(c, GTE_LR1LR2, g.lcm);
    for (int i = 0; i < 3; ++i) {
        c[GTE_TRX + i] = (u32)g.tr[i];
        c[GTE_RBK + i] = (u32)g.bk[i];
        c[GTE_RFC + i] = (u32)g.fc[i];
    }
    c[GTE_OFX] = (u32)g.ofx;
    c[GTE_OFY] = (u32)g.ofy;
    // Back to the sign-extended form that CFC2 returns; the u16 cast in gte_load_state undoes it.
    c[GTE_H] = sext16(g.h);
    c[GTE_DQA] = sext16((u16)g.dqa);
    c[GTE_DQB] = (u32)g.dqb;
    c[GTE_ZSF3] = sext16((u16)g.zsf3);
    c[GTE_ZSF4] = sext16((u16)g.zsf4);
    c[GTE_FLAG] = g.flag;
}

// Write-back after a command: commands change data registers and FLAG only,
// so the control words just take their canonical extensions. Same result as
// gte_store_state for every command.
static void store_command_results(CPUState* cpu, const GTEState& g) {
    u32* d = cpu->gte_data;
    u32* c = cpu->gte_ctrl;
    // Only the Z words need rewriting among the vectors: they have an upper half to extend, while
    // the XY words are full and unchanged by commands.
    d[GTE_VZ0] = (u32)(i32)g.v[0][2];
    d[GTE_VZ1] = (u32)(i32)g.v[1][2];
    d[GTE_VZ2] = (u32)(i32)g.v[2][2];
    store_result_words(d, g);
    d[GTE_LZCR] = gte_lzcr((u32)g.lzcs);
    canonicalize_ctrl(c);
    // Stored as it stands: the summary bit is not recomputed here, so g.flag must already hold it.
    c[GTE_FLAG] = g.flag;
}

// ---- Register rules on a working copy ----

void gte_mtc2(GTEState& g, u32 n, u32 value) {
    // Only the low 8 bits select a register: 0x101 means register 1, while 32 to 255 are ignored.
    n &= 0xFF;
    if (n > 31) return;
    switch (n) {
    case GTE_VXY0: case GTE_VXY1: case GTE_VXY2:
        // XY and Z registers alternate, so n / 2 is the vector index: registers 4 and 5 both give
        // vector 2.
        g.v[n / 2][0] = lo16(value);
        g.v[n / 2][1] = hi16(value);
        break;
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2: g.v[n / 2][2] = lo16(value); break;
    case GTE_RGBC: for (int i = 0; i < 4; ++i) g.rgbc[i] = (u8)(value >> (8 * i)); break;
    case GTE_OTZ: g.otz = (u16)value; break;
    case GTE_IR0: case GTE_IR1: case GTE_IR2: case GTE_IR3: g.ir[n - GTE_IR0] = lo16(value); break;
    case GTE_SXY0: case GTE_SXY1: g.sxy[n - GTE_SXY0] = value; break;
    case GTE_SXY2: g.sxy[2] = g.sxy[3] = value; break;
    case GTE_SXYP:
        // Pushes onto the screen coordinate FIFO. The oldest entry must be overwritten first: A,
        // B, C with D pushed becomes B, C, D.
        g.sxy[0] = g.sxy[1];
        g.sxy[1] = g.sxy[2];
        g.sxy[2] = g.sxy[3] = value;
        break;
    case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3: g.sz[n - GTE_SZ0] = (u16)value; break;
    case GTE_RGB0: case GTE_RGB1: case GTE_RGB2: g.rgb[n - GTE_RGB0] = value; break;
    case GTE_RES1: g.res1 = value; break;
    case GTE_MAC0: case GTE_MAC1: case GTE_MAC2: case GTE_MAC3: g.mac[n - GTE_MAC0] = (i32)value; break;
    case GTE_IRGB:
        // Each 5-bit field is widened by 128, at most to 0xF80, so gte_irgb reads the same 15 bits
        // back. The written word itself is not kept.
        g.ir[1] = (i16)((value & 0x1F) << 7);
        g.ir[2] = (i16)(((value >> 5) & 0x1F) << 7);
        g.ir[3] = (i16)(((value >> 10) & 0x1F) << 7);
        break;
    // ORGB and LZCR are read-only here; writes to them are dropped.
    case GTE_ORGB: break;
    case GTE_LZCS: g.lzcs = (i32)value; g.lzcr = gte_lzcr(value); break;
    case GTE_LZCR: break;
    }
}

u32 gte_mfc2(const GTEState& g, u32 n) {
    n &= 0xFF;
    if (n > 31) return 0;
    switch (n) {
    case GTE_VXY0: case GTE_VXY1: case GTE_VXY2: return pack16(g.v[n / 2][0], g.v[n / 2][1]);
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2: return (u32)(i32)g.v[n / 2][2];
    case GTE_RGBC: return rgb_word(g.rgbc);
    case GTE_OTZ: return g.otz;
    case GTE_IR0: case GTE_IR1: case GTE_IR2: case GTE_IR3: return (u32)(i32)g.ir[n - GTE_IR0];
    case GTE_SXY0: case GTE_SXY1: case GTE_SXY2: return g.sxy[n - GTE_SXY0];
    case GTE_SXYP: return g.sxy[2];
    case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3: return g.sz[n - GTE_SZ0];
    case GTE_RGB0: case GTE_RGB1: case GTE_RGB2: return g.rgb[n - GTE_RGB0];
    case GTE_RES1: return g.res1;
    case GTE_MAC0: case GTE_MAC1: case GTE_MAC2: case GTE_MAC3: return (u32)g.mac[n - GTE_MAC0];
    case GTE_IRGB: case GTE_ORGB: return gte_irgb(g.ir[1], g.ir[2], g.ir[3]);
    case GTE_LZCS: return (u32)g.lzcs;
    // Only LZCR is left at this point.
    default: return g.lzcr;
    }
}

void gte_ctc2(GTEState& g, u32 n, u32 value) {
    n &= 0xFF;
    if (n > 31) return;
    // Word k of a matrix holds elements 2k and 2k+1, counted row by row. Register 1 (R13R21) gives
    // elements 2 and 3, which are m[0][2] and m[1][0], so a word can span two rows.
    auto set_pair = [&](i16 m[3][3], u32 base) {
        u32 k = n - base;  // 0..4
        // The fifth word holds one element only; going on would index element 9, past the end of
        // the matrix.
        if (k == 4) { m[2][2] = lo16(value); return; }
        int e0 = (int)(2 * k), e1 = e0 + 1;
        m[e0 / 3][e0 % 3] = lo16(value);
        m[e1 / 3][e1 % 3] = hi16(value);
    };
    // The chain relies on ascending register numbers: each test only sees what the earlier ones
    // let through, so the order must not change.
    if (n <= GTE_R33) set_pair(g.rt, GTE_R11R12);
    else if (n <= GTE_TRZ) g.tr[n - GTE_TRX] = (i32)value;
    else if (n <= GTE_L33) set_pair(g.llm, GTE_L11L12);
    else if (n <= GTE_BBK) g.bk[n - GTE_RBK] = (i32)value;
    else if (n <= GTE_LB3) set_pair(g.lcm, GTE_LR1LR2);
    else if (n <= GTE_BFC) g.fc[n - GTE_RFC] = (i32)value;
    else switch (n) {
    case GTE_OFX: g.ofx = (i32)value; break;
    case GTE_OFY: g.ofy = (i32)value; break;
    case GTE_H: g.h = (u16)value; break;
    case GTE_DQA: g.dqa = lo16(value); break;
    case GTE_DQB: g.dqb = (i32)value; break;
    case GTE_ZSF3: g.zsf3 = lo16(value); break;
    case GTE_ZSF4: g.zsf4 = lo16(value); break;
    // Only FLAG gets here.
    default: g.flag = flag_with_summary(value); break;
    }
}

u32 gte_cfc2(const GTEState& g, u32 n) {
    n &= 0xFF;
    if (n > 31) return 0;
    // Mirrors set_pair in gte_ctc2; the last element is returned sign-extended instead of paired.
    auto get_pair = [&](const i16 m[3][3], u32 base) -> u32 {
        u32 k = n - base;
        if (k == 4) return (u32)(i32)m[2][2];
        int e0 = (int)(2 * k), e1 = e0 + 1;
        return pack16(m[e0 / 3][e0 % 3], m[e1 / 3][e1 % 3]);
    };
    if (n <= GTE_R33) return get_pair(g.rt, GTE_R11R12);
    if (n <= GTE_TRZ) return (u32)g.tr[n - GTE_TRX];
    if (n <= GTE_L33) return get_pair(g.llm, GTE_L11L12);
    if (n <= GTE_BBK) return (u32)g.bk[n - GTE_RBK];
    if (n <= GTE_LB3) return get_pair(g.lcm, GTE_LR1LR2);
    if (n <= GTE_BFC) return (u32)g.fc[n - GTE_RFC];
    switch (n) {
    case GTE_OFX: return (u32)g.ofx;
    case GTE_OFY: return (u32)g.ofy;
    case GTE_H: return sext16(g.h);
    case GTE_DQA: return (u32)(i32)g.dqa;
    case GTE_DQB: return (u32)g.dqb;
    case GTE_ZSF3: return (u32)(i32)g.zsf3;
    case GTE_ZSF4: return (u32)(i32)g.zsf4;
    default: return g.flag;
    }
}

}  // namespace Quorvane::GTE

using namespace Quorvane::GTE;

// ---- Register access on the CPU record ----

extern "C" u32 gte_read_data(CPUState* cpu, u32 n) {
    n &= 0xFF;
    if (n > 31) return 0;
    const u32* d = cpu->gte_data;
    // The extension is applied on reading because the backing word may not be canonical yet; the
    // word itself is not corrected.
    if (data_zext(n)) return zext16(d[n]);
    if (data_sext(n)) return sext16(d[n]);
    switch (n) {
    case GTE_SXYP: return d[GTE_SXY2];
    case GTE_IRGB: case GTE_ORGB: return irgb_of_words(d);
    case GTE_LZCR: return gte_lzcr(d[GTE_LZCS]);
    default: return d[n];
    }
}

extern "C" u32 gte_read_ctrl(CPUState* cpu, u32 n) {
    n &= 0xFF;
    if (n > 31) return 0;
    u32 v = cpu->gte_ctrl[n];
    return ctrl_sext(n) ? sext16(v) : v;
}

extern "C" void gte_write_data(CPUState* cpu, u32 n, u32 value) {
    n &= 0xFF;
    if (n > 31) return;
    // Must come before the write: it rebuilds derived words from the old register values, and the
    // code below then updates just the words that depend on n.
    canonicalize_backing(cpu);
    u32* d = cpu->gte_data;
    if (data_zext(n)) {
        d[n] = zext16(value);
        return;
    }
    if (data_sext(n)) {
        d[n] = sext16(value);
        // IR0 takes no part in IRGB, so the colour words change only for IR1 to IR3.
        if (n != GTE_IR0) d[GTE_IRGB] = d[GTE_ORGB] = irgb_of_words(d);
        return;
    }
    // A replay sandbox still changes the CPU record it was given, but the precision tracker
    // outside it is not told.
    const bool notify = !gte_replay_sandbox_active();
    switch (n) {
    case GTE_SXY0: case GTE_SXY1:
        d[n] = value;
        if (notify) pgxp_gte_reg_written(n, value);
        return;
    case GTE_SXYP:
        // A write to SXYP shifts the FIFO, then falls through to store the new last entry; a write
        // to SXY2 replaces that entry without shifting.
        d[GTE_SXY0] = d[GTE_SXY1];
        d[GTE_SXY1] = d[GTE_SXY2];
        [[fallthrough]];
    case GTE_SXY2:
        d[GTE_SXY2] = d[GTE_SXYP] = value;
        if (notify) {
            pgxp_gte_reg_written(GTE_SXY2, value);
            pgxp_gte_reg_written(GTE_SXYP, value);
        }
        return;
    case GTE_IRGB:
        d[GTE_IR1] = (value & 0x1F) << 7;
        d[GTE_IR2] = ((value >> 5) & 0x1F) << 7;
        d[GTE_IR3] = ((value >> 10) & 0x1F) << 7;
        // Equal to what irgb_of_words would give, since the 5-bit fields survive the widening
        // unchanged.
        d[GTE_IRGB] = d[GTE_ORGB] = value & 0x7FFF;
        return;
    // The written value is ignored; the word is derived from IR1 to IR3 again.
    case GTE_ORGB: d[GTE_IRGB] = d[GTE_ORGB] = irgb_of_words(d); return;
    case GTE_LZCS: d[GTE_LZCS] = value; d[GTE_LZCR] = gte_lzcr(value); return;
    case GTE_LZCR: d[GTE_LZCR] = gte_lzcr(d[GTE_LZCS]); return;
    default: d[n] = value; return;
    }
}

extern "C" void gte_write_ctrl(CPUState* cpu, u32 n, u32 value) {
    n &= 0xFF;
    if (n > 31) return;
    canonicalize_backing(cpu);
    // The value is brought to its stored form first, because the canonicalisation above has
    // already run and won't see it.
    if (ctrl_sext(n)) value = sext16(value);
    else if (n == GTE_FLAG) value = flag_with_summary(value);
    cpu->gte_ctrl[n] = value;
}

extern "C" void gte_canonicalize_cpu_state(CPUState* cpu) {
    canonicalize_backing(cpu);
    pgxp_invalidate_all();
    gte_new_generation_or_defer();
}

// The mask keeps the index within the 64 entries whatever the other command bits are: RTPS gives
// 14, AVSZ4 gives 4.
extern "C" u32 psx_gte_cmd_latency(u32 command) { return PSX_GTE_LAT_M1[command & 0x3F]; }

extern "C" u64 gte_get_exec_count(void) { return 0; }

// Runs a command on a local copy: load, execute, write back, then mark the GTE busy. The CPU
// record's registers stay untouched until the command has been recognised.
extern "C" void gte_execute(CPUState* cpu, u32 command) {
    GTEState g;
    gte_load_state(cpu, g);
    const u32 op = command & 0x3F;
    // Reports the number of vertices projected, one for RTPS and three for RTPT. Replays in the
    // sandbox are left out so that they don't add to the count.
    if ((op == GTE_OP_RTPS || op == GTE_OP_RTPT) && !gte_replay_sandbox_active())
        psx_ws_note_gte_project(op == GTE_OP_RTPS ? 1 : 3);
    if (!gte_run_command(g, command)) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "GTE unknown command 0x%02X (word 0x%08X)", (unsigned)op,
                      (unsigned)command);
        // Written before the halt, which ends the program. The file is replaced each time, and
        // failing to open it doesn't prevent the halt.
        if (FILE* f = std::fopen("psx_crash.txt", "w")) {
            std::fprintf(f, "%s\n", msg);
            std::fclose(f);
        }
        psx_fatal_halt(msg);
    }
    store_command_results(cpu, g);
    psx_gte_set(cpu, psx_gte_cmd_latency(command));
}
