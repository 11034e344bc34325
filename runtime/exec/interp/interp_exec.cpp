// Instruction semantics of the fallback interpreter: one R3000A instruction at
// a time on the CPU record, with the timing, memory paths, GTE moves and
// precision/widescreen hooks that generated code has for the same
// instruction, plus the interpreter's own rules (kernel/ROM load delay,
// inline delay slots, nested calls, no overflow traps, reports for
// unsupported words).
//
// Runs on the dispatcher/interpreter path that escapes cross with longjmp:
// no object with a non-trivial destructor lives in these frames.
#include <cstring>

#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/interp/interp_deps_cpp.h"
#include "runtime/exec/interp/interp_internal_cpp.h"
#include "runtime/exec/interp/lockstep.h"

extern "C" {
// Holds the latest report only: report_unsupported overwrites pc, word and reason each time, while
// g_dirty_ram_aborts counts every report, including those raised for a delay slot.
DirtyRamUnsupported g_dirty_ram_unsupported;
// In this file it advances only in exec_delay_slot. A branch and its slot run inside one
// exec_one_fetched call, so the slot has to be counted there.
u64 g_dirty_ram_insns_run = 0;
u64 g_dirty_ram_aborts = 0;
}

namespace psx_interp {

// The single pending kernel load. While armed, reg still shows its old value in the register file
// and value waits here; age turns 1 once one instruction has started after the load.
LoadDelaySlot g_ld;
// Set by raise_address_error. exec_delay_slot clears it before running the slot and reads it
// afterwards, which is how it tells an exception from other results of that instruction.
int g_exc_raised = 0;
u32 g_interp_nonlocal_code = 0;

static const u8* s_ram = nullptr;

// Asks for the RAM pointer on first use and caches it for later fetches, so the RAM block must not
// move after that. A null answer is not kept: the next call asks again.
const u8* ram_base() {
    if (!s_ram)
        s_ram = memory_get_ram_ptr();
    return s_ram;
}

// Lands the pending load, if there is one, and empties the slot; calling it again does nothing.
// The gpr[0] write keeps r0 at zero whatever register was pending.
void ld_write_pending(CPUState* cpu) {
    if (g_ld.armed) {
        if (g_ld.reg != 0)
            cpu->gpr[g_ld.reg] = g_ld.value;
        cpu->gpr[0] = 0;
        g_ld.armed = 0;
        g_ld.age = 0;
    }
}

// Only records. It leaves the CPU state and cpu->pc alone, so each caller must choose its own
// return value. g_unsupported_now is the live flag, which exec_delay_slot saves and restores
// around a slot.
void report_unsupported(u32 pc, u32 word, const char* reason) {
    g_unsupported_now = 1;
    g_dirty_ram_aborts++;
    g_dirty_ram_unsupported.seen = 1;
    g_dirty_ram_unsupported.pc = pc;
    g_dirty_ram_unsupported.word = word;
    g_dirty_ram_unsupported.reason = reason;
}

}  // namespace psx_interp

using namespace psx_interp;

namespace {

// raise_address_error picks between these two by SR bit 22: set selects the ROM vector, clear the
// RAM one.
constexpr u32 kVectorBev = 0xBFC00180u;
constexpr u32 kVectorRam = 0x80000080u;
constexpr u32 kExcAdEL = 4;
constexpr u32 kExcAdES = 5;

// Register roles of the cycle step: 1 rs, 2 rt, 4 rd, 8 r31.
constexpr u8 op_roles[64] = {
    0, 1, 0, 8, 3, 3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 2,  // 0-15
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 16-31
    1, 1, 1, 1, 1, 1, 1, 0,                          // 32-39
    3, 3, 3, 3, 0, 0, 3, 0,                          // 40-47
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 48-63
};
// Indexed by the SPECIAL function field. Example: entry 0x21 (ADDU) is 7, so rs, rt and rd all
// count, while entry 0x00 (SLL) is 6, because its shift amount is no register.
constexpr u8 special_roles[64] = {
    6, 0, 6, 6, 7, 0, 7, 7, 5, 5, 0, 0, 0, 0, 0, 0,  // 0-15
    4, 1, 4, 1, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0,  // 16-31
    7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 7, 7, 0, 0, 0, 0,  // 32-47
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 48-63
};

// Drops the three segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
inline u32 phys(u32 a) { return a & 0x1FFFFFFFu; }
inline u32 f_rs(u32 w) { return (w >> 21) & 31u; }
inline u32 f_rt(u32 w) { return (w >> 16) & 31u; }
inline u32 f_rd(u32 w) { return (w >> 11) & 31u; }
inline u32 f_sa(u32 w) { return (w >> 6) & 31u; }
inline u32 f_imm(u32 w) { return w & 0xFFFFu; }
// Sign-extends the immediate: 0xFFFC becomes 0xFFFFFFFC, that is -4. The logical immediates use
// f_imm instead, which zero-extends.
inline u32 f_simm(u32 w) { return (u32)(i32)(i16)(w & 0xFFFFu); }

// Writes first and then zeroes r0, so a destination of r0 needs no test. Register writes must go
// through here or clear gpr[0] themselves.
inline void set_reg(CPUState* cpu, u32 r, u32 v) {
    cpu->gpr[r] = v;
    cpu->gpr[0] = 0;
}

// Address-error exception: load (code 4) or store (code 5).
int raise_address_error(CPUState* cpu, u32 pc, u32 address, u32 code) {
    u32* c = cpu->cop0;
    // Clears the exception code field and the branch-delay bit 31, then inserts the code at bit 2.
    // exec_delay_slot sets bit 31 again when the fault came from a slot.
    c[PSX_COP0_CAUSE] = (c[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
    // Pushes the three-level mode and interrupt-enable stack in the low six bits. Low bits 0x05
    // become 0x14: the current pair is now zero, which is kernel mode with interrupts off. RFE
    // undoes this by shifting back.
    c[PSX_COP0_SR] = (c[PSX_COP0_SR] & ~0x3Fu) | ((c[PSX_COP0_SR] << 2) & 0x3Fu);
    c[PSX_COP0_EPC] = pc;
    c[PSX_COP0_BADVADDR] = address;
    cpu->pc = (c[PSX_COP0_SR] & (1u << 22)) ? kVectorBev : kVectorRam;
    g_exc_raised = 1;
    return 1;
}

// Opcodes 1 to 7 are the branches and jumps; JR and JALR are SPECIAL functions 8 and 9. SYSCALL
// and BREAK do not count, so exec_delay_slot runs them as ordinary slot instructions.
inline bool is_control_transfer(u32 w) {
    u32 op = w >> 26;
    if (op >= 1 && op <= 7)
        return true;
    if (op == 0) {
        u32 fn = w & 63u;
        return fn == 8 || fn == 9;
    }
    return false;
}

// Keeps one bit per RAM word, 32 words to each bitmap entry. For p = 0x10084 the entry is 0x201
// and the bit is 1. The page is reported only when a bit is first set, which keeps repeated
// execution cheap. Addresses outside the 2 MB of RAM are ignored.
void mark_executed(u32 pc) {
    u32 p = phys(pc);
    if (p < 0x200000u && (p & 3u) == 0) {
        u32 wi = p >> 7, bit = 1u << ((p >> 2) & 31u);
        if (!(g_dirty_ram_exec_pc_bitmap[wi] & bit)) {
            g_dirty_ram_exec_pc_bitmap[wi] |= bit;
            dirty_ram_mark_exec_page(p >> 12);
        }
    }
}

// Cull-site detector caches.
struct CullCacheEntry {
    u32 pc;
    // Value of g_dirty_ram_code_gen when the verdict was made. A different generation forces a new
    // scan, since the verdict depends on the neighbouring words as well as on the one at pc.
    u32 gen;
    u32 word;
    u8 valid;
    u8 verdict;
};
// One entry per instruction word of a 32 KB window (0x8000 / 4 = 8192). Addresses 0x8000 apart
// share an entry and evict each other, so the full pc is compared on lookup.
constexpr u32 kCullCacheSize = 8192;
CullCacheEntry s_cull_cache[kCullCacheSize];
// Separate from s_cull_cache because the same pc can have a different verdict for the BLTZ
// question.
CullCacheEntry s_bltz_cache[kCullCacheSize];
// Scratch window shared by cull_detect (up to 257 words) and ws_backdrop_site_kind (up to 258).
// Each refills it before use, so its content must not be relied on across calls.
u32 s_cull_buf[258];

// Copies the code around pc into s_cull_buf, asks whether it holds a screen cull and caches the
// answer. With bltz set, the instruction at pc itself must also qualify. Addresses outside RAM are
// never sites.
int cull_detect(u32 pc, CullCacheEntry* cache, bool bltz) {
    u32 p = phys(pc);
    if (p >= 0x200000u)
        return 0;
    u32 word = fetch_word(p & ~3u);
    CullCacheEntry& e = cache[(pc % 0x8000u) / 4u];
    if (e.valid && e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word)
        return e.verdict;
    // The window is 512 bytes either side of pc, 257 words in all, cut at both ends of RAM. For p
    // = 0x100 it starts at 0, so pc sits at index 64 instead of the usual 128; hence the index is
    // computed from start.
    u32 start = p >= 512u ? (p - 512u) & ~3u : 0u;
    u32 end = (p < 0x1FFE00u ? p : 0x1FFE00u) + 512u;
    int n = 0;
    for (u32 a = start; a <= end && a < 0x200000u && n < 257; a += 4)
        s_cull_buf[n++] = fetch_word(a);
    int v = psx_ws_func_has_screen_cull(s_cull_buf, n);
    if (v && bltz)
        v = psx_ws_cull_bltz_at(s_cull_buf, n, (int)((p - start) / 4u));
    e.pc = pc;
    e.gen = g_dirty_ram_code_gen;
    e.word = word;
    e.valid = 1;
    e.verdict = v ? 1 : 0;
    return e.verdict;
}

// Backdrop-site detector: a loaded halfword divided by a constant through
// the 0x66666667 reciprocal, shifted, and offset into the two edges of a
// backdrop.
// The game's own pattern: the loaded halfword's offset, the reciprocal's
// halves, the shift of the quotient, and the scratchpad word the ring notes.
constexpr u32 kBdHalfOffset = 0x176u;
constexpr u32 kBdRecipHi = 0x6666u;
constexpr u32 kBdRecipLo = 0x6667u;
// With the reciprocal above, the upper product word shifted right by 5 divides by 80, since
// 0x66666667 is about 2^37 / 80. A halfword of 800 gives 10.
constexpr u32 kBdShift = 5u;
constexpr u32 kBdScratchWord = 0x1F800174u;

struct BackdropCacheEntry {
    u32 pc;
    u32 gen;
    u32 word;
    u8 valid;
    // 0 means that pc is no backdrop site. 1 and 2 mark the lower and the upper of the two edges,
    // as bd_scan assigns them.
    u8 kind;
    i16 magnitude;
};
BackdropCacheEntry s_bd_cache[kCullCacheSize];
struct BackdropSite {
    u32 phys;
    u8 kind;
    i16 magnitude;
};
BackdropSite s_bd_sites[PSX_WS_BACKDROP_MAX_SITES];
u32 s_bd_site_count = 0;

inline bool bd_is_transfer(u32 w) {
    u32 op = w >> 26;
    if (op >= 1 && op <= 7)
        return true;
    return op == 0 && ((w & 63u) == 8 || (w & 63u) == 9);
}

// The first record for an address wins, so overlapping scan windows can find the same site again
// without duplicating it. Once the table is full, further sites are dropped silently.
void bd_add_site(u32 phys_pc, u8 kind, i16 magnitude) {
    for (u32 i = 0; i < s_bd_site_count; i++)
        if (s_bd_sites[i].phys == phys_pc)
            return;
    if (s_bd_site_count < PSX_WS_BACKDROP_MAX_SITES)
        s_bd_sites[s_bd_site_count++] = BackdropSite{phys_pc, kind, magnitude};
}

// Looks back up to 32 words from the MULT at index m for the three instructions that prepare it:
// the two halves of the reciprocal built in register a and the halfword loaded into register b.
// Their order among themselves is not checked.
bool bd_prologue(const u32* w, int m, u32 a, u32 b) {
    bool lui = false, ori = false, lh = false;
    for (int k = m - 1; k >= 0 && k >= m - 32; k--) {
        u32 x = w[k], op = x >> 26;
        if (op == 0x0F && f_rt(x) == a && f_imm(x) == kBdRecipHi)
            lui = true;
        else if (op == 0x0D && f_rs(x) == a && f_rt(x) == a && f_imm(x) == kBdRecipLo)
            ori = true;
        else if ((op == 0x21 || op == 0x25) && f_rt(x) == b && f_imm(x) == kBdHalfOffset)
            lh = true;
    }
    return lui && ori && lh;
}

// Finds each matching MULT in the window, follows the quotient forward through registers, and
// records two sites: the register copy that becomes one edge and the immediate add that becomes
// the other. A pattern missing any of its steps records nothing.
void bd_scan(const u32* w, int n, u32 base_phys) {
    for (int m = 0; m < n; m++) {
        u32 mw = w[m];
        if ((mw >> 26) != 0 || (mw & 63u) != 0x18u || f_rs(mw) == f_rt(mw))
            continue;
        // MULT operands can come in either order, so both assignments of reciprocal and dividend
        // are tried.
        if (!bd_prologue(w, m, f_rs(mw), f_rt(mw)) && !bd_prologue(w, m, f_rt(mw), f_rs(mw)))
            continue;
        int sra = -1;
        // 32 stands for no register yet: the instruction fields hold 0 to 31, so it can never
        // match one.
        u32 x = 32, y = 32;
        for (int k = m + 1; k < n && k <= m + 16; k++) {
            u32 v = w[k];
            // A branch or jump ends the search, since register contents can be followed only
            // through straight-line code.
            if (bd_is_transfer(v))
                break;
            if ((v >> 26) == 0 && (v & 63u) == 0x10u) {
                x = f_rd(v);
            } else if (x < 32 && (v >> 26) == 0 && (v & 63u) == 0x03u && f_rt(v) == x &&
                       f_sa(v) == kBdShift) {
                y = f_rd(v);
                sra = k;
                break;
            }
        }
        if (sra < 0)
            continue;
        int site_m = -1, site_i = -1;
        u32 moved = 32;
        i32 c = 0;
        // Follows the quotient for up to eight words after the shift. y is the register now
        // holding it: adding or subtracting another register moves y to the result, and the first
        // plain copy is taken as site_m, with its destination kept in moved.
        for (int k = sra + 1; k < n && k <= sra + 8; k++) {
            u32 v = w[k], op = v >> 26, fn = v & 63u;
            // ADDU or OR with r0 as one operand is the usual register move; src is the operand
            // that is not r0.
            if (op == 0 && (fn == 0x21 || fn == 0x25) && (f_rs(v) == 0 || f_rt(v) == 0)) {
                u32 src = f_rs(v) ? f_rs(v) : f_rt(v);
                if (src == y && site_m < 0) {
                    site_m = k;
                    moved = f_rd(v);
                    continue;
                }
            }
            if (op == 0 && fn == 0x21 && f_rs(v) && f_rt(v) && (f_rs(v) == y || f_rt(v) == y)) {
                y = f_rd(v);
                continue;
            }
            if (op == 0 && fn == 0x23 && (f_rs(v) == y || f_rt(v) == y)) {
                y = f_rd(v);
                continue;
            }
            if ((op == 0x08 || op == 0x09) && site_i < 0 && (f_rs(v) == y || f_rs(v) == moved)) {
                site_i = k;
                c = (i32)(i16)f_imm(v);
            }
        }
        if (site_m < 0 || site_i < 0 || c == 0)
            continue;
        i16 mag = (i16)(c < 0 ? -c : c);
        // The sign of c tells which edge is which. With c = -16 the add yields the lower edge
        // (kind 1) and the copy is the upper one (kind 2), both with magnitude 16; with c = 16 the
        // kinds swap.
        bd_add_site(base_phys + 4u * (u32)site_m, c < 1 ? 2 : 1, mag);
        bd_add_site(base_phys + 4u * (u32)site_i, c < 1 ? 1 : 2, mag);
    }
}

// Reads the aligned word and picks the byte in little-endian order: for an address ending in 3 the
// shift is 24.
u32 bd_read_byte(CPUState* cpu, u32 a) {
    return (cpu->read_word(a & ~3u) >> (8u * (a & 3u))) & 0xFFu;
}

// Replaces a backdrop bound at a detected site. Returns 1 when it did.
int backdrop_site(CPUState* cpu, u32 pc, u32 word) {
    i16 mag = 0;
    u32 kind = ws_backdrop_site_kind(pc, &mag);
    if (!kind)
        return 0;
    u32 op = word >> 26, value, dest;
    // The instruction's normal result is computed first, as input for the replacement. In the move
    // form one operand is r0, so the other supplies the value.
    if (op == 0x08 || op == 0x09) {
        value = cpu->gpr[f_rs(word)] + f_simm(word);
        dest = f_rt(word);
    } else {
        value = f_rt(word) ? cpu->gpr[f_rt(word)] : cpu->gpr[f_rs(word)];
        dest = f_rd(word);
    }
    g_ws_bd_from_interp = 1;
    u32 result = (u32)psx_ws_backdrop_value(value, kind == 2 ? 1 : 0, mag);
    set_reg(cpu, dest, result);
    // Read after set_reg, so if the site writes r23 the new value is the one used here.
    i32 r23h = (i32)(i16)(cpu->gpr[23] & 0xFFFFu);
    psx_ws_backdrop_ring_note(pc, kind, mag, value, result, r23h,
                              cpu->read_word(kBdScratchWord) >> 16,
                              bd_read_byte(cpu, cpu->gpr[16] + 3), cpu->gpr[20], cpu->gpr[16]);
    // The low half of r23 indexes a word table at r20, and the range test limits how far that read
    // can go. With r20 = 0x80100000, r23 = 3 and a table word of 0x200, the upper limit becomes
    // 0x80100600.
    if (r23h >= 1 && r23h <= 256) {
        g_ws_backdrop_lo = cpu->gpr[20];
        g_ws_backdrop_hi = cpu->gpr[20] + cpu->read_word(cpu->gpr[20] + 4u * (u32)r23h) + 1024u;
    }
    return 1;
}

// The call rules of JAL and JALR after the link and the delay slot.
// Outcome codes go to the call/return ring.
int call_rules(CPUState* cpu, u32 pc, u32 target, bool is_jal, u32 rd, u32* next, u32* outcome) {
    // Taken before the callee runs, because psx_call_contract needs the caller's stack pointer to
    // compare against afterwards.
    u32 sp = cpu->gpr[29];
    // In lockstep replay and in precise mode no callee is entered from here: the target goes into
    // cpu->pc and the caller is told to stop.
    if (g_ls_replay_active || g_precise_mode) {
        cpu->pc = target;
        *outcome = 1;
        return 1;
    }
    // Zero is the marker for a normal return. If the callee leaves a nonzero pc, control has gone
    // elsewhere, and the code below returns 1 so that this pc is honoured.
    cpu->pc = 0;
    int ran = interp_enter_compiled(cpu, target);
    u32 base = 2;  // compiled outcomes 2-5, overlay outcomes 7-10
    if (!ran) {
        cpu->pc = 0;
        ran = g_psx_overlay_armed && g_psx_overlay_hooks->overlay_loader_call_native(cpu, target);
        base = 7;
    }
    if (ran) {
        if (g_psx_call_bail) {
            *outcome = base;
            return 1;
        }
        if (cpu->pc != 0) {
            *outcome = base + 1;
            return 1;
        }
        // The contract is checked only when the link is in r31; JALR with rd = 0 links there too.
        // A call linking through another register skips it.
        if (is_jal || rd == 0 || rd == 31) {
            if (psx_call_contract(cpu, pc + 8, sp)) {
                *outcome = base + 2;
                return 1;
            }
        }
        // Lets the finish step decide whether execution goes on inline through next. Its result is
        // packed above the outcome: base 2 with r = 1 records 2 + 3 + 256 = 261.
        int r = dirty_ram_finish_call_return(cpu, pc + 8, next);
        *outcome = base + 3 + 256u * (u32)r;
        return r;
    }
    // Nothing native ran. A dirty target above the first 64 KB is handed over through cpu->pc; JAL
    // also requires its first word to look decodable. Whatever is left goes to
    // dispatch_nonlocal_call, which reports its outcome through g_interp_nonlocal_code.
    u32 tp = phys(target);
    if (is_jal) {
        if (tp > 0xFFFFu && dirty_ram_is_dirty(tp) &&
            dirty_ram_word_looks_decodable(fetch_word(tp & ~3u))) {
            cpu->pc = target;
            *outcome = 14;
            return 1;
        }
    } else if ((tp & ~3u) >= 0x10000u && dirty_ram_is_dirty(tp & ~3u)) {
        cpu->pc = target;
        *outcome = 14;
        return 1;
    }
    int r = dispatch_nonlocal_call(cpu, target, pc + 8, next);
    *outcome = g_interp_nonlocal_code;
    return r;
}

}  // namespace

extern "C" {

// Drops segment and low address bits, then reads ROM or RAM. Without a ROM image the result is 0,
// which decodes as a no-op. Addresses outside the ROM range are folded into 2 MB, so 0x00210000
// reads 0x00010000.
u32 fetch_word(u32 physical_address) {
    u32 p = physical_address & 0x1FFFFFFCu;
    u32 v = 0;
    if (p >= 0x1FC00000u && p < 0x1FC80000u) {
        const u8* rom = memory_get_bios_rom_ptr();
        if (rom)
            std::memcpy(&v, rom + (p - 0x1FC00000u), 4);
        return v;
    }
    std::memcpy(&v, ram_base() + (p & 0x1FFFFCu), 4);
    return v;
}

// Turns the role bits into a register mask for psx_cyc_step. ADDU r3, r1, r2 gives bits 1, 2 and
// 3, or 0xE. Bit 0 is removed at the end, because r0 never creates a dependency.
u32 psx_cyc_dep_res_mask(u32 word) {
    u32 op = word >> 26;
    u32 roles;
    if (op == 0) {
        roles = special_roles[word & 63u];
    } else {
        roles = op_roles[op];
        // Matches rt values 16 and 17, the two REGIMM branches that link, so r31 joins the mask.
        if (op == 1 && ((word >> 17) & 0xFu) == 8u)
            roles |= 8u;
    }
    u32 m = 0;
    if (roles & 1u)
        m |= 1u << f_rs(word);
    if (roles & 2u)
        m |= 1u << f_rt(word);
    if (roles & 4u)
        m |= 1u << f_rd(word);
    if (roles & 8u)
        m |= 1u << 31;
    return m & ~1u;
}

// A plausibility test on opcode fields, not a promise that the word can run: opcode 0x30 passes,
// yet exec_one_fetched has no case for it. Opcodes 0 and 1 have clear bits in the mask and are
// judged by their function or rt field instead.
int dirty_ram_word_looks_decodable(u32 word) {
    if (word == 0xFFFFFFFFu || word == 0xFFFFFFFDu)
        return 0;
    u32 op = word >> 26;
    if (op >= 59)
        return 0;
    if ((0x5054F7F0005FFFCull >> op) & 1ull)
        return 1;
    if (op == 0) {
        u32 fn = word & 63u;
        return fn <= 43 && ((0xCFF0F0F33DDull >> fn) & 1ull) ? 1 : 0;
    }
    if (op == 1) {
        u32 rt = f_rt(word);
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return 0;
}

// Returns 0 for no site, otherwise the edge kind, with the magnitude through the optional pointer.
// On a cache miss it scans the code around pc, which may add several sites to the table, then
// looks up pc alone.
u32 ws_backdrop_site_kind(u32 pc, i16* magnitude) {
    u32 p = phys(pc);
    if (magnitude)
        *magnitude = 0;
    if (p >= 0x200000u)
        return 0;
    u32 word = fetch_word(p & ~3u);
    BackdropCacheEntry& e = s_bd_cache[(pc % 0x8000u) / 4u];
    if (!(e.valid && e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word)) {
        u32 start = p >= 512u ? (p - 512u) & ~3u : 0u;
        // Reaches one word further than cull_detect: from 512 bytes before to 516 after makes 258
        // words, exactly the size of s_cull_buf.
        u32 end = (p < 0x1FFDFCu ? p : 0x1FFDFCu) + 516u;
        int n = 0;
        for (u32 a = start; a <= end && a < 0x200000u && n < 258; a += 4)
            s_cull_buf[n++] = fetch_word(a);
        bd_scan(s_cull_buf, n, start);
        e.pc = pc;
        e.gen = g_dirty_ram_code_gen;
        e.word = word;
        e.valid = 1;
        e.kind = 0;
        e.magnitude = 0;
        for (u32 i = 0; i < s_bd_site_count; i++) {
            if (s_bd_sites[i].phys == (p & ~3u)) {
                e.kind = s_bd_sites[i].kind;
                e.magnitude = s_bd_sites[i].magnitude;
                break;
            }
        }
    }
    if (magnitude)
        *magnitude = e.magnitude;
    return e.kind;
}

int ws_cull_site(u32 pc) { return cull_detect(pc, s_cull_cache, false); }
int ws_cull_bltz_site(u32 pc) { return cull_detect(pc, s_bltz_cache, true); }

// Runs the delay slot at pc. Returns 1 when the slot raised an exception:
// the exception then owns cpu->pc, with EPC at the branch and the
// branch-delay bit set, as the processor reports it.
int exec_delay_slot(CPUState* cpu, u32 pc) {
    u32 w = fetch_word(phys(pc));
    // Restored on both paths below, so an unsupported slot is recorded and counted but does not
    // make the branch itself look unsupported.
    int saved_unsupported = g_unsupported_now;
    // The slot is skipped and 0 returned, so the outer branch still completes.
    if (is_control_transfer(w)) {
        report_unsupported(pc, w, "control-transfer in delay slot");
        g_unsupported_now = saved_unsupported;
        return 0;
    }
    int saved = g_exc_raised;
    g_exc_raised = 0;
    u32 slot_next;
    // The return value and slot_next are ignored: the branch decides where execution goes, and
    // only an exception may override it.
    exec_one_fetched(cpu, pc, w, &slot_next);
    g_dirty_ram_insns_run++;
    g_unsupported_now = saved_unsupported;
    int raised = g_exc_raised;
    g_exc_raised = saved;
    if (raised) {
        // raise_address_error stored the slot's own address. Moving EPC back by 4 makes a return
        // from the exception run the branch again, and the slot with it.
        cpu->cop0[PSX_COP0_EPC] = pc - 4;
        cpu->cop0[PSX_COP0_CAUSE] |= 0x80000000u;
        g_exc_raised = 1;
        return 1;
    }
    return 0;
}

// Returns 0 when execution continues at *next, and 1 when the caller must stop here: either
// cpu->pc holds the new address, or the word was reported as unsupported. Operands are read once
// before the switch, so later register writes cannot alter them.
int exec_one_fetched(CPUState* cpu, u32 pc, u32 word, u32* next) {
    u32 op = word >> 26;
    u32 rs = f_rs(word), rt = f_rt(word), rd = f_rd(word);

    // 1. The pending kernel load lands before this instruction, or after it
    //    when this is its delay slot (LWL/LWR into the same register merge
    //    with the loaded value).
    if (g_ld.armed) {
        // Example: a load into r2 at A leaves it pending with age 0. The instruction at A+4 sets
        // age to 1 and still reads the old r2; the one at A+8 lands the value before reading its
        // operands.
        if (g_ld.age)
            ld_write_pending(cpu);
        else if ((word & 0xEC000000u) == 0x88000000u && rt == g_ld.reg)
            ld_write_pending(cpu);
        else
            g_ld.age = 1;
    }

    // 2. Loads in kernel RAM or the BIOS ROM see the load delay.
    u32 pp = phys(pc);
    // Covers the CPU loads LB to LWR, in the first 64 KB of RAM or from the ROM base up. Elsewhere
    // the next instruction already sees the loaded value.
    bool kernel_load = op >= 0x20 && op <= 0x26 && rt != 0 && (pp < 0x10000u || pp >= 0x1FC00000u);
    u32 kernel_old = kernel_load ? cpu->gpr[rt] : 0;

    mark_executed(pc);
    *next = pc + 4;

    if (!g_ls_replay_active) {
        // A positive state tests the tag inline and calls out only on a miss. The tag table has
        // one entry per word of 4 KB and stores the whole pc, so addresses 4 KB apart displace
        // each other.
        if (g_psx_icache_active < 0)
            psx_icache_fetch(cpu, pc);
        else if (g_psx_icache_active > 0 && g_psx_icache_tv[(pc & 0xFFCu) >> 2] != pc)
            psx_icache_fetch_miss(cpu, pc);
    }
    // Loads are left out because the psx_cyc_load calls further down receive rt and the base
    // register mask themselves; stepping here as well would charge them twice.
    if (!(op >= 0x20 && op <= 0x26))
        psx_cyc_step(cpu, psx_cyc_dep_res_mask(word));
    if ((op == 0x08 || op == 0x09 || (op == 0 && ((word & 63u) == 0x21 || (word & 63u) == 0x25))) &&
        psx_ws_backdrop_preload() && backdrop_site(cpu, pc, word))
        return 0;

    // Captured before any delay slot runs or link is written. A branch therefore tests the old
    // values, and JALR jumps to the old rs even when rd is the same register.
    u32 vs = cpu->gpr[rs], vt = cpu->gpr[rt];
    int result = 0;

    switch (op) {
    case 0x00: {  // SPECIAL
        u32 fn = word & 63u;
        switch (fn) {
        case 0x00: { u32 r = vt << f_sa(word); set_reg(cpu, rd, r); psx_pgxp_alu(cpu, word, r, vt, f_sa(word)); break; }
        case 0x02: { u32 r = vt >> f_sa(word); set_reg(cpu, rd, r); psx_pgxp_alu(cpu, word, r, vt, f_sa(word)); break; }
        case 0x03: { u32 r = (u32)((i32)vt >> f_sa(word)); set_reg(cpu, rd, r); psx_pgxp_alu(cpu, word, r, vt, f_sa(word)); break; }
        case 0x04: { u32 r = vt << (vs & 31u); set_reg(cpu, rd, r); psx_pgxp_alu(cpu, word, r, vt, vs); break; }
        case 0x06: { u32 r = vt >> (vs & 31u); set_reg(cpu, rd, r); psx_pgxp_alu(cpu, word, r, vt, vs); break; }
        case 0x07: { u32 r = (u32)((i32)vt >> (vs & 31u)); set_reg(cpu, rd, r); psx_pgxp_alu(cpu, word, r, vt, vs); break; }
        case 0x08: {  // JR
            u32 target = vs;
            // A misaligned target faults at the jump itself, before the slot runs, so EPC is the
            // jump's address. JALR tests before linking too, leaving its link register unchanged.
            if (target & 3u)
                return raise_address_error(cpu, pc, target, kExcAdEL);
            if (exec_delay_slot(cpu, pc + 4))
                return 1;
            cpu->pc = target;
            return 1;
        }
        case 0x09: {  // JALR
            u32 target = vs;
            if (target & 3u)
                return raise_address_error(cpu, pc, target, kExcAdEL);
            // The link is written before the delay slot, so the slot sees the new value. From
            // callret_begin on, every exit must pass through callret_end to close the ring entry.
            set_reg(cpu, rd ? rd : 31u, pc + 8);
            int cr = callret_begin(cpu, pc, target);
            if (exec_delay_slot(cpu, pc + 4)) {
                callret_end(cr, cpu, 0);
                return 1;
            }
            u32 outcome = 0;
            int r = call_rules(cpu, pc, target, false, rd, next, &outcome);
            callret_end(cr, cpu, outcome);
            return r;
        }
        case 0x0C:  // SYSCALL
            // The handler finds the SYSCALL's own address in cpu->pc. If it leaves pc at zero,
            // execution continues at pc + 4; a nonzero pc is taken as the new address.
            cpu->pc = pc;
            psx_syscall(cpu, (word >> 6) & 0xFFFFFu);
            return cpu->pc != 0 ? 1 : 0;
        case 0x0D:  // BREAK
            psx_break(cpu, (word >> 6) & 0xFFFFFu, pc);
        case 0x0F:  // SYNC
            break;
        // The stall comes before the read, so the time of an unfinished multiply or divide is
        // charged first.
        case 0x10: psx_muldiv_stall(cpu); set_reg(cpu, rd, cpu->hi); psx_pgxp_alu(cpu, word, cpu->hi, cpu->hi, 0); break;
        case 0x11: cpu->hi = vs; psx_pgxp_alu(cpu, word, vs, vs, 0); break;
        case 0x12: psx_muldiv_stall(cpu); set_reg(cpu, rd, cpu->lo); psx_pgxp_alu(cpu, word, cpu->lo, cpu->lo, 0); break;
        case 0x13: cpu->lo = vs; psx_pgxp_alu(cpu, word, vs, vs, 0); break;
        case 0x18: {  // MULT
            // Widening both operands with sign gives the full 64-bit product: -2 times 3 leaves HI
            // = 0xFFFFFFFF and LO = 0xFFFFFFFA.
            i64 p = (i64)(i32)vs * (i64)(i32)vt;
            cpu->hi = (u32)((u64)p >> 32);
            cpu->lo = (u32)p;
            psx_pgxp_muldiv(cpu, word, cpu->hi, cpu->lo);
            psx_muldiv_set(cpu, psx_mult_latency_s((i32)vs));
            break;
        }
        case 0x19: {  // MULTU
            u64 p = (u64)vs * (u64)vt;
            cpu->hi = (u32)(p >> 32);
            cpu->lo = (u32)p;
            psx_pgxp_muldiv(cpu, word, cpu->hi, cpu->lo);
            psx_muldiv_set(cpu, psx_mult_latency_u(vs));
            break;
        }
        case 0x1A: {  // DIV
            i32 n = (i32)vs, d = (i32)vt;
            // Division by zero and 0x80000000 / -1 are undefined in C++, so the processor's
            // results are written directly. A zero divisor gives quotient -1 for a dividend of
            // zero or more and 1 for a negative one, with the dividend as remainder.
            if (d == 0) {
                cpu->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
                cpu->hi = vs;
            } else if (vs == 0x80000000u && d == -1) {
                cpu->lo = 0x80000000u;
                cpu->hi = 0;
            } else {
                cpu->lo = (u32)(n / d);
                cpu->hi = (u32)(n % d);
            }
            psx_pgxp_muldiv(cpu, word, cpu->hi, cpu->lo);
            psx_muldiv_set(cpu, 37);
            break;
        }
        case 0x1B: {  // DIVU
            if (vt == 0) {
                cpu->lo = 0xFFFFFFFFu;
                cpu->hi = vs;
            } else {
                cpu->lo = vs / vt;
                cpu->hi = vs % vt;
            }
            psx_pgxp_muldiv(cpu, word, cpu->hi, cpu->lo);
            psx_muldiv_set(cpu, 37);
            break;
        }
        case 0x20: case 0x21: { u32 r = vs + vt; set_reg(cpu, rd, r); psx_pgxp_alu(cpu, word, r, vs, vt); break; }
        case 0x22: case 0x23: {
            u32 r = vs - vt;
            // Only the negate form qualifies. The margin moves the negated bound further out: vt =
            // 160 with a margin of 50 gives -210.
            if (rs == 0 && psx_ws_is_cull_negsub_site(pc))
                r = 0u - vt - (u32)psx_ws_x_margin();  // wraps, as the processor does
            set_reg(cpu, rd, r);
            psx_pgxp_alu(cpu, word, r, vs, vt);
            break;
        }
        case 0x24: set_reg(cpu, rd, vs & vt); break;
        case 0x25: { u32 r = vs | vt; set_reg(cpu, rd, r); psx_pgxp_alu(cpu, word, r, vs, vt); break; }
        case 0x26: set_reg(cpu, rd, vs ^ vt); break;
        case 0x27: set_reg(cpu, rd, ~(vs | vt)); break;
        case 0x2A: {  // SLT
            // The hooks are tried in order and the first that claims the site wins; out counts
            // only when its hook returns nonzero.
            u32 r = (i32)vs < (i32)vt ? 1u : 0u, out = 0;
            if (psx_ws_aspect_cone_site(cpu, pc, word, r, &out))
                r = out;
            else if (psx_ws_cull_keep_site(pc, word, r, &out))
                r = out;
            set_reg(cpu, rd, r);
            break;
        }
        case 0x2B: {  // SLTU
            u32 r = vs < vt ? 1u : 0u, out = 0;
            if (psx_ws_cull_keep_site(pc, word, r, &out))
                r = out;
            set_reg(cpu, rd, r);
            break;
        }
        default:
            report_unsupported(pc, word, "SPECIAL funct");
            return 1;
        }
        break;
    }
    case 0x01: {  // REGIMM
        bool taken;
        switch (rt) {
        case 0x00:
            taken = (i32)vs < 0;
            if (psx_ws_auto_cull_on() && ws_cull_bltz_site(pc))
                taken = psx_ws_cull_bltz((i32)vs) != 0;
            break;
        case 0x01: taken = (i32)vs >= 0; break;
        // The linking forms write r31 whether or not the branch is taken. The condition uses vs,
        // so a test of r31 still sees the old value.
        case 0x10: taken = (i32)vs < 0; set_reg(cpu, 31, pc + 8); break;
        case 0x11: taken = (i32)vs >= 0; set_reg(cpu, 31, pc + 8); break;
        default:
            report_unsupported(pc, word, "REGIMM rt");
            return 1;
        }
        if (exec_delay_slot(cpu, pc + 4))
            return 1;
        // The offset counts from the delay slot. At pc = 0x80010000 an immediate of 0xFFFE gives
        // 0x80010004 - 8 = 0x8000FFFC. Not taken means pc + 8, since the slot has already run.
        cpu->pc = taken ? pc + 4 + (f_simm(word) << 2) : pc + 8;
        return 1;
    }
    case 0x02:  // J
    case 0x03: {  // JAL
        // The top four bits come from the slot's address. At pc = 0x80010000 a target field of
        // 0x4000 yields 0x80010000.
        u32 target = ((pc + 4) & 0xF0000000u) | ((word & 0x3FFFFFFu) << 2);
        if (op == 0x03)
            set_reg(cpu, 31, pc + 8);
        if (exec_delay_slot(cpu, pc + 4))
            return 1;
        if (op == 0x02) {
            cpu->pc = target;
            return 1;
        }
        u32 outcome = 0;
        return call_rules(cpu, pc, target, true, 31, next, &outcome);
    }
    case 0x04: case 0x05: case 0x06: case 0x07: {
        bool taken;
        if (op == 0x04) taken = vs == vt;
        else if (op == 0x05) taken = vs != vt;
        else if (op == 0x06) taken = (i32)vs <= 0;
        else taken = (i32)vs > 0;
        if (exec_delay_slot(cpu, pc + 4))
            return 1;
        cpu->pc = taken ? pc + 4 + (f_simm(word) << 2) : pc + 8;
        return 1;
    }
    case 0x08: case 0x09: {  // ADDI, ADDIU (no overflow trap)
        u32 r, out = 0;
        if (psx_ws_angle_site(pc, word, &out)) {
            r = out;
        } else {
            r = vs + f_simm(word);
            // Shifts the value by one margin, which fits the range case of SLTIU below: with
            // margin 50 and bound 320, x + 50 < 420 accepts x from -50 to 369.
            if (psx_ws_is_cull_bias_site(pc))
                r += (u32)psx_ws_activation_margin();
        }
        set_reg(cpu, rt, r);
        psx_pgxp_alu(cpu, word, r, vs, f_simm(word));
        break;
    }
    case 0x0A: {  // SLTI
        // The widescreen cases form a priority chain, so their order matters when a pc matches
        // several. The automatic detector comes last and scans code only if the immediate passes
        // psx_ws_is_cull_w_imm.
        u32 simm = f_simm(word), imm = f_imm(word), out = 0;
        u32 r = (i32)vs < (i32)simm ? 1u : 0u;
        if (psx_ws_aspect_cone_site(cpu, pc, word, r, &out))
            r = out;
        else if (psx_ws_cull_keep_site(pc, word, r, &out))
            r = out;
        else if (psx_ws_is_cull_depth_site(pc))
            r = (i32)vs < psx_ws_depth_bound((i32)simm) ? 1u : 0u;
        else if (psx_ws_is_cull_slti_lower_site(pc))
            r = psx_ws_cull_slti_lower((i32)vs, imm);
        else if (psx_ws_is_cull_slti_site(pc))
            r = psx_ws_cull_slti((i32)vs, imm);
        else if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc))
            r = psx_ws_cull_slti((i32)vs, imm);
        set_reg(cpu, rt, r);
        break;
    }
    case 0x0B: {  // SLTIU
        // The immediate is sign-extended and then compared unsigned, so 0xFFFF stands for
        // 0xFFFFFFFF.
        u32 simm = f_simm(word), imm = f_imm(word), out = 0;
        u32 r = vs < simm ? 1u : 0u;
        if (psx_ws_cull_keep_site(pc, word, r, &out))
            r = out;
        else if (psx_ws_is_cull_depth_site(pc))
            r = vs < (u32)psx_ws_depth_bound((i32)simm) ? 1u : 0u;
        else if (psx_ws_is_cull_vxrange_site(pc))
            r = psx_ws_cull_vxrange(vs, imm);
        else if (psx_ws_is_cull_range_site(pc))
            r = vs < simm + 2u * (u32)psx_ws_activation_margin() ? 1u : 0u;
        else if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc))
            r = psx_ws_cull_sltiu(vs, imm);
        set_reg(cpu, rt, r);
        break;
    }
    case 0x0C: set_reg(cpu, rt, vs & f_imm(word)); break;
    case 0x0D: { u32 r = vs | f_imm(word); set_reg(cpu, rt, r); psx_pgxp_alu(cpu, word, r, vs, f_imm(word)); break; }
    case 0x0E: set_reg(cpu, rt, vs ^ f_imm(word)); break;
    case 0x0F: {  // LUI
        u32 v = f_imm(word) << 16;
        if (psx_ws_is_signed_x_bound_site(pc, word))
            v = (u32)psx_ws_player_x_bound((i32)v);
        set_reg(cpu, rt, v);
        psx_pgxp_alu(cpu, word, v, 0, 0);
        break;
    }
    case 0x10: {  // COP0
        if (rs == 0 || rs == 2) {  // MFC0, CFC0
            set_reg(cpu, rt, cpu->cop0[rd]);
            cpu->ld_which = (u8)rt;
            cpu->ld_absorb = 0;
        } else if (rs == 4 || rs == 6) {  // MTC0, CTC0
            // Only bits 8 and 9 of Cause, the software interrupt requests, can be written; the
            // rest keep their values.
            if (rd == PSX_COP0_CAUSE)
                cpu->cop0[rd] = (cpu->cop0[rd] & ~0x300u) | (vt & 0x300u);
            else
                cpu->cop0[rd] = vt;
            // A lockstep replay has no side effects: it delivers nothing.
            if ((rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) && !g_ls_replay_active) {
                u32 sr = cpu->cop0[PSX_COP0_SR];
                // A software interrupt that is both requested and unmasked, with SR bit 0 set, is
                // delivered at once rather than at some later check.
                if ((cpu->cop0[PSX_COP0_CAUSE] & 0x300u & sr) && (sr & 1u)) {
                    g_dirty_safe_resume_pc = pc + 4;
                    cpu->pc = pc + 4;
                    // Must happen before the interrupt check: a handler that saves registers would
                    // otherwise store the old value, and the load could land in the middle of
                    // handler code.
                    ld_write_pending(cpu);
                    psx_check_interrupts(cpu);
                    g_dirty_safe_resume_pc = 0;
                    // An unchanged pc means nothing was delivered and execution goes on inline.
                    result = cpu->pc != pc + 4 ? 1 : 0;
                }
            }
        } else if (rs == 0x10 && (word & 63u) == 0x10) {  // RFE
            u32 sr = cpu->cop0[PSX_COP0_SR];
            // Pops the stack that raise_address_error pushes. Bits 2 to 5 move down by two while
            // bits 4 and 5 stay, so low bits 0x14 become 0x15.
            cpu->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
            psx_rfe_mark_escape();
        } else {
            report_unsupported(pc, word, "COP0 op");
            return 1;
        }
        break;
    }
    case 0x12: {  // COP2
        if (word & (1u << 25)) {
            gte_execute(cpu, word & 0x1FFFFFFu);
        } else if (rs == 0 || rs == 2) {  // MFC2, CFC2
            psx_gte_read(cpu, rt);
            u32 v = rs == 0 ? gte_read_data(cpu, rd) : gte_read_ctrl(cpu, rd);
            set_reg(cpu, rt, v);
            psx_pgxp_cop2(cpu, word, v, 0);
        } else if (rs == 4) {  // MTC2
            // Waits for a running GTE command first, so the write cannot change its inputs in
            // mid-command.
            psx_gte_stall(cpu);
            gte_write_data(cpu, rd, vt);
            psx_pgxp_cop2(cpu, word, vt, 0);
        } else if (rs == 6) {  // CTC2
            psx_gte_stall(cpu);
            gte_write_ctrl(cpu, rd, vt);
        } else {
            report_unsupported(pc, word, "COP2 op");
            return 1;
        }
        break;
    }
    case 0x20: case 0x24: {  // LB, LBU
        u32 a = vs + f_simm(word);
        u8 b = psx_cyc_load_byte(cpu, a, rt, 1u << rs);
        u32 v = op == 0x20 ? (u32)(i32)(i8)b : (u32)b;
        set_reg(cpu, rt, v);
        psx_pgxp_load(cpu, word, a, v);
        break;
    }
    case 0x21: case 0x25: {  // LH, LHU
        u32 a = vs + f_simm(word);
        // Tested before the memory access, so a faulting load reads nothing, leaves rt unchanged
        // and returns before a pending kernel load could be set up.
        if (a & 1u)
            return raise_address_error(cpu, pc, a, kExcAdEL);
        u16 h = psx_cyc_load_half(cpu, a, rt, 1u << rs);
        u32 v = op == 0x21 ? (u32)(i32)(i16)h : (u32)h;
        set_reg(cpu, rt, v);
        psx_pgxp_load(cpu, word, a, v);
        break;
    }
    case 0x23: {  // LW
        u32 a = vs + f_simm(word);
        if (a & 3u)
            return raise_address_error(cpu, pc, a, kExcAdEL);
        u32 v = psx_cyc_load_word(cpu, a, rt, 1u << rs);
        if (psx_ws_is_cull_plane_nx_site(pc))
            v = (u32)psx_ws_plane_nx((i32)v);
        else if (psx_ws_is_cull_xclip_load_site(pc))
            v = (u32)psx_ws_xclip_bound((i32)v);
        set_reg(cpu, rt, v);
        psx_pgxp_load(cpu, word, a, v);
        break;
    }
    case 0x22: case 0x26: {  // LWL, LWR
        u32 a = vs + f_simm(word);
        u32 w = psx_cyc_load_word(cpu, a & ~3u, rt, 1u << rs);
        // The merge needs the newest rt. That is why a pending load into the same register lands
        // early, at the top, for LWL and LWR.
        u32 cur = cpu->gpr[rt], v;
        // Example with memory word 0x44332211, rt = 0xAABBCCDD and address offset 1: LWL gives
        // 0x2211CCDD and LWR gives 0xAA443322.
        if (op == 0x22) {
            switch (a & 3u) {
            case 0: v = (w << 24) | (cur & 0xFFFFFFu); break;
            case 1: v = (w << 16) | (cur & 0xFFFFu); break;
            case 2: v = (w << 8) | (cur & 0xFFu); break;
            default: v = w; break;
            }
        } else {
            switch (a & 3u) {
            case 0: v = w; break;
            case 1: v = (w >> 8) | (cur & 0xFF000000u); break;
            case 2: v = (w >> 16) | (cur & 0xFFFF0000u); break;
            default: v = (w >> 24) | (cur & 0xFFFFFF00u); break;
            }
        }
        set_reg(cpu, rt, v);
        psx_pgxp_load(cpu, word, a, v);
        break;
    }
    case 0x28: {  // SB
        u32 a = vs + f_simm(word);
        // Set before the write, so whatever the write triggers can already see which instruction
        // is storing. The other stores keep the same order.
        g_debug_last_store_pc = pc;
        cpu->write_byte(a, vt & 0xFFu);
        psx_pgxp_store(cpu, word, a, vt & 0xFFu);
        break;
    }
    case 0x29: {  // SH
        u32 a = vs + f_simm(word);
        if (a & 1u)
            return raise_address_error(cpu, pc, a, kExcAdES);
        u32 v = vt & 0xFFFFu;
        if (psx_ws_is_backdrop_site(pc))
            v = (u32)psx_ws_backdrop_x((i32)(i16)v) & 0xFFFFu;
        g_debug_last_store_pc = pc;
        cpu->write_half(a, v);
        psx_pgxp_store(cpu, word, a, v);
        break;
    }
    case 0x2B: {  // SW
        u32 a = vs + f_simm(word);
        if (a & 3u)
            return raise_address_error(cpu, pc, a, kExcAdES);
        g_debug_last_store_pc = pc;
        cpu->write_word(a, vt);
        psx_pgxp_store(cpu, word, a, vt);
        break;
    }
    case 0x2A: case 0x2E: {  // SWL, SWR
        u32 a = vs + f_simm(word);
        // Partial stores read the aligned word, merge and write it back. With memory 0xAABBCCDD,
        // rt = 0x11223344 and offset 1, SWL writes 0xAABB1122 and SWR writes 0x223344DD.
        u32 m = cpu->read_word(a & ~3u), v;
        if (op == 0x2A) {
            switch (a & 3u) {
            case 0: v = (m & ~0xFFu) | (vt >> 24); break;
            case 1: v = (m & ~0xFFFFu) | (vt >> 16); break;
            case 2: v = (m & 0xFF000000u) | (vt >> 8); break;
            default: v = vt; break;
            }
        } else {
            switch (a & 3u) {
            case 0: v = vt; break;
            case 1: v = (m & 0xFFu) | (vt << 8); break;
            case 2: v = (m & 0xFFFFu) | (vt << 16); break;
            default: v = (m & 0xFFFFFFu) | (vt << 24); break;
            }
        }
        g_debug_last_store_pc = pc;
        cpu->write_word(a & ~3u, v);
        psx_pgxp_store(cpu, word, a, vt);
        break;
    }
    case 0x32: {  // LWC2
        u32 a = vs + f_simm(word);
        psx_gte_stall(cpu);
        u32 v = psx_cyc_lwc2_read(cpu, a);
        gte_write_data(cpu, rt, v);
        psx_pgxp_cop2(cpu, word, v, a);
        break;
    }
    case 0x3A: {  // SWC2
        u32 a = vs + f_simm(word);
        psx_gte_stall(cpu);
        g_debug_last_store_pc = pc;
        u32 v = gte_read_data(cpu, rt);
        cpu->write_word(a, v);
        gte_precision_store_word(a, rt);
        psx_pgxp_cop2(cpu, word, v, a);
        break;
    }
    default:
        report_unsupported(pc, word, "primary opcode");
        return 1;
    }

    // A kernel load that changed its register lands one instruction late.
    if (kernel_load && cpu->gpr[rt] != kernel_old) {
        // There is only one pending slot, so an older load into another register has to land
        // before the slot is reused, or its value would be lost.
        if (g_ld.armed && g_ld.reg != rt && g_ld.reg != 0)
            ld_write_pending(cpu);
        // The switch has already written the loaded value. It is taken back out and the old one
        // restored: with r2 = 5 and 9 loaded, the next instruction still reads 5 and the one after
        // it reads 9.
        u32 loaded = cpu->gpr[rt];
        cpu->gpr[rt] = kernel_old;
        g_ld.armed = 1;
        g_ld.age = 0;
        g_ld.reg = rt;
        g_ld.value = loaded;
        cpu->gpr[0] = 0;
    } else if (kernel_load && g_ld.armed && g_ld.reg == rt) {
        // A later load into the same register wins, even when its value
        // equals the register's old one: the earlier pending load must not land.
        g_ld.armed = 0;
        g_ld.age = 0;
    }
    // Still 0 unless a COP0 write led to an interrupt that moved cpu->pc.
    return result;
}

}  // extern "C"
