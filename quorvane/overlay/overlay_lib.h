/* Included first by every native overlay library the overlay compile tool
 * builds. A library reaches the runtime only through the callback table that
 * overlay_init receives, so this header gives the translated functions the
 * runtime helpers they call as static inline functions over that table.
 * Cycles are counted in the library and charged to the runtime (slot 3)
 * before every callback, at each function exit and by overlay_flush_cycles.
 * Compiles with gcc and tcc. */
#ifndef OVERLAY_LIB_H
#define OVERLAY_LIB_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

#define OVERLAY_LIB_ABI 21u

static void* const* ovl_slots;

/* Slot numbers of the runtime's callback table. */
enum {
    OVL_DISPATCH_CALL = 0, OVL_CI = 1, OVL_CI_AT = 2, OVL_ADVANCE = 3, OVL_GTE_EXECUTE = 4,
    OVL_SYSCALL = 5, OVL_RESTORE_ESCAPE = 8, OVL_BAD_ENTRY = 16, OVL_LOAD_WORD = 17,
    OVL_LOAD_HALF = 18, OVL_LOAD_BYTE = 19, OVL_LWC2 = 20, OVL_ICACHE = 21, OVL_MULDIV_SET = 22,
    OVL_MULDIV_STALL = 23, OVL_MULT_LAT_S = 24, OVL_MULT_LAT_U = 25, OVL_GTE_STALL = 26,
    OVL_GTE_READ = 27, OVL_SLICE = 28, OVL_GTE_READ_DATA = 29, OVL_GTE_READ_CTRL = 30,
    OVL_GTE_WRITE_DATA = 31, OVL_GTE_WRITE_CTRL = 32, OVL_RFE_MARK = 33, OVL_GTE_PREC_STORE = 35
};

#define OVL_FN(slot, type) ((type)ovl_slots[slot])

/* The library's own copies of the runtime state generated code reads. */
static u32 g_psx_cyc_batch;
static i32 g_psx_cyc_bb_defer;
static u32 g_psx_icache_tv[1024];   /* never a hit: lines are fetched through the runtime */
static u32 g_debug_last_store_pc;
static u32 g_psx_last_fn_entry;
static const i32 g_psx_precise_slice = 0;
static const i32 g_ls_replay_active = 0;
static const i32 g_event_step_conservative = 0;
static const i32 psx_in_device_service = 0;

static inline void psx_cyc_batch_flush(void) {
    if (g_psx_cyc_batch) {
        u32 b = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        OVL_FN(OVL_ADVANCE, void (*)(u32))(b);
    }
}

static inline void psx_cyc_charge(u32 n) {
    if (g_psx_cyc_batch + n < g_psx_cyc_batch) psx_cyc_batch_flush();
    g_psx_cyc_batch += n;
}

static inline void psx_cyc_clear_credits_(CPUState* cpu, u32 reg_mask) {
    u32 r;
    reg_mask &= ~1u;
    for (r = 1; r < 32 && reg_mask; ++r)
        if (reg_mask & (1u << r)) {
            cpu->read_absorb[r] = 0;
            reg_mask &= ~(1u << r);
        }
}

static inline void psx_cyc_issue_(CPUState* cpu) {
    u8* credit = &cpu->read_absorb[cpu->read_absorb_which];
    if (*credit > 0)
        (*credit)--;
    else
        psx_cyc_charge(1);
}

static inline void psx_cyc_step(CPUState* cpu, u32 reg_mask) {
    u8 k;
    psx_cyc_issue_(cpu);
    psx_cyc_clear_credits_(cpu, reg_mask);
    k = cpu->ld_which;
    cpu->read_absorb[k] = (u8)cpu->ld_absorb;
    cpu->read_fudge = k;
    if (k != 32) {
        cpu->read_absorb_which |= (u8)(k & 31);
        cpu->ld_which = 32;
    }
}

static inline void psx_icache_fetch(CPUState* cpu, u32 pc) {
    psx_cyc_batch_flush();
    OVL_FN(OVL_ICACHE, void (*)(CPUState*, u32))(cpu, pc);
}

static inline void psx_check_interrupts_at(CPUState* cpu, u32 resume) {
    psx_cyc_batch_flush();
    OVL_FN(OVL_CI_AT, void (*)(CPUState*, u32))(cpu, resume);
}

/* A check point on a block edge: the same check as anywhere else. */
static inline void psx_check_interrupts_at_point(CPUState* cpu, u32 resume) { psx_check_interrupts_at(cpu, resume); }
/* Check points never report quiet: the library keeps no chain of them. */
static inline int psx_flush_check_point(CPUState* cpu, u32 resume) {
    psx_check_interrupts_at(cpu, resume);
    return 0;
}
static inline int psx_chain_check_point(CPUState* cpu, u32 resume) { return psx_flush_check_point(cpu, resume); }
static inline u32 psx_chain_quiet_passes(u32 n) { (void)n; return 0u; }
static inline void psx_chain_passes(u32 p, u32 n) { (void)p; (void)n; }

static inline u32 psx_cyc_load_word(CPUState* cpu, u32 a, u32 rt, u32 mask) {
    psx_cyc_batch_flush();
    return OVL_FN(OVL_LOAD_WORD, u32 (*)(CPUState*, u32, u32, u32))(cpu, a, rt, mask);
}

static inline u16 psx_cyc_load_half(CPUState* cpu, u32 a, u32 rt, u32 mask) {
    psx_cyc_batch_flush();
    return (u16)OVL_FN(OVL_LOAD_HALF, u32 (*)(CPUState*, u32, u32, u32))(cpu, a, rt, mask);
}

static inline u8 psx_cyc_load_byte(CPUState* cpu, u32 a, u32 rt, u32 mask) {
    psx_cyc_batch_flush();
    return (u8)OVL_FN(OVL_LOAD_BYTE, u32 (*)(CPUState*, u32, u32, u32))(cpu, a, rt, mask);
}

/* The host build reads plain RAM bytes inline; a library loads every byte
 * through the runtime. */
static inline u8 psx_cyc_load_byte_inline(CPUState* cpu, u32 a, u32 rt, u32 mask) {
    return psx_cyc_load_byte(cpu, a, rt, mask);
}

static inline u32 psx_cyc_lwc2_read(CPUState* cpu, u32 a) {
    psx_cyc_batch_flush();
    return OVL_FN(OVL_LWC2, u32 (*)(CPUState*, u32))(cpu, a);
}

static inline void ovl_write_word(CPUState* cpu, u32 a, u32 v) {
    psx_cyc_batch_flush();
    cpu->write_word(a, v);
}
static inline void ovl_write_half(CPUState* cpu, u32 a, u32 v) {
    psx_cyc_batch_flush();
    cpu->write_half(a, v);
}
static inline void ovl_write_byte(CPUState* cpu, u32 a, u32 v) {
    psx_cyc_batch_flush();
    cpu->write_byte(a, v);
}

/* Stores name their instruction's address for the runtime's write notes;
 * a library always stores through the CPU's slots (the host build may
 * write plain RAM inline). */
static inline void psx_store_word(CPUState* cpu, u32 a, u32 v, u32 pc) {
    g_debug_last_store_pc = pc;
    ovl_write_word(cpu, a, v);
}
static inline void psx_store_half(CPUState* cpu, u32 a, u32 v, u32 pc) {
    g_debug_last_store_pc = pc;
    ovl_write_half(cpu, a, v);
}
static inline void psx_store_byte(CPUState* cpu, u32 a, u32 v, u32 pc) {
    g_debug_last_store_pc = pc;
    ovl_write_byte(cpu, a, v);
}

/* Fast runs: the library never reads or writes RAM inline, so each load and
 * store of a fast run hands over to the one-by-one code (the RAM helpers
 * below are never reached). */
static inline int psx_fast_run_ok(const CPUState* cpu) {
    return (((u32)cpu->read_absorb_which >> 5) | ((u32)cpu->ld_which ^ 32u) | (u32)cpu->read_absorb[0] |
            (g_psx_cyc_batch >> 31)) == 0u &&
           g_psx_cyc_bb_defer > 0;
}
static inline int psx_load_ram_addr_ok(u32 a) { (void)a; return 0; }
static inline int psx_load_byte_ram_addr_ok(u32 a) { (void)a; return 0; }
static inline u32 psx_ram_word(u32 a) { (void)a; return 0u; }
static inline u16 psx_ram_half(u32 a) { (void)a; return 0u; }
static inline u8 psx_ram_byte(u32 a) { (void)a; return 0u; }
static inline int psx_store_word_fast_ok(const CPUState* cpu, u32 a, u32 pc) { (void)cpu; (void)a; (void)pc; return 0; }
static inline int psx_store_half_fast_ok(const CPUState* cpu, u32 a, u32 pc) { (void)cpu; (void)a; (void)pc; return 0; }
static inline int psx_store_byte_fast_ok(const CPUState* cpu, u32 a, u32 pc) { (void)cpu; (void)a; (void)pc; return 0; }
static inline void psx_store_word_ram(u32 a, u32 v, u32 pc) { (void)a; (void)v; (void)pc; }
static inline void psx_store_half_ram(u32 a, u32 v, u32 pc) { (void)a; (void)v; (void)pc; }
static inline void psx_store_byte_ram(u32 a, u32 v, u32 pc) { (void)a; (void)v; (void)pc; }

#define PSX_LWLR_LOAD_MASK 0x1000u

static inline u32 psx_lwl(CPUState* cpu, u32 address, u32 old, u32 rt) {
    u32 w = psx_cyc_load_word(cpu, address & ~3u, rt, PSX_LWLR_LOAD_MASK);
    switch (address & 3u) {
        case 0: return (w << 24) | (old & 0x00FFFFFFu);
        case 1: return (w << 16) | (old & 0x0000FFFFu);
        case 2: return (w << 8) | (old & 0x000000FFu);
        default: return w;
    }
}

static inline u32 psx_lwr(CPUState* cpu, u32 address, u32 old, u32 rt) {
    u32 w = psx_cyc_load_word(cpu, address & ~3u, rt, PSX_LWLR_LOAD_MASK);
    switch (address & 3u) {
        case 0: return w;
        case 1: return (w >> 8) | (old & 0xFF000000u);
        case 2: return (w >> 16) | (old & 0xFFFF0000u);
        default: return (w >> 24) | (old & 0xFFFFFF00u);
    }
}

static inline void psx_swl(CPUState* cpu, u32 address, u32 value) {
    u32 a = address & ~3u, c, v;
    psx_cyc_batch_flush();
    c = cpu->read_word(a);
    switch (address & 3u) {
        case 0: v = (c & 0xFFFFFF00u) | (value >> 24); break;
        case 1: v = (c & 0xFFFF0000u) | (value >> 16); break;
        case 2: v = (c & 0xFF000000u) | (value >> 8); break;
        default: v = value; break;
    }
    cpu->write_word(a, v);
}

static inline void psx_swr(CPUState* cpu, u32 address, u32 value) {
    u32 a = address & ~3u, c, v;
    psx_cyc_batch_flush();
    c = cpu->read_word(a);
    switch (address & 3u) {
        case 0: v = value; break;
        case 1: v = (c & 0x000000FFu) | (value << 8); break;
        case 2: v = (c & 0x0000FFFFu) | (value << 16); break;
        default: v = (c & 0x00FFFFFFu) | (value << 24); break;
    }
    cpu->write_word(a, v);
}

static inline u64 psx_muldiv_set(CPUState* cpu, u32 latency) {
    psx_cyc_batch_flush();
    return OVL_FN(OVL_MULDIV_SET, u64 (*)(CPUState*, u32))(cpu, latency);
}
static inline void psx_muldiv_stall(CPUState* cpu) {
    psx_cyc_batch_flush();
    OVL_FN(OVL_MULDIV_STALL, void (*)(CPUState*))(cpu);
}
/* In a fast run: the wait as above, then the one-by-one code takes over. */
static inline int psx_muldiv_stall_run(CPUState* cpu) {
    psx_muldiv_stall(cpu);
    return 1;
}
static inline u32 psx_mult_latency_s(i32 a) { return OVL_FN(OVL_MULT_LAT_S, u32 (*)(i32))(a); }
static inline u32 psx_mult_latency_u(u32 a) { return OVL_FN(OVL_MULT_LAT_U, u32 (*)(u32))(a); }
static inline void psx_gte_stall(CPUState* cpu) {
    psx_cyc_batch_flush();
    OVL_FN(OVL_GTE_STALL, void (*)(CPUState*))(cpu);
}
static inline void psx_gte_read(CPUState* cpu, u32 rt) {
    psx_cyc_batch_flush();
    OVL_FN(OVL_GTE_READ, void (*)(CPUState*, u32))(cpu, rt);
}
static inline void gte_execute(CPUState* cpu, u32 command) {
    psx_cyc_batch_flush();
    OVL_FN(OVL_GTE_EXECUTE, void (*)(CPUState*, u32))(cpu, command);
}
static inline u32 gte_read_data(CPUState* cpu, u32 n) {
    return OVL_FN(OVL_GTE_READ_DATA, u32 (*)(CPUState*, u32))(cpu, n);
}
static inline u32 gte_read_ctrl(CPUState* cpu, u32 n) {
    return OVL_FN(OVL_GTE_READ_CTRL, u32 (*)(CPUState*, u32))(cpu, n);
}
static inline void gte_write_data(CPUState* cpu, u32 n, u32 v) {
    OVL_FN(OVL_GTE_WRITE_DATA, void (*)(CPUState*, u32, u32))(cpu, n, v);
}
static inline void gte_write_ctrl(CPUState* cpu, u32 n, u32 v) {
    OVL_FN(OVL_GTE_WRITE_CTRL, void (*)(CPUState*, u32, u32))(cpu, n, v);
}
static inline void gte_precision_store_word(u32 address, u32 reg) {
    OVL_FN(OVL_GTE_PREC_STORE, void (*)(u32, u32))(address, reg);
}
static inline int psx_syscall(CPUState* cpu, u32 code) {
    psx_cyc_batch_flush();
    return OVL_FN(OVL_SYSCALL, i32 (*)(CPUState*, u32))(cpu, code);
}
static inline void psx_restore_state_escape(void) {
    psx_cyc_batch_flush();
    OVL_FN(OVL_RESTORE_ESCAPE, void (*)(void))();
}
static inline void psx_rfe_mark_escape(void) { OVL_FN(OVL_RFE_MARK, void (*)(void))(); }
static inline int psx_slice_block_impl(CPUState* cpu, u32 block, u32 cost, i32 force) {
    psx_cyc_batch_flush();
    return OVL_FN(OVL_SLICE, i32 (*)(CPUState*, u32, u32, i32))(cpu, block, cost, force);
}
/* Native code never enters the executable's own generated functions. */
static inline int psx_game_text_native_ok(u32 address) {
    (void)address;
    return 0;
}
static inline void ovl_bad_entry(u32 owner, u32 entry) {
    psx_cyc_batch_flush();
    OVL_FN(OVL_BAD_ENTRY, void (*)(void*, u32, u32))((void*)0, owner, entry);
}

/* Traps that the library cannot raise itself: the function leaves with pc at
 * the trapping instruction (already stored for an overflow), and the
 * interpreter runs it and raises the exception. */
#define psx_arith_overflow(cpu) goto leave
#define psx_break(cpu, code, address) do { (cpu)->pc = (address); goto leave; } while (0)
#define psx_unaligned_access(cpu, address, pc) do { (cpu)->pc = (pc); goto leave; } while (0)

#ifdef __GNUC__
#define OVL_EXPORT __attribute__((visibility("default")))
#else
#define OVL_EXPORT
#endif

/* The exports every library has besides its functions. */
#define OVERLAY_LIB_EXPORTS(pair_id)                                                      \
    OVL_EXPORT u32 overlay_abi(void) { return OVERLAY_LIB_ABI; }                          \
    OVL_EXPORT u64 overlay_pair_id(void) { return (pair_id); }                            \
    OVL_EXPORT void overlay_init(void* const* table) {                                    \
        int i;                                                                            \
        ovl_slots = table;                                                                \
        for (i = 0; i < 1024; ++i) g_psx_icache_tv[i] = 1u;                               \
    }                                                                                     \
    OVL_EXPORT void overlay_flush_cycles(void) { psx_cyc_batch_flush(); }

#endif
