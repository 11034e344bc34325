/* The fallback interpreter: runs guest code that has no valid generated
 * function (code copied into RAM at run time, RAM whose bytes changed since
 * translation, every game address when the game layer is empty) and, when
 * precise slicing is on, the rest of a generated block in which an interrupt
 * becomes due.
 *
 * Entries: dirty_ram_dispatch (a dispatch target without valid compiled
 * code), psx_slice_block_impl (called by generated code at block starts), and
 * the nested-call functions through which interpreted code calls compiled
 * code and gets control back. exec_one_fetched executes one instruction with
 * the same timing, memory paths and hooks as generated code. */
#ifndef PSX_DIRTY_RAM_INTERP_H
#define PSX_DIRTY_RAM_INTERP_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/run_state.h"

PSX_EXTERN_C_BEGIN

/* ---- Execution flags -------------------------------------------------- */

/* Execution-phase codes of g_exec_phase: runtime/core/run_state.h. */
extern i32 g_dirty_interp_active;  /* 1 while interpreted code runs */
extern i32 g_psx_precise_slice;    /* precise slicing on (PSX_PRECISE_SLICE) */
extern i32 g_mixed_depth;          /* compiled calls nested in interpreted code */

/* ---- Interrupt pumping ------------------------------------------------ */

/* Pump site kinds (g_cosim_dirty_pump_site). */
#define PSX_PUMP_SITE_NONE 0
#define PSX_PUMP_SITE_TRANSFER 1
#define PSX_PUMP_SITE_RETURN_TO 2
#define PSX_PUMP_SITE_CLEAN_EXIT 3
#define PSX_PUMP_SITE_GUARD 4
#define PSX_PUMP_SITE_CALL_RETURN 5
#define PSX_PUMP_SITE_DISPATCH_EXIT 6
#define PSX_PUMP_SITE_SLICE 7

extern u32 g_dirty_safe_resume_pc;
extern u32 g_cosim_dirty_pump_site;
extern u32 g_dirty_interp_chain_target;

/* ---- Counters --------------------------------------------------------- */

extern u64 g_dirty_ram_blocks_run;
extern u64 g_dirty_ram_insns_run;
extern u64 g_dirty_window_dispatches;
extern u64 g_dirty_ram_aborts;
extern u64 g_dirty_ram_guard_yields;
extern u64 g_dirty_ram_native_handoffs;
extern u64 g_dirty_ram_unsupported_midblock;
extern u64 g_dirty_pump_count;
extern u64 g_dirty_pump_max_gap_insns;
extern u64 g_sentinel_reach_dirty;
extern u64 g_pczero_count;

/* First dispatch that ended with no next address. */
extern u32 g_pczero_latched;
extern u32 g_pczero_target;
extern u32 g_pczero_ra;
extern u32 g_pczero_in_exception;
extern u32 g_pczero_async_rfe_pc;
extern u32 g_pczero_safe_resume_pc;

/* Last unsupported instruction met after at least one instruction of a
 * stretch ran (and the instruction guard's yields). */
extern u32 g_dirty_ram_last_unsupported_entry;
extern u32 g_dirty_ram_last_unsupported_entry_ra;
extern u32 g_dirty_ram_last_unsupported_entry_sp;
extern u32 g_dirty_ram_last_unsupported_insns;
extern u32 g_dirty_ram_last_unsupported_pc;
extern u32 g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;

/* The unsupported-instruction report of the last instruction that was not
 * executed (exec_one_fetched). */
typedef struct DirtyRamUnsupported {
    u8 seen;
    u32 pc;
    u32 word;
    const char* reason;
} DirtyRamUnsupported;
extern DirtyRamUnsupported g_dirty_ram_unsupported;

/* ---- Per-PC table and bitmaps ----------------------------------------- */

#define PSX_DIRTY_PC_TABLE_SIZE 262144u
#define PSX_DIRTY_PC_TABLE_PROBES 128u
#define PSX_DIRTY_PC_HASH_MUL 0x379B1u

typedef struct DirtyRamPcRecord {
    u32 address;     /* guest target address, 0 = empty slot */
    u64 dispatches;
    u64 insns;
    u64 fresh;       /* dispatches that were not the chained target */
} DirtyRamPcRecord;
/* Allocated on first use; null until the first dispatch. */
extern DirtyRamPcRecord* g_dirty_ram_pc_table;
/* The record of a target address, or null when it has none. */
const DirtyRamPcRecord* dirty_ram_pc_lookup(u32 address);

/* ---- Precise-slice record --------------------------------------------- */

#define PSX_SLICE_EXIT_NONE 0u
#define PSX_SLICE_EXIT_LEFT_BLOCK 1u
#define PSX_SLICE_EXIT_UNSUPPORTED 2u
#define PSX_SLICE_EXIT_UNWIND 3u
#define PSX_SLICE_EXIT_CAP 4u

extern u64 g_slice_fired;
extern u64 g_slice_irq_taken;
extern u32 g_slice_entry_deliverable, g_slice_last_block, g_slice_last_first_pc,
    g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat, g_slice_last_imask,
    g_slice_last_sr, g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter,
    g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want;

/* ---- Limits ----------------------------------------------------------- */

#define PSX_DIRTY_STRETCH_MAX_INSNS 1000000u
#define PSX_SLICE_MAX_ITER 200000u
#define PSX_DIRTY_AMBIENT_PUMP_GAP 4096u
/* Return address that the interrupt entry plants for the guest handler. */
#define PSX_EXC_RETURN_SENTINEL 0x80000048u

/* ---- Entries ---------------------------------------------------------- */

/* 1: handled, cpu->pc holds the next guest address (0 = nothing pending);
 * 0: not handled, the caller falls through to its own lookup. */
int dirty_ram_dispatch(CPUState* cpu, u32 target, u32 return_to);
/* 0: run the block natively; 1: interpreted, continue at cpu->pc. */
int psx_slice_block_impl(CPUState* cpu, u32 block_pc, u32 cost, int force);
void psx_precise_slice_init_from_env(void);

int interp_enter_compiled(CPUState* cpu, u32 target);
int dispatch_nonlocal_call(CPUState* cpu, u32 target, u32 resume, u32* next);
int psx_call_contract(CPUState* cpu, u32 return_address, u32 sp_at_call);
int dirty_ram_finish_call_return(CPUState* cpu, u32 resume, u32* next);

void dirty_ram_ld_delay_flush(CPUState* cpu);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
/* Reads the pending kernel load (for diagnostics and tests): 1 when armed. */
int dirty_ram_ld_delay_peek(u32* reg, u32* value, u32* age);

/* ---- Instruction semantics -------------------------------------------- */

/* Executes the instruction `word` fetched from `pc`. *next receives pc + 4.
 * 0: continue at *next; 1: cpu->pc holds where to go (0 = nothing pending),
 * or the instruction was not supported (see g_dirty_ram_unsupported). */
int exec_one_fetched(CPUState* cpu, u32 pc, u32 word, u32* next);
/* Executes the delay-slot instruction at pc of a branch or jump (a control
 * transfer there is reported and skipped). Returns 1 when the slot raised an
 * exception, which then owns cpu->pc, with EPC at the branch and the
 * branch-delay bit set. */
int exec_delay_slot(CPUState* cpu, u32 pc);
/* The little-endian guest word at a physical address (RAM; BIOS ROM). */
u32 fetch_word(u32 physical_address);
int dirty_ram_word_looks_decodable(u32 word);
/* Register mask of the per-instruction cycle step. */
u32 psx_cyc_dep_res_mask(u32 word);

/* Code-pattern detectors for widescreen cull sites in untranslated code. */
int ws_cull_site(u32 pc);
int ws_cull_bltz_site(u32 pc);
/* Backdrop bound sites: kind 0 none, 1 left (lower) edge, 2 right (upper)
 * edge; *magnitude receives the bound's offset. */
#define PSX_WS_BACKDROP_MAX_SITES 32u
u32 ws_backdrop_site_kind(u32 pc, i16* magnitude);

/* ---- Status and diagnostics ------------------------------------------- */

int dirty_ram_interp_is_active(void);
u32 psx_exec_phase(void);

/* Call/return ring of JALR calls made from interpreted code. */
#define PSX_CALLRET_RING_SIZE 64u
typedef struct CallRetEntry {
    u64 cycle;
    u32 frame;
    u32 jalr_pc;
    u32 target;
    u32 r29_before, r31_before, r16_before, r19_before;
    u32 outcome;
    u32 pc_after, r31_after, r29_after, r16_after, r19_after, r2_after;
    u32 bail, rfe_pending, exc_reason, in_exception;
    u32 d_static_hits, d_blocks_run, d_exc_entries;
    u32 func_addr;
} CallRetEntry;
extern CallRetEntry g_callret_ring[PSX_CALLRET_RING_SIZE];
extern u64 g_callret_seq;
extern u32 g_callret_lo;
extern u32 g_callret_hi;
int callret_armed(void);
int callret_begin(CPUState* cpu, u32 pc, u32 target);
void callret_end(int index, CPUState* cpu, u32 outcome);

/* Re-entry statistics of the two hot game addresses. */
#define PSX_REENTRY_ADDR_A954 0x8001A954u
#define PSX_REENTRY_ADDR_6264 0x80046264u
#define PSX_REENTRY_HISTORY 32u
typedef struct ReentryHistory {
    u32 frame;
    u32 count;
    u64 cycle;
} ReentryHistory;
typedef struct ReentryStats {
    ReentryHistory history[PSX_REENTRY_HISTORY];
    u64 seq;
    u32 cur_count;
    u32 cur_frame;      /* 0xFFFFFFFF before the first event */
    u32 max_per_frame;
} ReentryStats;
enum { PSX_REENTRY_INTERP_A954 = 0, PSX_REENTRY_DISPATCH_A954 = 1, PSX_REENTRY_DISPATCH_6264 = 2 };
extern ReentryStats g_reentry_stats[3];
void dirty_ram_reentry_note(int site);
int dirty_ram_re954_json(char* buffer, size_t size);

/* Cross-boundary probe. */
void dirty_ram_xprobe_arm(i32 frame_trip, i32 stk_kb, i32 warmup);
void dirty_ram_xprobe_watch_set(const char* text);
int dirty_ram_xprobe_watch_get(int index, u32* address);
int dirty_ram_xprobe_watch_count(void);
void dirty_ram_xprobe_call_note(CPUState* cpu, u32 target, u32 source, u32 site);
int dirty_ram_xprobe_json(char* buffer, size_t size);
extern i32 g_xprobe_frame_trip;
extern i32 g_xprobe_stk_kb;
extern i32 g_xprobe_warmup;
extern i32 g_xprobe_tripped;

/* One-record instruction, block and flow logs and the instruction log's
 * freeze controls (set and read by the debug server). Only
 * dirty_ram_log_marker writes the instruction log; nothing writes the block
 * and flow logs in this build. */
typedef struct DirtyRamInsnLog {
    u64 seq;
    u32 pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1,
        t2, at, k0, k1, current_tcb, task_ptr, task_mode, task_submode, frame;
    u8 transferred;
} DirtyRamInsnLog;
typedef struct DirtyRamBlockLogRecord {
    u64 seq;
    u32 target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
} DirtyRamBlockLogRecord;
typedef struct DirtyRamFlowLogRecord {
    u64 seq;
    u32 pc, target, ra, a0, a1, a2, a3, sp, frame;
} DirtyRamFlowLogRecord;
extern DirtyRamBlockLogRecord g_dirty_ram_block_log;
extern u64 g_dirty_ram_block_log_seq;
extern DirtyRamFlowLogRecord g_dirty_ram_flow_log;
extern u64 g_dirty_ram_flow_log_seq;
extern DirtyRamInsnLog g_dirty_ram_insn_log;
extern u64 g_dirty_ram_insn_log_seq;
extern u32 g_insn_freeze_addr;
extern u32 g_insn_freeze_nth;
extern u32 g_insn_freeze_count;
extern i32 g_insn_freeze_on_target;
extern u32 g_insn_gate_lo;
extern u32 g_insn_gate_hi;
void dirty_ram_log_marker(u32 pc, u32 value, u32 kind);

PSX_EXTERN_C_END

#endif
