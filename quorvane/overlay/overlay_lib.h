/* Included first by every native overlay library the overlay compile tool
 * builds. A library reaches the runtime only through the callback table that
 * overlay_init receives (overlay/overlay_callbacks.h), so this header gives
 * the translated functions the runtime helpers they call as static inline
 * functions over that table. Cycles are counted in the library and handed to
 * the runtime (advance_cycles) before every callback, at each function exit
 * and by overlay_flush_cycles. The per-instruction timing and the unaligned
 * accesses are the runtime's own headers (runtime/core/cyc_step.h,
 * runtime/exec/psx_unaligned.h), included here rather than copied, so a
 * library charges what generated code charges. Compiles with gcc and tcc. */
#ifndef OVERLAY_LIB_H
#define OVERLAY_LIB_H

#include "overlay/overlay_callbacks.h"
#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

/* The runtime's table, from overlay_init. */
static const OverlayCallbacks* ovl_rt;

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
        ovl_rt->advance_cycles(b);
    }
}

/* The library counts its cycles and hands them over before they overflow. */
static inline void psx_cyc_charge(u32 n) {
    if (g_psx_cyc_batch + n < g_psx_cyc_batch) psx_cyc_batch_flush();
    g_psx_cyc_batch += n;
}

#include "runtime/core/cyc_step.h"

static inline void psx_icache_fetch(CPUState* cpu, u32 pc) {
    psx_cyc_batch_flush();
    ovl_rt->icache_fetch(cpu, pc);
}

static inline void psx_check_interrupts_at(CPUState* cpu, u32 resume) {
    psx_cyc_batch_flush();
    ovl_rt->check_interrupts_at(cpu, resume);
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
    return ovl_rt->cyc_load_word_slow(cpu, a, rt, mask);
}

static inline u16 psx_cyc_load_half(CPUState* cpu, u32 a, u32 rt, u32 mask) {
    psx_cyc_batch_flush();
    return (u16)ovl_rt->cyc_load_half_slow(cpu, a, rt, mask);
}

static inline u8 psx_cyc_load_byte(CPUState* cpu, u32 a, u32 rt, u32 mask) {
    psx_cyc_batch_flush();
    return (u8)ovl_rt->cyc_load_byte(cpu, a, rt, mask);
}

/* The host build reads plain RAM bytes inline; a library loads every byte
 * through the runtime. */
static inline u8 psx_cyc_load_byte_inline(CPUState* cpu, u32 a, u32 rt, u32 mask) {
    return psx_cyc_load_byte(cpu, a, rt, mask);
}

static inline u32 psx_cyc_lwc2_read(CPUState* cpu, u32 a) {
    psx_cyc_batch_flush();
    return ovl_rt->cyc_lwc2_read(cpu, a);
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

/* SWL and SWR read the word they merge into through the runtime: the cycles
 * counted so far go first. */
#define PSX_UNALIGNED_BEFORE_ACCESS() psx_cyc_batch_flush()
#include "runtime/exec/psx_unaligned.h"

static inline u64 psx_muldiv_set(CPUState* cpu, u32 latency) {
    psx_cyc_batch_flush();
    return ovl_rt->muldiv_set(cpu, latency);
}
static inline void psx_muldiv_stall(CPUState* cpu) {
    psx_cyc_batch_flush();
    ovl_rt->muldiv_stall(cpu);
}
/* In a fast run: the wait as above, then the one-by-one code takes over. */
static inline int psx_muldiv_stall_run(CPUState* cpu) {
    psx_muldiv_stall(cpu);
    return 1;
}
static inline u32 psx_mult_latency_s(i32 a) { return ovl_rt->mult_latency_s(a); }
static inline u32 psx_mult_latency_u(u32 a) { return ovl_rt->mult_latency_u(a); }
static inline void psx_gte_stall(CPUState* cpu) {
    psx_cyc_batch_flush();
    ovl_rt->gte_stall(cpu);
}
static inline void psx_gte_read(CPUState* cpu, u32 rt) {
    psx_cyc_batch_flush();
    ovl_rt->gte_read(cpu, rt);
}
static inline void gte_execute(CPUState* cpu, u32 command) {
    psx_cyc_batch_flush();
    ovl_rt->gte_execute(cpu, command);
}
static inline u32 gte_read_data(CPUState* cpu, u32 n) { return ovl_rt->gte_read_data(cpu, n); }
static inline u32 gte_read_ctrl(CPUState* cpu, u32 n) { return ovl_rt->gte_read_ctrl(cpu, n); }
static inline void gte_write_data(CPUState* cpu, u32 n, u32 v) { ovl_rt->gte_write_data(cpu, n, v); }
static inline void gte_write_ctrl(CPUState* cpu, u32 n, u32 v) { ovl_rt->gte_write_ctrl(cpu, n, v); }
static inline void gte_precision_store_word(u32 address, u32 reg) { ovl_rt->gte_precision_store_word(address, reg); }
static inline int psx_syscall(CPUState* cpu, u32 code) {
    psx_cyc_batch_flush();
    return ovl_rt->syscall(cpu, code);
}
static inline void psx_restore_state_escape(void) {
    psx_cyc_batch_flush();
    ovl_rt->restore_state_escape();
}
static inline void psx_rfe_mark_escape(void) { ovl_rt->rfe_mark_escape(); }
static inline int psx_slice_block_impl(CPUState* cpu, u32 block, u32 cost, i32 force) {
    psx_cyc_batch_flush();
    return ovl_rt->slice_block(cpu, block, cost, force);
}
/* Native code never enters the executable's own generated functions. */
static inline int psx_game_text_native_ok(u32 address) {
    (void)address;
    return 0;
}
static inline void ovl_bad_entry(u32 owner, u32 entry) {
    psx_cyc_batch_flush();
    ovl_rt->native_bad_entry((void*)0, owner, entry);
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
    OVL_EXPORT u32 overlay_abi(void) { return OVERLAY_ABI_VERSION; }                      \
    OVL_EXPORT u64 overlay_pair_id(void) { return (pair_id); }                            \
    OVL_EXPORT void overlay_init(const OverlayCallbacks* table) {                         \
        int i;                                                                            \
        ovl_rt = table;                                                                   \
        for (i = 0; i < 1024; ++i) g_psx_icache_tv[i] = 1u;                               \
    }                                                                                     \
    OVL_EXPORT void overlay_flush_cycles(void) { psx_cyc_batch_flush(); }

#endif
