/* The guest exception entry and the interrupt check points.
 * Generated code, the dispatchers and the interpreter call a check at fixed
 * points with the address where execution resumes; when an interrupt is
 * deliverable the check runs the guest handler to completion in a nested
 * dispatch and returns (or escapes to the run loop for a thread switch). */
#ifndef PSX_IRQ_ENTRY_H
#define PSX_IRQ_ENTRY_H

#include <setjmp.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

extern i32 exception_nest_depth;
extern u64 exception_entries_total;
extern u64 exception_reentry_blocks;
extern u64 post_exception_cooldown_until;
extern jmp_buf exception_jmpbuf;
extern u64 g_exc_setjmp_epoch;
extern struct PsxFiber *g_exception_owner_fiber;
extern i32 g_pending_exception_longjmp;
extern u32 g_exception_real_epc;
extern u32 g_exc_escape_reason;  /* 0 normal, 1 RFE escape, 2 context restore, 3 EPC substituted */
extern i32 g_rfe_escape_pending;
extern u64 g_psx_bail_anomaly;   /* unwind requests found set at handler entry */
extern u64 total_checks;
extern u64 g_irq_deliver_count, g_vblank_deliver_count, g_cdrom_deliver_count;

/* Guest word that the ring samples at each handler entry (a game variable). */
#define PSX_IRQCTX_WATCH_WORD 0x80079D44u
#define PSX_EXC_SENTINEL_PC 0x80000048u
/* Check PCs of the game's frame loop at which a netplay session keeps a
 * vblank-only check from flushing the deferred present. */
#define PSX_NETPLAY_PRESENT_PC_A 0x8006CD54u
#define PSX_NETPLAY_PRESENT_PC_B 0x800768C8u
#define PSX_IRQ_COOLDOWN_UNACKED 8192u
#define PSX_IRQ_COOLDOWN_ACKED 128u

void psx_check_interrupts(CPUState *cpu);
void psx_check_interrupts_at(CPUState *cpu, u32 resume_pc);

/* A deferred thread switch waits for a check point. */
extern u8 g_psx_defer_switch_pending;
/* Counts the checks that found nothing to do (and a few other exits); every
 * PSX_IRQ_MAINTENANCE_MASK + 1 of them runs the maintenance polls. */
extern i32 g_psx_irq_fast_maintenance;
#define PSX_IRQ_MAINTENANCE_MASK 0x3FFFu
/* Checks answered by the quiet path (inline or in psx_check_interrupts_at).
 * The quiet path advances only g_psx_irq_fast_maintenance; the count is
 * worked out from it. */
u64 psx_irq_quiet_checks(void);
/* k quiet checks counted at once (the maintenance counter advances by k). */
void psx_irq_count_quiet_checks(u64 k);

/* The quiet case of psx_check_interrupts_at, inline: nothing is batched, no
 * handler runs, no switch waits, no interrupt or software interrupt is
 * pending, the idle detector is off, no netplay session is armed, the
 * lockstep recorder has nothing to release and this check does not run the
 * maintenance polls. Then the check only counts itself and 1 is returned;
 * otherwise nothing is touched and 0 is returned, and the caller makes the
 * full check (which answers such a case the same way). unbatched: the caller
 * knows the batch is empty. */
static inline int psx_irq_quiet_check_(const CPUState *cpu, int unbatched) {
    const u32 busy = (u32)g_idle_skip_enabled | in_exception | g_psx_defer_switch_pending |
                     (u32)g_psx_netplay_armed | (unbatched ? 0u : g_psx_cyc_batch) |
                     (u32)g_ls_suppress_record | (i_stat & i_mask & PSX_IRQ_BITS) |
                     (cpu->cop0[PSX_COP0_SR] & cpu->cop0[PSX_COP0_CAUSE] & 0x300u);
    if (busy != 0 || ((g_psx_irq_fast_maintenance + 1) & PSX_IRQ_MAINTENANCE_MASK) == 0)
        return 0;
    ++g_psx_irq_fast_maintenance;
    return 1;
}

static inline int psx_irq_quiet_check(const CPUState *cpu) {
    return psx_irq_quiet_check_(cpu, 0);
}

/* An interrupt check point of generated code and the dispatchers: the quiet
 * case inline, everything else through psx_check_interrupts_at. */
static inline void psx_check_interrupts_at_point(CPUState *cpu, u32 resume_pc) {
    if (!psx_irq_quiet_check(cpu))
        psx_check_interrupts_at(cpu, resume_pc);
}

/* The end of a block of generated code: psx_cyc_batch_flush, then
 * psx_check_interrupts_at_point. Unless the commit went out of line, nothing
 * ran since the batch was read or emptied, so the quiet check does not read
 * it back. Returns 1 when the commit stayed inline and the check was quiet:
 * then nothing ran out of line. */
static inline int psx_flush_check_point(CPUState *cpu, u32 resume_pc) {
    const u32 b = g_psx_cyc_batch;
    if (b != 0) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (g_event_step_conservative || g_ls_replay_active) {
            psx_advance_cycles_slow(b);
            psx_check_interrupts_at_point(cpu, resume_pc);
            return 0;
        }
        if (psx_cyc_add_serviced_(b)) {
            psx_check_interrupts_at_point(cpu, resume_pc);
            return 0;
        }
    }
    if (psx_irq_quiet_check_(cpu, 1))
        return 1;
    psx_check_interrupts_at(cpu, resume_pc);
    return 0;
}

/* The same at the end of a fast run that generated code entered straight
 * from such a quiet end with nothing out of line since, so that the run-state
 * flags, interrupt lines and status registers the quiet check reads are as
 * that check found them (a fast run only computes, reads and writes RAM and
 * charges its batch): only the commit and the maintenance count can make
 * this check differ. Returns 1 when it stayed quiet. */
static inline int psx_chain_check_point(CPUState *cpu, u32 resume_pc) {
    const u32 b = g_psx_cyc_batch;
    if (b != 0) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (psx_cyc_add_serviced_(b)) {
            psx_check_interrupts_at_point(cpu, resume_pc);
            return 0;
        }
    }
    if (((g_psx_irq_fast_maintenance + 1) & PSX_IRQ_MAINTENANCE_MASK) == 0) {
        psx_check_interrupts_at(cpu, resume_pc);
        return 0;
    }
    ++g_psx_irq_fast_maintenance;
    return 1;
}
/* Passes of loops counted at once by psx_chain_passes (diagnostics and
 * tests), and the switch that turns that off (tests: 0 runs every pass with
 * its check point). */
extern u64 g_psx_chain_passes_counted;
extern u8 g_psx_chain_passes_off;
void psx_chain_passes_set_enabled(int on);

/* For a loop of generated code that chains to itself and charges n cycles
 * every pass: how many more passes may leave their check points out, because
 * each would only commit and count (no device service falls due and no
 * maintenance poll comes up). */
static inline u32 psx_chain_quiet_passes(u32 n) {
    if (g_psx_chain_passes_off || psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle)
        return 0;
    const u64 by_service = (psx_next_service_cycle - psx_cycle_count - 1) / n;
    const u32 by_poll = PSX_IRQ_MAINTENANCE_MASK - ((u32)g_psx_irq_fast_maintenance & PSX_IRQ_MAINTENANCE_MASK);
    return by_service < by_poll ? (u32)by_service : by_poll;
}

/* What the check points of p such passes would have done. */
static inline void psx_chain_passes(u32 p, u32 n) {
    psx_cycle_count += (u64)p * n;
    g_psx_irq_fast_maintenance = (i32)((u32)g_psx_irq_fast_maintenance + p);
    g_psx_chain_passes_counted += p;
}

void psx_check_interrupts_dispatch_entry(CPUState *cpu, u32 pc);
i32 psx_interrupts_checked_at_current_cycle(u32 pc);
void psx_irq_arm_compiled_resume_pc(u32 pc);
void psx_irq_clear_resume_latches(void);
i32 psx_interrupt_delivery_needed(CPUState *cpu);

void psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState *cpu);
PSX_NORETURN void psx_exception_longjmp(void);
void psx_restore_state_escape(void);

u32 psx_irq_resume_context_snapshot_site(void);
u32 psx_irq_resume_context_snapshot_pc(void);
i32 psx_irq_resume_context_snapshot_safe_at(u32 pc);
i32 psx_irq_resume_context_snapshot_safe(void);

void interrupts_init(void);
void interrupts_resync_after_restore(void);
u64 psx_exception_setjmp_epoch(void);
u32 psx_last_irq_check_pc(void);
u32 psx_compiled_irq_resume_pc(void);
u64 psx_last_irq_check_cycle(void);
u64 psx_interrupt_total_checks(void);
i32 psx_interrupt_fast_maintenance(void);
void psx_get_freeze_diag(u64 *total_checks_out, u32 *dispatch_count_out, u32 *in_exception_out,
                         u32 *cooldown_left, u64 *entries, u64 *reentry_blocks);
void psx_interrupt_delivery_diag(u64 *need_defer, u64 *need_irq, u64 *skip_none, u64 *skip_sr,
                                 u64 *skip_cooldown, u64 *skip_nested);
void psx_interrupt_check_path_diag(u64 *entry, u64 *fast_sr, u64 *fast_none, u64 *checks,
                                   u64 *eval, u64 *delivered);
void interrupts_log_last_vblank_irqctx(const char *tag);
u64 interrupts_cosim_hash(u64 seed);
void interrupts_cosim_dump(u32 *cycles_since_vblank_out, u32 *in_exception_out);
u16 psx_irq_last_outcome(void);

/* Refused nested handler entries, by the reason that held them back: nest
 * depth, a pending RFE escape, an escape reason, interrupts disabled. */
extern u64 g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;

/* One entry per handler run, filled at entry and completed at exit. */
#define PSX_IRQCTX_ENTRIES 4096u
typedef struct IrqContextRecord {
    u64 seq;
    u64 cycle;
    u32 frame;
    u32 istat;
    u32 imask;
    u32 sr;
    u32 d44;
    u32 cdrom_active;
    u32 vblank;
    u32 dma_depth;
    u32 take_pc;
    u32 real_epc;
    u32 exit_pc;
    u32 exit_reason;
    u32 same_thread;
    u32 restored;
    u32 v0_exit, v0_saved, v1_exit, v1_saved, ra_exit, ra_saved;
    u32 restore_escapes;
    u32 sp;
    u32 pump_site;
} IrqContextRecord;
extern IrqContextRecord *g_irqctx_ring; /* allocated on the first handler entry */
extern u64 g_irqctx_seq;
const IrqContextRecord *psx_irqctx_entry(u64 seq); /* null when not (or no longer) held */

PSX_EXTERN_C_END

#endif
