// Precision shadow: carries 16.16 screen coordinates beside guest words
// through GTE registers, CPU registers and memory.
#include "runtime/precision/pgxp.h"

#include <cstdlib>
#include <cstring>

#include "runtime/precision/gte_precision.h"
#include "runtime/precision/pgxp_cpp.h"

namespace Quorvane::PGXP {
namespace {

// Tracks a fractional position for each half of a guest word as the guest moves it about, so a
// vertex read back from memory can regain its sub-pixel position. Projection results enter at
// pgxp_gte_push_sxy. The load, store, ALU and COP2 hooks then copy shadows between s_gte, s_regs
// and the RAM and scratchpad arrays, and pgxp_get_precise_vertex consumes them. Steps that cannot
// be followed exactly leave a plain integer shadow. Validity rests on the shared generation s_gen
// plus a comparison with the real word. pgxp_set_enabled must succeed first, since it allocates
// the RAM shadows and turns the hooks on.
constexpr u32 kRamWords = 524288;     // 2 MiB / 4
constexpr u32 kScratchWords = 256;    // 1 KiB / 4
constexpr u32 kXY = PGXP_FLAG_X | PGXP_FLAG_Y;

// Instruction fields.
inline u32 op_of(u32 i) { return i >> 26; }
inline u32 rs_of(u32 i) { return (i >> 21) & 31; }
inline u32 rt_of(u32 i) { return (i >> 16) & 31; }
inline u32 rd_of(u32 i) { return (i >> 11) & 31; }

PGXPValue* s_ram = nullptr;
PGXPValue s_scratch[kScratchWords];
// The 32 general registers, with two more slots for HI and LO.
PGXPValue s_regs[34];
PGXPValue s_gte[32];

// Starts at 1 so that zero-filled shadows, whose gen is 0, begin invalid.
u32 s_gen = 1;
int s_enabled = 0;
int s_cpu_mode = 0;
float s_tolerance = 0.5f;
int s_depth = 0;
// An invalidation was requested during suppression and is owed when the outermost bracket closes.
bool s_deferred = false;
// Holds s_enabled && s_depth == 0, kept up to date by the control functions so that the hooks test
// one flag.
bool s_active = false;
PgxpStats s_stats;

inline bool valid(const PGXPValue& v) { return v.gen == s_gen; }

// Records a known word without precise halves. The shadow is valid but flagless, so x_matches and
// y_matches fail and half_x and half_y use the integer halves.
inline void set_int(PGXPValue& v, u32 word) {
    v.x = v.y = 0;
    v.z = 0;
    v.flags = 0;
    v.value = word;
    v.gen = s_gen;
}

// A valid shadow drops the halves that no longer match w and takes w.
inline void revalidate(PGXPValue& v, u32 w) {
    if (!valid(v)) return;
    // The XOR isolates changed bits per half. With a recorded 0x00500064 and a real 0x00510064
    // only the high half differs, so Y and Z go and X survives. Depth belongs to the pair, so
    // losing either half drops it.
    if ((v.flags & PGXP_FLAG_X) && ((v.value ^ w) & 0xFFFFu)) v.flags &= ~(PGXP_FLAG_X | PGXP_FLAG_Z);
    if ((v.flags & PGXP_FLAG_Y) && ((v.value ^ w) & 0xFFFF0000u)) v.flags &= ~(PGXP_FLAG_Y | PGXP_FLAG_Z);
    v.value = w;
}

inline PGXPValue revalidated(PGXPValue v, u32 w) {
    revalidate(v, w);
    return v;
}

inline bool x_matches(const PGXPValue& v, u32 w) {
    return valid(v) && (v.flags & PGXP_FLAG_X) && !((v.value ^ w) & 0xFFFFu);
}
inline bool y_matches(const PGXPValue& v, u32 w) {
    return valid(v) && (v.flags & PGXP_FLAG_Y) && !((v.value ^ w) & 0xFFFF0000u);
}

// Ignoring the top three address bits makes the segment mirrors share one shadow, and the modulo
// folds the 2 MiB RAM repeats together: 0x80200010 and 0x00000010 both give entry 4. Returns null
// outside RAM and scratchpad, and for RAM before the array is allocated.
PGXPValue* mem(u32 address) {
    if ((address & 0x1F800000u) == 0) return s_ram ? &s_ram[(address >> 2) % kRamWords] : nullptr;
    if ((address & 0x1FFFFC00u) == 0x1F800000u) return &s_scratch[(address >> 2) % kScratchWords];
    return nullptr;
}

// A register's shadow, or none for r0.
inline const PGXPValue* reg_src(u32 r) { return r == 0 ? nullptr : &s_regs[r]; }

// 16.16 of a half: the precise value when the shadow matches, else the
// integer half.
inline i32 half_x(const PGXPValue* r, u32 w) { return r && x_matches(*r, w) ? r->x : (i32)(w << 16); }
inline i32 half_y(const PGXPValue* r, u32 w) { return r && y_matches(*r, w) ? r->y : (i32)(w & 0xFFFF0000u); }
inline bool any_half(const PGXPValue* r, u32 w) { return r && (x_matches(*r, w) || y_matches(*r, w)); }

PGXPValue make(i32 x, i32 y, u16 flags, u32 value) {
    PGXPValue v;
    v.x = x;
    v.y = y;
    v.z = 0;
    v.flags = flags;
    v.value = value;
    v.gen = s_gen;
    return v;
}

void clear_all() {
    if (s_ram) std::memset(s_ram, 0, kRamWords * sizeof(PGXPValue));
    std::memset(s_scratch, 0, sizeof s_scratch);
    std::memset(s_regs, 0, sizeof s_regs);
    std::memset(s_gte, 0, sizeof s_gte);
}

// Follows register-form instructions. Plain moves carry shadows in both modes; 16-bit shifts, add,
// subtract, OR of two registers and HI/LO transfers do so only in CPU mode. Other operations leave
// an integer shadow, so a stale position cannot outlive its register's overwrite.
void alu_special(u32 insn, u32 result, u32 op1, u32 op2) {
    const u32 funct = insn & 63;
    const u32 rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    // Handled before the rd test, because these instructions name their target through funct and
    // leave rd zero.
    if (funct == 0x11 || funct == 0x13) {  // MTHI, MTLO
        PGXPValue& dst = s_regs[funct == 0x11 ? kRegHi : kRegLo];
        if (s_cpu_mode && rs != 0 && valid(s_regs[rs])) dst = revalidated(s_regs[rs], op1);
        else set_int(dst, result);
        return;
    }
    if (rd == 0) return;
    PGXPValue& dst = s_regs[rd];
    switch (funct) {
    case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: {  // shifts
        // Variable shifts take the count from op2, the immediate forms from the instruction. Only
        // a count of 16 moves one half exactly onto the other.
        const u32 amount = funct >= 4 ? (op2 & 31) : ((insn >> 6) & 31);
        if (!(s_cpu_mode && amount == 16 && rt != 0 && valid(s_regs[rt]))) {
            set_int(dst, result);
            return;
        }
        revalidate(s_regs[rt], op1);
        // Copied by value because rd may be the same register as rt.
        const PGXPValue src = s_regs[rt];
        const bool left = funct == 0x00 || funct == 0x04;
        PGXPValue d = make(0, 0, 0, result);
        if (left) {
            // A left shift by 16 leaves a low half of exactly zero, so X is known whatever the
            // source held. If 0x00500064 carries x = 100.5, the result 0x00640000 gets y = 100.5
            // and x = 0.
            d.flags = PGXP_FLAG_X;
            if (src.flags & PGXP_FLAG_X) {
                d.y = src.x;
                d.flags |= PGXP_FLAG_Y;
            }
        } else {
            // The high half is now zero or sign fill, which is exact as an integer, while the old
            // Y becomes X.
            d.y = (i32)(result & 0xFFFF0000u);
            d.flags = PGXP_FLAG_Y;
            if (src.flags & PGXP_FLAG_Y) {
                d.x = src.y;
                d.flags |= PGXP_FLAG_X;
            }
        }
        dst = d;
        return;
    }
    case 0x10: case 0x12: {  // MFHI, MFLO
        const PGXPValue& src = s_regs[funct == 0x10 ? kRegHi : kRegLo];
        if (s_cpu_mode && valid(src)) dst = revalidated(src, result);
        else set_int(dst, result);
        return;
    }
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x25: {
        const bool is_sub = funct == 0x22 || funct == 0x23;
        // Adding or ORing with r0 copies a register, so the whole shadow follows, depth included,
        // even with CPU mode off.
        if (!is_sub && (rs == 0 || rt == 0)) {  // a move
            const u32 other = rs == 0 ? rt : rs;
            if (other != 0 && valid(s_regs[other])) dst = revalidated(s_regs[other], result);
            else set_int(dst, result);
            return;
        }
        if (!s_cpu_mode) {
            set_int(dst, result);
            return;
        }
        const PGXPValue* a = reg_src(rs);
        const PGXPValue* b = reg_src(rt);
        if (funct == 0x25) {  // OR
            PGXPValue d = make(0, 0, 0, result);
            // Only operands without common bits count as a merge of halves, as in 0x00500000 |
            // 0x00000064, where Y comes from op1 and X from op2.
            if (!(op1 & op2)) {
                bool xv = false, yv = false;
                const PGXPValue* lsrc = (op1 & 0xFFFFu) == 0 ? b : a;
                const u32 lw = (op1 & 0xFFFFu) == 0 ? op2 : op1;
                if (lsrc && x_matches(*lsrc, lw)) {
                    d.x = lsrc->x;
                    xv = true;
                }
                const PGXPValue* hsrc = op1 < 0x10000u ? b : a;
                const u32 hw = op1 < 0x10000u ? op2 : op1;
                if (hsrc && y_matches(*hsrc, hw)) {
                    d.y = hsrc->y;
                    yv = true;
                } else if ((result >> 16) == 0) {
                    // A zero high half is exact even when no source shadow vouches for it; the low
                    // half gets the same treatment below.
                    d.y = 0;
                    yv = true;
                }
                if ((result & 0xFFFFu) == 0) xv = true;
                d.flags = (u16)((xv ? PGXP_FLAG_X : 0) | (yv ? PGXP_FLAG_Y : 0));
            }
            dst = d;
            return;
        }
        // The packed halves may be treated separately only if no carry or borrow crosses bit 16.
        // 0x0050FFFF + 1 would alter Y through X, so it falls back to an integer shadow. The
        // result test also rejects a result that is not the plain 32-bit sum or difference.
        const u32 la = op1 & 0xFFFFu, lb = op2 & 0xFFFFu;
        bool ok;
        if (is_sub) ok = la >= lb && (la - lb) == (result & 0xFFFFu) && result == op1 - op2;
        else ok = la + lb <= 0xFFFFu && (la + lb) == (result & 0xFFFFu) && result == op1 + op2;
        if (!ok || !(any_half(a, op1) || any_half(b, op2))) {
            set_int(dst, result);
            return;
        }
        // A half without a precise value joins in as an integer. Adding plain 0x00020003 to
        // 0x00500064 with x = 100.5 and an integer Y gives 0x00520067 with x = 103.5 and y = 82.
        // Unsigned arithmetic keeps wraparound defined.
        const u32 xa = (u32)half_x(a, op1), xb = (u32)half_x(b, op2);
        const u32 ya = (u32)half_y(a, op1), yb = (u32)half_y(b, op2);
        dst = make((i32)(is_sub ? xa - xb : xa + xb), (i32)(is_sub ? ya - yb : ya + yb), kXY, result);
        return;
    }
    default: set_int(dst, result); return;
    }
}

// Follows immediate-form instructions. Adding or ORing zero passes the halves on in both modes; a
// non-zero immediate is followed only in CPU mode, except for LUI, whose result is fully known.
void alu_immediate(u32 insn, u32 result, u32 op1) {
    const u32 op = op_of(insn), rs = rs_of(insn), rt = rt_of(insn);
    if (rt == 0) return;
    PGXPValue& dst = s_regs[rt];
    const u32 imm = insn & 0xFFFFu;
    const i32 simm = (i16)(u16)imm;
    switch (op) {
    case 0x08: case 0x09: {  // ADDI, ADDIU
        if (simm == 0) {
            if (rs != 0 && valid(s_regs[rs])) dst = revalidated(s_regs[rs], result);
            else set_int(dst, result);
            return;
        }
        if (!s_cpu_mode || rs == 0) {
            set_int(dst, result);
            return;
        }
        const PGXPValue* a = &s_regs[rs];
        // The signed immediate may only move the low half within 0 to 0xFFFF, otherwise Y would
        // change too. For 0x00500064 and -4, low is 96, so x = 100.5 becomes 96.5 and Y is kept.
        const i32 low = (i32)(op1 & 0xFFFFu) + simm;
        if (low < 0 || low > 0xFFFF || result != op1 + (u32)simm || !any_half(a, op1)) {
            set_int(dst, result);
            return;
        }
        dst = make((i32)((u32)half_x(a, op1) + ((u32)simm << 16)), half_y(a, op1), kXY, result);
        return;
    }
    case 0x0D: {  // ORI
        // A non-zero immediate is accepted only over an empty low half, the usual LUI and ORI
        // pair. X is then the immediate itself and Y comes from the register. Depth is not carried
        // over.
        if (!(imm == 0 || (s_cpu_mode && (op1 & 0xFFFFu) == 0))) {
            set_int(dst, result);
            return;
        }
        PGXPValue d = make(0, 0, 0, result);
        const PGXPValue* a = reg_src(rs);
        if (!a || !valid(*a)) {
            if (imm != 0) {
                d.x = (i32)(imm << 16);
                d.flags = PGXP_FLAG_X;
            }
        } else {
            if (y_matches(*a, op1)) {
                d.y = a->y;
                d.flags |= PGXP_FLAG_Y;
            }
            if (imm != 0) {
                d.x = (i32)(imm << 16);
                d.flags |= PGXP_FLAG_X;
            } else if (x_matches(*a, op1)) {
                d.x = a->x;
                d.flags |= PGXP_FLAG_X;
            }
        }
        dst = d;
        return;
    }
    case 0x0F:  // LUI
        // Both halves are known exactly: the immediate above, zero below.
        dst = make(0, (i32)(result & 0xFFFF0000u), kXY, result);
        return;
    default: set_int(dst, result); return;
    }
}

}  // namespace

const PGXPValue* shadow_reg(int index) { return index >= 0 && index < 34 ? &s_regs[index] : nullptr; }
const PGXPValue* shadow_gte(int index) { return index >= 0 && index < 32 ? &s_gte[index] : nullptr; }
const PGXPValue* shadow_mem(u32 address) { return mem(address); }
bool shadow_valid(const PGXPValue* v) { return v && valid(*v); }

}  // namespace Quorvane::PGXP

using namespace Quorvane::PGXP;

extern "C" const PgxpHooks pgxp_hooks_table = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv,
                                               psx_pgxp_cop2};

// ---- CPU hooks ----

extern "C" void psx_pgxp_load(CPUState*, u32 insn, u32 address, u32 value) {
    if (!s_active) return;
    const u32 rt = rt_of(insn);
    if (rt == 0) return;
    PGXPValue& dst = s_regs[rt];
    switch (op_of(insn)) {
    case 0x21: case 0x25: {  // LH, LHU
        // The high half of a halfword load is zero or sign fill, so Y is exact from the start. The
        // loaded half always lands in X, even when it was the Y of its memory word.
        PGXPValue d = make(0, (i32)(value & 0xFFFF0000u), PGXP_FLAG_Y, value);
        const PGXPValue* m = mem(address);
        if (m && valid(*m)) {
            const u32 half = value & 0xFFFFu;
            if (address & 2) {
                if ((m->flags & PGXP_FLAG_Y) && (m->value >> 16) == half) {
                    d.x = m->y;
                    d.flags = kXY;
                }
            } else if ((m->flags & PGXP_FLAG_X) && (m->value & 0xFFFFu) == half) {
                d.x = m->x;
                d.flags = kXY;
            }
        }
        dst = d;
        return;
    }
    case 0x23: {  // LW
        PGXPValue* m = mem(address);
        if (m && valid(*m)) {
            // Memory may have changed without a store hook, so the shadow is checked against the
            // loaded word first. Halves dropped here are dropped in memory as well.
            revalidate(*m, value);
            dst = *m;
        } else {
            set_int(dst, value);
        }
        return;
    }
    default: set_int(dst, value); return;
    }
}

extern "C" void psx_pgxp_store(CPUState*, u32 insn, u32 address, u32 value) {
    if (!s_active) return;
    PGXPValue* m = mem(address);
    if (!m) return;
    const u32 rt = rt_of(insn);
    switch (op_of(insn)) {
    case 0x28: {  // SB
        // With no valid shadow there is nothing to correct, so a byte store creates none.
        if (!valid(*m)) return;
        const u32 shift = (address & 3) * 8;
        m->value = (m->value & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
        // Bytes 2 and 3 lie in the high half, so they cost Y; bytes 0 and 1 cost X. The other half
        // stays precise.
        m->flags &= (address & 2) ? ~(PGXP_FLAG_Y | PGXP_FLAG_Z) : ~(PGXP_FLAG_X | PGXP_FLAG_Z);
        m->z = 0;
        return;
    }
    case 0x29: {  // SH
        const bool hi = (address & 2) != 0;
        const u32 hw = value & 0xFFFFu;
        // The unwritten half is recorded as zero but has no flag, so it is not taken as precise. A
        // later LW replaces the recorded word with the real one.
        if (!valid(*m)) set_int(*m, hi ? hw << 16 : hw);
        m->value = hi ? ((m->value & 0xFFFFu) | (hw << 16)) : ((m->value & 0xFFFF0000u) | hw);
        m->flags &= ~((hi ? PGXP_FLAG_Y : PGXP_FLAG_X) | PGXP_FLAG_Z);
        m->z = 0;
        if (rt != 0) {
            // A halfword store writes the register's low half, so the source is its X for either
            // destination. Storing 100 at offset 0 and 80 at offset 2 thus builds a full XY shadow
            // for 0x00500064.
            const PGXPValue& r = s_regs[rt];
            if (valid(r) && (r.flags & PGXP_FLAG_X) && (r.value & 0xFFFFu) == hw) {
                if (hi) m->y = r.x;
                else m->x = r.x;
                m->flags |= hi ? PGXP_FLAG_Y : PGXP_FLAG_X;
            }
        }
        return;
    }
    case 0x2B:  // SW
        if (rt != 0 && valid(s_regs[rt])) {
            revalidate(s_regs[rt], value);
            *m = s_regs[rt];
        } else {
            set_int(*m, value);
        }
        return;
    case 0x2A: case 0x2E:  // SWL, SWR
        // An unaligned partial store is not followed. Generation 0 makes the shadow invalid, as
        // pgxp_invalidate_all skips that number.
        m->gen = 0;
        return;
    default: return;
    }
}

extern "C" void psx_pgxp_alu(CPUState*, u32 insn, u32 result, u32 op1, u32 op2) {
    if (!s_active) return;
    if (op_of(insn) == 0) alu_special(insn, result, op1, op2);
    else alu_immediate(insn, result, op1);
}

// Products and quotients have no tracked position, so both registers become plain integers.
extern "C" void psx_pgxp_muldiv(CPUState*, u32, u32 hi, u32 lo) {
    if (!s_active) return;
    set_int(s_regs[kRegHi], hi);
    set_int(s_regs[kRegLo], lo);
}

// Carries shadows between GTE data registers and CPU registers or memory. Each copy is first
// checked against the word actually transferred, and a missing source shadow leaves an integer one
// at the destination.
extern "C" void psx_pgxp_cop2(CPUState*, u32 insn, u32 value, u32 address) {
    if (!s_active) return;
    const u32 rt = rt_of(insn), rd = rd_of(insn);
    switch (op_of(insn)) {
    case 0x12:  // COP2 moves
        switch (rs_of(insn)) {
        case 0:  // MFC2
            if (rt == 0) return;
            if (valid(s_gte[rd])) {
                revalidate(s_gte[rd], value);
                s_regs[rt] = s_gte[rd];
            } else {
                set_int(s_regs[rt], value);
            }
            return;
        case 2:  // CFC2
            // Control registers have no shadow here, so the CPU register only gets the integer.
            if (rt != 0) set_int(s_regs[rt], value);
            return;
        case 4:  // MTC2
            if (rt != 0 && valid(s_regs[rt])) {
                revalidate(s_regs[rt], value);
                s_gte[rd] = s_regs[rt];
            } else {
                set_int(s_gte[rd], value);
            }
            return;
        default: return;
        }
    case 0x32: {  // LWC2
        PGXPValue* m = mem(address);
        if (m && valid(*m)) {
            revalidate(*m, value);
            s_gte[rt] = *m;
        } else {
            set_int(s_gte[rt], value);
        }
        return;
    }
    case 0x3A: {  // SWC2
        PGXPValue* m = mem(address);
        if (!m) return;
        if (valid(s_gte[rt])) {
            revalidate(s_gte[rt], value);
            *m = s_gte[rt];
        } else {
            set_int(*m, value);
        }
        return;
    }
    default: return;
    }
}

// ---- GTE side ----

extern "C" void pgxp_gte_push_sxy(i32 x, i32 y, i32 z, u32 word) {
    if (!s_active) return;
    ++s_stats.produced;
    s_gte[12] = s_gte[13];
    s_gte[13] = s_gte[14];
    PGXPValue v = make(x, y, (u16)(z != 0 ? 7 : 3), word);
    v.z = (i16)z;
    s_gte[14] = v;
    s_gte[15] = v;
}

// Tests suppression but not s_enabled, so it also records while the shadow is switched off.
// Switching it on starts a new generation, which makes those entries stale.
extern "C" void pgxp_gte_reg_written(u32 reg, u32 word) {
    if (reg > 31 || s_depth > 0) return;
    set_int(s_gte[reg], word);
}

// Index 0 to 3 selects registers 12 to 15. Both halves must be precise, and a non-zero check also
// demands that the recorded word equal the given one. On false the outputs are untouched.
extern "C" bool pgxp_get_gte_sxy_checked(int index, u32 word, int check, i32* x, i32* y) {
    if (index < 0 || index > 3) return false;
    const PGXPValue& v = s_gte[12 + index];
    if (!valid(v) || (v.flags & kXY) != kXY) return false;
    if (check && v.value != word) return false;
    if (x) *x = v.x;
    if (y) *y = v.y;
    return true;
}

extern "C" bool pgxp_get_gte_sxy(int index, i32* x, i32* y) {
    return pgxp_get_gte_sxy_checked(index, 0, 0, x, y);
}

// Takes no stored value, so it copies the shadow as it stands and leaves later readers to compare
// its word with memory. Without a valid register shadow the memory shadow is left alone, unlike
// the SWC2 case in psx_pgxp_cop2.
extern "C" void pgxp_store_gte_reg(u32 address, u32 reg) {
    if (!s_active) return;
    PGXPValue* m = mem(address);
    const PGXPValue& g = s_gte[reg & 31];
    if (!m || !valid(g)) return;
    ++s_stats.swc2_stores;
    *m = g;
}

// Returns 1 only when a non-zero depth came along. With a matching XY pair but no depth it returns
// 0 yet still fills x and y, so a zero result does not mean untouched outputs. It tests s_enabled,
// so it also answers during suppression.
extern "C" int pgxp_load_precise_word(u32 address, u32 word, i32* x, i32* y, u16* z) {
    if (!s_enabled) return 0;
    const PGXPValue* m = mem(address);
    if (!m || !valid(*m) || m->value != word || (m->flags & kXY) != kXY) return 0;
    const bool zv = (m->flags & PGXP_FLAG_Z) != 0;
    if (x) *x = m->x;
    if (y) *y = m->y;
    if (z) *z = zv ? (u16)m->z : 0;
    return zv && m->z != 0 ? 1 : 0;
}

// ---- GPU side ----

extern "C" int pgxp_get_precise_vertex(u32 address, u32 word, i32 x, i32 y, i32* x16, i32* y16, u16* z) {
    ++s_stats.lookups;
    // A candidate must round to the integer vertex and, with a tolerance,
    // lie within it of the integer position.
    auto accept = [&](i32 cx, i32 cy, u16 cz, int result) -> bool {
        // Adding two fractions can carry into the integer part: 10.75 + 20.5 gives 31.25 beside an
        // integer sum of 30. Such a candidate is refused here. The shift rounds down, so -2.5
        // belongs to -3.
        if ((cx >> 16) != x || (cy >> 16) != y) {
            ++s_stats.trunc_reject;
            return false;
        }
        if (s_tolerance >= 0.0f) {
            const double fx = (double)(cx - (i32)((u32)x << 16)) / 65536.0;
            const double fy = (double)(cy - (i32)((u32)y << 16)) / 65536.0;
            // After the integer check the differences lie from 0 up to just below 1, so no
            // absolute value is needed. At the default 0.5, 100.5 passes for 100 and 100.75 does
            // not. A negative tolerance skips this test.
            if (fx > s_tolerance || fy > s_tolerance) {
                ++s_stats.tolerance_reject;
                return false;
            }
        }
        if (result == 2) ++s_stats.dataflow_hit;
        else ++s_stats.fallback_hit;
        if (cz != 0) ++s_stats.w_valid;
        if (x16) *x16 = cx;
        if (y16) *y16 = cy;
        if (z) *z = cz;
        return true;
    };
    // An address of 0xFFFFFFFF means that the vertex has no memory source.
    if (address != 0xFFFFFFFFu && s_enabled) {
        const PGXPValue* m = mem(address);
        if (m && valid(*m) && (m->flags & kXY)) {
            // The whole word must match and both halves must be precise; a shadow with only one
            // precise half is counted as a mismatch.
            if ((m->flags & kXY) == kXY && m->value == word) {
                const u16 mz = (m->flags & PGXP_FLAG_Z) ? (u16)m->z : 0;
                if (accept(m->x, m->y, mz, 2)) return 2;
            } else {
                ++s_stats.value_mismatch;
            }
        }
    }
    i32 cx, cy;
    // The cache is keyed by the packed word alone and supplies no depth, so z is reported as 0. It
    // is consulted even when the shadow is off.
    if (gte_geometry_correction_lookup(word, &cx, &cy) && accept(cx, cy, 0, 1)) return 1;
    ++s_stats.native;
    if (x16) *x16 = (i32)((u32)x << 16);
    if (y16) *y16 = (i32)((u32)y << 16);
    if (z) *z = 0;
    return 0;
}

// ---- Control ----

extern "C" int pgxp_set_enabled(int flag) {
    int want = flag != 0;
    bool just_allocated = false;
    if (want && !s_ram) {
        s_ram = static_cast<PGXPValue*>(std::calloc(kRamWords, sizeof(PGXPValue)));
        if (s_ram) just_allocated = true;
        else want = 0;
    }
    if (want != s_enabled || just_allocated) {
        s_enabled = want;
        pgxp_invalidate_all();
        s_active = s_enabled && s_depth == 0;
    }
    return s_enabled;
}

extern "C" int pgxp_enabled(void) { return s_enabled; }

// Selects whether arithmetic carries positions. Existing shadows are kept; only later instructions
// are affected.
extern "C" int pgxp_set_cpu_mode(int flag) {
    s_cpu_mode = flag != 0;
    return s_cpu_mode;
}

extern "C" int pgxp_cpu_mode(void) { return s_cpu_mode; }

extern "C" float pgxp_set_tolerance(float pixels) {
    s_tolerance = pixels;
    return s_tolerance;
}

extern "C" float pgxp_tolerance(void) { return s_tolerance; }

// Brackets nest, and the returned depth counts the open ones. Shadows keep their contents
// meanwhile, so later uses rely on the word comparison to notice changed values.
extern "C" int pgxp_suppress_begin(void) {
    ++s_depth;
    s_active = false;
    return s_depth;
}

extern "C" void pgxp_suppress_end(void) {
    // An end without a matching begin is ignored, so the depth cannot go negative.
    if (s_depth == 0) return;
    if (--s_depth == 0) {
        // The depth is already 0 here, so the owed invalidation takes effect instead of being
        // deferred again, and it does so before the hooks resume.
        if (s_deferred) {
            s_deferred = false;
            pgxp_invalidate_all();
        }
        s_active = s_enabled != 0;
    }
}

// Makes all shadows stale by advancing the generation, without touching the arrays. Requests made
// during suppression merge into a single one at its end.
extern "C" void pgxp_invalidate_all(void) {
    if (s_depth > 0) {
        s_deferred = true;
        return;
    }
    // When the counter wraps, a very old shadow could match a reused number, so the arrays are
    // cleared and counting restarts at 1, keeping 0 for invalid entries.
    if (++s_gen == 0) {
        clear_all();
        s_gen = 1;
    }
}

extern "C" void pgxp_get_stats(PgxpStats* out) {
    if (out) *out = s_stats;
}

// ---- Test accessors ----

extern "C" void pgxp_test_seed_gte_sxy(int index, u32 word, i32 x, i32 y, i32 z, int make_valid) {
    if (index < 0 || index > 3) return;
    PGXPValue v = make(x, y, (u16)(z != 0 ? 7 : 3), word);
    v.z = (i16)z;
    v.gen = make_valid ? s_gen : 0;
    s_gte[12 + index] = v;
}

extern "C" void pgxp_test_get_gte_sxy(int index, u32* word, i32* x, i32* y, i32* z, int* valid_out) {
    if (index < 0 || index > 3) return;
    const PGXPValue& v = s_gte[12 + index];
    if (word) *word = v.value;
    if (x) *x = v.x;
    if (y) *y = v.y;
    if (z) *z = v.z;
    if (valid_out) *valid_out = valid(v) ? 1 : 0;
}

extern "C" u32 pgxp_test_generation(void) { return s_gen; }
// Sets the counter without clearing shadows. Setting 0xFFFFFFFF makes the next unsuppressed
// pgxp_invalidate_all take the wrap path.
extern "C" void pgxp_test_set_generation(u32 value) { s_gen = value; }
extern "C" int pgxp_test_suppress_depth(void) { return s_depth; }
extern "C" int pgxp_test_active(void) { return s_active ? 1 : 0; }
