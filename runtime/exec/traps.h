/* Traps (SYSCALL, BREAK, overflow, address errors, unknown dispatches) and
 * guest thread switching through the guest's thread control blocks. */
#ifndef PSX_TRAPS_H
#define PSX_TRAPS_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

PSX_EXTERN_C_BEGIN

/* Guest words that describe the BIOS's threads. */
#define PSX_TCB_CUR_PTR 0x108u    /* address of the current-thread slot */
#define PSX_TCB_TABLE 0x110u      /* TCB table address */
#define PSX_TCB_TABLE_SIZE 0x114u /* TCB table size in bytes */
#define PSX_TCB_BYTES 192u
#define PSX_TCB_IN_USE 0x4000u
#define PSX_TCB_FREE 0x1000u
#define PSX_TCB_OFF_REGS 8u       /* slot of r0; rn at 8 + 4n */
#define PSX_TCB_OFF_PC 136u
#define PSX_TCB_OFF_HI 140u
#define PSX_TCB_OFF_LO 144u
#define PSX_TCB_OFF_SR 148u
#define PSX_TCB_OFF_CAUSE 152u

/* The exception sentinel: resume address of a handler entered without a
 * compiled resume point. */
#define PSX_EXC_SENTINEL 0x80000048u

/* Traps called by generated code and the interpreter. */
int psx_syscall(CPUState* cpu, u32 value);
PSX_NORETURN void psx_break(CPUState* cpu, u32 code, u32 pc);
PSX_NORETURN void psx_arith_overflow(CPUState* cpu);
PSX_NORETURN void psx_unaligned_access(CPUState* cpu, u32 address, u32 pc);
void psx_unknown_dispatch(CPUState* cpu, u32 target, u32 key);
/* Writes text and a newline to psx_crash.txt (created anew), then stops. */
PSX_NORETURN void trap_crash(const char* text);

/* Thread contexts. */
int psx_tcb_valid(CPUState* cpu, u32 tcb);  /* the TCB test */
u64 psx_save_context_to_tcb(CPUState* cpu, u32 tcb, u32 resume_pc);
u64 psx_sched_save_context(CPUState* cpu, u32 tcb, u32 resume_pc);
u32 psx_restore_context_from_tcb(CPUState* cpu, u32 tcb);
u32 psx_sched_current_tcb(CPUState* cpu);
void psx_sched_set_current_tcb(CPUState* cpu, u32 tcb);
u32 psx_tcb_state(CPUState* cpu, u32 tcb);
int psx_hle_scheduler_enabled(void);
void psx_hle_scheduler_set_default(int flag);
u32 traps_parity_rw(void* cpu, u32 address); /* cpu is the CPUState */

extern u32 g_pc0_reason;
extern u64 g_sentinel_reach_traps;
extern u64 g_async_rfe_fire_count;
extern u32 g_sentinel_reach_async;
/* Resume address of an asynchronous return from exception (0 = none). */
extern u32 g_async_rfe_resume_pc;

/* Thread-context ring: seq, frame, kind (0 save, 1 restore), tcb, resume pc,
 * r29, r31, SR, EPC. */
#define PSX_THREAD_CTX_ENTRIES 256u
extern u32 g_thread_ctx_ring[PSX_THREAD_CTX_ENTRIES][9];
extern u64 g_thread_ctx_ring_seq;

/* Diagnostics of unwinds. */
void psx_bail_record(u32 site_ra, u32 site_sp, u32 wild_pc, u32 guest_sp);
void psx_bail_ledger_top(u32* site_ra, u32* wild_pc, u32* site_sp, u32* guest_sp, u64* count,
                         u32* unique);
void psx_ra_tripwire(CPUState* cpu, u32 prev_ra, u32 pc, u32 site);

PSX_EXTERN_C_END

#endif
