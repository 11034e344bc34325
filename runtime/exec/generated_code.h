/* The one header every generated source file includes: the CPU record, the
 * static inline charging, load, fetch and unaligned-access helpers (each
 * generated file gets its own copies), the dispatch-table row types and the
 * runtime entry points that generated code calls. Compiles as C11 and C++. */
#ifndef PSX_GENERATED_CODE_H
#define PSX_GENERATED_CODE_H

/* The charge's rare cases out of line (see psx_cyc_charge). */
#define PSX_CYC_CHARGE_SPLIT 1

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/gte/gte.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/traps.h"
#include "runtime/exec/psx_unaligned.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/spin_skip.h"

/* Whether a fast run of generated code may start: no load pending, the
 * credit register in range and register 0's credit spent (the timing the
 * translator worked out assumes them), charges that grow the batch without
 * checks, loads timed and free to take the inline RAM path, and no precise
 * slicing. Every fast run tests exactly this, and nothing in it changes
 * without work out of line, so a chain of fast runs carries it over. */
static inline int psx_fast_run_ok(const CPUState *cpu) {
    return (((u32)cpu->read_absorb_which >> 5) | ((u32)cpu->ld_which ^ 32u) | (u32)cpu->read_absorb[0] |
            (u32)g_event_step_conservative | (u32)psx_in_device_service | (g_psx_cyc_batch >> 31) |
            psx_load_byte_ram_mode_busy() | (u32)g_psx_precise_slice) == 0u &&
           g_psx_cyc_bb_defer > 0 && g_psx_load_delay > 0;
}

#if !defined(__cplusplus) && defined(__GNUC__)
/* In every form: the small helpers of every instruction and check point,
 * whose calls would cost more than their bodies (their rare cases are out of
 * line already). */
#define PSX_GEN_SMALL_INLINE __attribute__((always_inline))
static inline void psx_cyc_charge(u32 n) PSX_GEN_SMALL_INLINE;
static inline void psx_cyc_add_(u32 k) PSX_GEN_SMALL_INLINE;
static inline int psx_cyc_add_serviced_(u32 k) PSX_GEN_SMALL_INLINE;
static inline void psx_cyc_commit_(u32 n) PSX_GEN_SMALL_INLINE;
static inline int psx_cyc_commit_serviced_(u32 n) PSX_GEN_SMALL_INLINE;
static inline void psx_cyc_batch_flush(void) PSX_GEN_SMALL_INLINE;
static inline void psx_icache_fetch(CPUState *cpu, u32 pc) PSX_GEN_SMALL_INLINE;
static inline int psx_irq_quiet_check(const CPUState *cpu) PSX_GEN_SMALL_INLINE;
static inline int psx_irq_quiet_check_(const CPUState *cpu, int unbatched) PSX_GEN_SMALL_INLINE;
static inline int psx_flush_check_point(CPUState *cpu, u32 resume_pc) PSX_GEN_SMALL_INLINE;
static inline int psx_fast_run_ok(const CPUState *cpu) PSX_GEN_SMALL_INLINE;
static inline int psx_chain_check_point(CPUState *cpu, u32 resume_pc) PSX_GEN_SMALL_INLINE;
static inline u32 psx_chain_quiet_passes(u32 n) PSX_GEN_SMALL_INLINE;
static inline void psx_chain_passes(u32 p, u32 n) PSX_GEN_SMALL_INLINE;
static inline void psx_check_interrupts_at_point(CPUState *cpu, u32 resume_pc) PSX_GEN_SMALL_INLINE;
static inline void psx_cyc_ram_load_timing_(CPUState *cpu, u32 rt, u32 reg_mask) PSX_GEN_SMALL_INLINE;
static inline u32 psx_cyc_load_word(CPUState *cpu, u32 address, u32 rt, u32 reg_mask) PSX_GEN_SMALL_INLINE;
static inline u16 psx_cyc_load_half(CPUState *cpu, u32 address, u32 rt, u32 reg_mask) PSX_GEN_SMALL_INLINE;
static inline u8 psx_cyc_load_byte_inline(CPUState *cpu, u32 address, u32 rt, u32 reg_mask) PSX_GEN_SMALL_INLINE;
/* The pieces fast runs spell out one by one. */
static inline u32 psx_ram_word(u32 address) PSX_GEN_SMALL_INLINE;
static inline u16 psx_ram_half(u32 address) PSX_GEN_SMALL_INLINE;
static inline u8 psx_ram_byte(u32 address) PSX_GEN_SMALL_INLINE;
static inline int psx_load_ram_addr_ok(u32 address) PSX_GEN_SMALL_INLINE;
static inline int psx_load_byte_ram_addr_ok(u32 address) PSX_GEN_SMALL_INLINE;
static inline int psx_store_word_fast_ok(const CPUState *cpu, u32 addr, u32 pc) PSX_GEN_SMALL_INLINE;
static inline int psx_store_half_fast_ok(const CPUState *cpu, u32 addr, u32 pc) PSX_GEN_SMALL_INLINE;
static inline int psx_store_byte_fast_ok(const CPUState *cpu, u32 addr, u32 pc) PSX_GEN_SMALL_INLINE;
static inline void psx_store_word_ram(u32 addr, u32 value, u32 pc) PSX_GEN_SMALL_INLINE;
static inline void psx_store_half_ram(u32 addr, u32 value, u32 pc) PSX_GEN_SMALL_INLINE;
static inline void psx_store_byte_ram(u32 addr, u32 value, u32 pc) PSX_GEN_SMALL_INLINE;
static inline u32 psx_mult_latency_s(i32 a) PSX_GEN_SMALL_INLINE;
static inline u32 psx_mult_latency_u(u32 a) PSX_GEN_SMALL_INLINE;
static inline u64 psx_muldiv_set(CPUState *cpu, u32 latency) PSX_GEN_SMALL_INLINE;
static inline u64 psx_muldiv_wait_(CPUState *cpu) PSX_GEN_SMALL_INLINE;
static inline int psx_muldiv_stall_run(CPUState *cpu) PSX_GEN_SMALL_INLINE;
#endif

#if !defined(__cplusplus) && defined(__GNUC__) && defined(PSX_GEN_FORCE_INLINE)
/* Generated functions are long; without this the compiler stops inlining the
 * larger per-instruction helpers into them and every instruction pays a call. A file
 * asks for it by defining PSX_GEN_FORCE_INLINE before including this header:
 * the game form does; the BIOS form does not, because its very long functions
 * would then take minutes to compile. */
#define PSX_GEN_INLINE __attribute__((always_inline))
static inline int psx_advance_cycles_serviced_(u64 n64) PSX_GEN_INLINE;
static inline void psx_advance_cycles(u64 n64) PSX_GEN_INLINE;
static inline void psx_cyc_clear_credits_(CPUState *cpu, u32 reg_mask) PSX_GEN_INLINE;
static inline void psx_cyc_issue_(CPUState *cpu) PSX_GEN_INLINE;
static inline void psx_cyc_step(CPUState *cpu, u32 reg_mask) PSX_GEN_INLINE;
static inline int psx_store_direct_ok_(u32 addr, u32 pc) PSX_GEN_INLINE;
static inline void psx_store_word(CPUState *cpu, u32 addr, u32 value, u32 pc) PSX_GEN_INLINE;
static inline void psx_store_half(CPUState *cpu, u32 addr, u32 value, u32 pc) PSX_GEN_INLINE;
static inline void psx_store_byte(CPUState *cpu, u32 addr, u32 value, u32 pc) PSX_GEN_INLINE;
#endif

#endif
