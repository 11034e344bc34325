// Guest exception entry: the interrupt check points, the nested run of the
// guest handler, cooldowns, the handler escapes and the deferred thread
// switch.
//
// The check is called from deep inside generated code and leaves by longjmp
// (to the run loop or to a handler frame): no objects with destructors here.
#include "runtime/exec/irq_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/device_timeline.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/dma.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/fiber.h"
#include "runtime/core/fatal.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/state_hooks.h"
#include "runtime/core/state_table_cpp.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/interp/lockstep.h"
#include "runtime/exec/scheduler.h"
#include "runtime/exec/traps.h"
#include "runtime/gpu/gpu.h"
#include "runtime/input/sio.h"

// The exception entry's state that a boot or a snapshot load resets, each
// variable listed once (state_table_cpp.h): X(type, name, reset value, when).
// `when` is BOOT (interrupts_init), LOAD (interrupts_resync_after_restore)
// or BOTH. The maintenance count and its mark are set by set_maintenance();
// counters of the whole run and the handler frame are never reset.
#define IRQ_ENTRY_SHARED_STATE(X)                  \
    X(i32, exception_nest_depth, 0, BOTH)          \
    X(u64, exception_entries_total, 0, BOOT)       \
    X(u64, exception_reentry_blocks, 0, BOOT)      \
    X(u64, post_exception_cooldown_until, 0, BOTH) \
    X(i32, g_pending_exception_longjmp, 0, BOTH)   \
    X(u32, g_exception_real_epc, 0, BOTH)          \
    X(u32, g_exc_escape_reason, 0, BOTH)           \
    X(i32, g_rfe_escape_pending, 0, BOTH)          \
    X(u64, total_checks, 0, BOTH)                  \
    X(u8, g_psx_defer_switch_pending, 0, BOTH)

// The check cycle resets to ~0 rather than 0, so that a check at cycle 0 is not taken for one
// already made.
#define IRQ_ENTRY_LOCAL_STATE(X)                        \
    X(u32, s_compiled_interrupt_resume_pc, 0, BOTH)     \
    X(u32, s_last_interrupt_check_pc, 0, BOTH)          \
    X(u64, s_last_interrupt_check_cycle, ~0ull, BOTH)   \
    X(u32, s_defer_switch_from, 0, BOTH)                \
    X(u32, s_defer_switch_target, 0, BOTH)              \
    X(u16, s_last_outcome, 0, BOOT)

// Other modules' state that the exception entry restarts with it:
// X(name, reset value, when).
#define IRQ_ENTRY_RESETS_ELSEWHERE(X)                        \
    X(dispatch_count, 0, BOTH)                               \
    X(in_exception, 0, BOTH)                                 \
    X(g_psx_dispatch_depth, 0, BOOT)                         \
    X(g_dirty_safe_resume_pc, 0, BOTH)                       \
    X(g_ls_suppress_record, 0, LOAD)                         \
    X(last_sio_seq_seen, sio_get_seq(), BOTH)                \
    X(last_sio_progress_cycle, psx_get_cycle_count(), BOTH)

extern "C" {
IRQ_ENTRY_SHARED_STATE(PSX_STATE_DEFINE)
jmp_buf exception_jmpbuf;
// Raised each time deliver arms a new handler frame, so the overlay loader's escape fixup can be
// told which frame an escape goes to.
u64 g_exc_setjmp_epoch = 0;
// The fiber whose stack holds the frame behind exception_jmpbuf; a jump into that frame has to be
// made from this fiber.
PsxFiber* g_exception_owner_fiber = nullptr;
u64 g_psx_bail_anomaly = 0;
u64 g_irq_deliver_count = 0, g_vblank_deliver_count = 0, g_cdrom_deliver_count = 0;
// Refused deliveries inside a handler, split by the first reason that applied, in this order.
u64 g_nestgate_depth = 0, g_nestgate_rfepend = 0, g_nestgate_escreason = 0, g_nestgate_iec = 0;
IrqContextRecord* g_irqctx_ring = nullptr;
u64 g_irqctx_seq = 0;
// Counts the quiet checks as well as timing the polls, so change it through set_maintenance or
// together with s_maint_mark.
i32 g_psx_irq_fast_maintenance = 0;
u64 g_psx_chain_passes_counted = 0;
u8 g_psx_chain_passes_off = 0;
}

namespace {

constexpr u32 kPhys = 0x1FFFFFFFu;
// SR bits: interrupt enable, the mask bit of the hardware interrupt line, and the bit that selects
// the ROM exception vectors.
constexpr u32 kSrIEc = 1u, kSrIm2 = 0x400u, kSrBev = 1u << 22;
constexpr u32 kCauseExcCode = 0x7Cu;
constexpr u32 kBevVector = 0xBFC00180u;
constexpr u32 kExcVector = 0x80000080u;
constexpr u32 kCurThreadPtr = 0x108u;
constexpr u32 kMaintenanceMask = PSX_IRQ_MAINTENANCE_MASK;  // polls every 16,384 fast checks
constexpr u32 kCardPumpMask = 0xFFu;

psx::DiagRingOver<IrqContextRecord, PSX_IRQCTX_ENTRIES> s_irqctx{g_irqctx_ring, g_irqctx_seq};
constexpr i32 kExecPhaseCompiledNested = 3;
constexpr int kEvIrqDeliver = 1, kEvIrqGate = 2, kEvIstatChange = 4;
// Refusals are 0x200 plus a small number, which becomes the event code: kOutCooldown is logged as
// 2.
constexpr u16 kOutNone = 0, kOutDelivered = 0x100, kOutNested = 0x201, kOutCooldown = 0x202,
              kOutIecClear = 0x203, kOutNotEnabled = 0x204;

IRQ_ENTRY_LOCAL_STATE(PSX_STATE_DEFINE)
u64 s_irq_path_entry = 0, s_irq_path_fast_sr = 0, s_irq_path_fast_none = 0, s_irq_path_eval = 0;
u64 s_need_defer = 0, s_need_irq = 0, s_skip_none = 0, s_skip_sr = 0, s_skip_cooldown = 0,
    s_skip_nested = 0;
u32 s_last_istat_seen = 0;

// Switches, each read once.
i32 s_clear_latch = -2;   // PSX_EXC_CLEAR_RESUME_LATCH
// -2 means the variable has not been read yet, as distinct from -1, the automatic choice.
i32 s_same_thread = -2;   // PSX_SAME_THREAD_RESTORE: 0-3, -1 automatic
i32 s_defer_switch = -1;  // PSX_DEFER_SWITCH

i32 clear_latch() {
    if (s_clear_latch == -2) {
        s_clear_latch = (i32)psx_env_number(ENV_PSX_EXC_CLEAR_RESUME_LATCH);
    }
    return s_clear_latch;
}
i32 same_thread_mode() {
    if (s_same_thread == -2) {
        const char* v = psx_env_text(ENV_PSX_SAME_THREAD_RESTORE);
        s_same_thread = -1;
        // Accepts exactly one digit: "2" selects mode 2, while "12" or "x" leaves the automatic
        // choice.
        if (v && v[0] >= '0' && v[0] <= '3' && v[1] == '\0') s_same_thread = v[0] - '0';
    }
    if (s_same_thread >= 0) return s_same_thread;
    // Worked out at each call and not cached, because netplay or the self-check may become active
    // later.
    return (psx_netplay_active_if_armed() || psx_selfcheck_enabled_if_armed()) ? 3 : 1;
}
bool defer_switch_on() {
    if (s_defer_switch < 0) {
        s_defer_switch = psx_env_on(ENV_PSX_DEFER_SWITCH);
    }
    return s_defer_switch == 1;
}

inline u32 pending_now() { return i_stat & i_mask & PSX_IRQ_BITS; }
inline u32 sr(CPUState* c) { return c->cop0[PSX_COP0_SR]; }
// The interpreter's resume address wins over the one latched by compiled code; 0 means neither is
// known.
inline u32 resume_R() { return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc; }
inline u32 rd(CPUState* c, u32 a) { return c->read_word ? c->read_word(a) : 0; }
inline void wr(CPUState* c, u32 a, u32 v) {
    if (c->write_word) c->write_word(a, v);
}

// The quiet checks are counted by the maintenance counter alone: the count
// is its advance since the mark, on top of the quiet checks before the mark.
// The other checks that advance the counter move the mark with it; the mark
// is taken again at each maintenance poll (well before the 32-bit advance
// could wrap) and whenever the counter is set.
u64 s_quiet_base = 0;
u32 s_maint_mark = 0;

// Folds the count so far into the base. With base 100, mark 50 and counter 80 the count is 130;
// afterwards base is 130 and mark 80, still 130. The count must be read before the mark moves.
void quiet_rebase() {
    s_quiet_base = psx_irq_quiet_checks();
    s_maint_mark = (u32)g_psx_irq_fast_maintenance;
}

// Rebasing first keeps the quiet checks counted so far when the counter jumps to v, so the total
// survives a boot or a load.
void set_maintenance(i32 v) {
    quiet_rebase();
    g_psx_irq_fast_maintenance = v;
    s_maint_mark = (u32)v;
}

// Resets the rows of the state tables due at a boot or a snapshot load.
constexpr u32 kResetAtBoot = 1, kResetAtLoad = 2;
// The table's `when` column is pasted onto kResetWhen to pick one of these masks; BOTH matches
// either occasion.
constexpr u32 kResetWhenBOOT = kResetAtBoot, kResetWhenLOAD = kResetAtLoad,
              kResetWhenBOTH = kResetAtBoot | kResetAtLoad;

void reset_state(u32 occasion) {
// The reset expression is evaluated only for a matching occasion, so calls in the table such as
// sio_get_seq() give the value at that moment.
#define IRQ_RESET_ROW(type, name, reset, when) \
    if (kResetWhen##when & occasion) psx::state_reset(name, reset);
#define IRQ_RESET_ELSEWHERE(name, reset, when) IRQ_RESET_ROW(, name, reset, when)
    IRQ_ENTRY_SHARED_STATE(IRQ_RESET_ROW)
    IRQ_ENTRY_LOCAL_STATE(IRQ_RESET_ROW)
    IRQ_ENTRY_RESETS_ELSEWHERE(IRQ_RESET_ELSEWHERE)
#undef IRQ_RESET_ELSEWHERE
#undef IRQ_RESET_ROW
}

// A check outside the quiet path advances the maintenance counter.
bool advance_maintenance_not_quiet() {
    // Moving the mark along with the counter keeps their difference, the quiet count, unchanged.
    ++s_maint_mark;
    return (++g_psx_irq_fast_maintenance & kMaintenanceMask) == 0;
}

void run_polls(CPUState* cpu, u32 p) {
    quiet_rebase();
    g_psx_state_hooks->savestate_poll(cpu, p);
    g_psx_netplay_hooks->psx_netplay_poll_snap(cpu, p);
    g_psx_state_hooks->psx_selfcheck_poll(cpu, p);
    g_psx_state_hooks->psx_rewind_poll(cpu, p);
}
void run_polls_last(CPUState* cpu) {
    // The last check PC is read afresh for each poll: a poll may move it.
    g_psx_state_hooks->savestate_poll(cpu, s_last_interrupt_check_pc);
    g_psx_netplay_hooks->psx_netplay_poll_snap(cpu, s_last_interrupt_check_pc);
    g_psx_state_hooks->psx_selfcheck_poll(cpu, s_last_interrupt_check_pc);
    g_psx_state_hooks->psx_rewind_poll(cpu, s_last_interrupt_check_pc);
}

// Notes the PC and cycle that psx_interrupts_checked_at_current_cycle compares, and raises the
// suppress count that check_exit or deliver lowers again.
void record_check() {
    s_last_interrupt_check_pc = resume_R();
    s_last_interrupt_check_cycle = psx_get_cycle_count();
    ++g_ls_suppress_record;
    ++total_checks;
}

// keep_present leaves a deferred frame waiting. Even without it, nothing is presented while a
// thread switch is pending.
void check_exit(bool keep_present) {
    if (!keep_present && !g_psx_defer_switch_pending) gpu_vblank_flush_present();
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

// Nearly every check finds nothing to do: no exception running, no switch
// waiting, no interrupt or software interrupt pending, idle detector off (it
// looks at every check). That case is answered before the full procedure,
// with the same counts the procedure's "nothing pending" exit keeps.
__attribute__((always_inline)) inline bool nothing_to_check(CPUState* cpu) {
    // The 0x300 bits are the two software interrupts; one counts only when it is set in both SR
    // and Cause.
    return g_idle_skip_enabled == 0 && !in_exception && !g_psx_defer_switch_pending && !pending_now() &&
           !(sr(cpu) & cpu->cop0[PSX_COP0_CAUSE] & 0x300u);
}

// resume_pc: the check point's address, which the maintenance polls see as
// the compiled resume address.
__attribute__((always_inline)) inline void count_quiet_check(CPUState* cpu, u32 resume_pc) {
    if ((++g_psx_irq_fast_maintenance & kMaintenanceMask) == 0) {
        const u32 saved = s_compiled_interrupt_resume_pc;
        s_compiled_interrupt_resume_pc = resume_pc;
        run_polls(cpu, resume_pc);
        g_psx_diag_hooks->debug_server_poll();
        s_compiled_interrupt_resume_pc = saved;
    }
    check_exit(true);
}

void check_interrupts_full(CPUState* cpu, bool netplay);

__attribute__((always_inline)) inline void check_now(CPUState* cpu) {
    // The batched cycles are charged first, so the tests below see the current time and the
    // interrupts due by then. Netplay takes the full procedure every time.
    psx_cyc_batch_flush();
    const bool netplay = psx_netplay_active_if_armed();
    if (!netplay && nothing_to_check(cpu))
        count_quiet_check(cpu, s_compiled_interrupt_resume_pc);
    else
        check_interrupts_full(cpu, netplay);
}

// Lends resume_pc to one check and then restores the earlier latch. A check that leaves by longjmp
// skips the restore, which is why the thread-switch paths clear the latch before they jump.
__attribute__((noinline)) void check_at_resume_pc(CPUState* cpu, u32 resume_pc) {
    const u32 saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    check_now(cpu);
    s_compiled_interrupt_resume_pc = saved;
}

// The current BIOS thread as the handler entry sees it.
u32 current_thread(CPUState* cpu) {
    const u32 p = rd(cpu, kCurThreadPtr);
    return p ? rd(cpu, p & kPhys) : 0;
}

__attribute__((noinline)) IrqContextRecord* ctx_begin() {
    auto [e, seq] = s_irqctx.record();
    if (!e) return nullptr;  // no memory: the handler still runs, unrecorded
    std::memset(e, 0, sizeof *e);
    e->seq = seq;
    return e;
}

// The flag and both thread addresses belong together; clearing the flag alone would leave stale
// addresses behind.
void cancel_deferred_switch() {
    g_psx_defer_switch_pending = 0;
    s_defer_switch_from = 0;
    s_defer_switch_target = 0;
}

// Leaves the running handler with value v (1 escape, 2 re-dispatch at pc).
PSX_NORETURN void leave_handler(int v) {
    g_psx_diag_hooks->debug_server_log_restore_event(v, s_compiled_interrupt_resume_pc, 0);
    g_psx_overlay_hooks->overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    // longjmp works only within the stack that called setjmp. On another fiber the value is stored
    // in g_pending_exception_longjmp and control passes to the owner, which makes the jump.
    PsxFiber* cur = psx_fiber_current();
    if (g_exception_owner_fiber && g_exception_owner_fiber != cur) {
        g_pending_exception_longjmp = v;
        psx_fiber_switch(g_exception_owner_fiber);
        // The owner performs the jump; this fiber must never continue into a
        // handler frame on another stack.
        psx_fatal_halt("interrupt handler escape resumed on a fiber that handed it over");
    }
    longjmp(exception_jmpbuf, v);
}

// Delivers the interrupt: runs the guest handler to completion.
void deliver(CPUState* cpu, u32 pending, bool keep_present) {
    // Taken before the handler runs, since the latches behind it may be cleared or changed on the
    // way.
    const u32 R = resume_R();
    s_last_outcome = kOutDelivered;
    g_psx_diag_hooks->event_ring_record_aux(kEvIrqDeliver, 0, R);
    ++g_irq_deliver_count;
    if (pending & 1u) ++g_vblank_deliver_count;
    if (pending & (1u << PSX_IRQ_CDROM)) ++g_cdrom_deliver_count;

    IrqContextRecord* const ctx = ctx_begin();
    if (ctx) {
        ctx->cycle = psx_get_cycle_count();
        ctx->frame = (u32)s_frame_count;
        ctx->istat = i_stat;
        ctx->imask = i_mask;
        ctx->sr = sr(cpu);
        ctx->d44 = rd(cpu, PSX_IRQCTX_WATCH_WORD);
        ctx->cdrom_active = dma_cdrom_transfer_active() ? 1 : 0;
        ctx->vblank = pending & 1u;
        ctx->dma_depth = (u32)g_dma_exec_depth;
    }
    // Has to precede the handler so that a lockstep recording in progress is marked before the
    // handler's accesses enter it.
    ls_note_exception_entry();

    // Zero here means this is the outermost handler, the only one from which a thread switch is
    // honoured below.
    const u8 prev = in_exception;
    ++exception_nest_depth;
    in_exception = 1;
    ++exception_entries_total;
    // Compared with i_stat after the handler to see whether anything was acknowledged.
    const u32 entry_istat = i_stat;

    // Cause: exception code 0 (interrupt), IP2 refreshed. SR: push the stack.
    cpu->cop0[PSX_COP0_CAUSE] &= ~kCauseExcCode;
    psx_irq_refresh_cause_ip2();
    const u32 sr_entry = sr(cpu);
    // Shifts the three enable/mode pairs up by one: 0x401 becomes 0x404, so the handler starts
    // with interrupts disabled and the old state is kept one level up.
    cpu->cop0[PSX_COP0_SR] = (sr_entry & ~0x3Fu) | ((sr_entry & 0xFu) << 2);
    g_rfe_escape_pending = 0;

    // EPC: the resume address when it can be resumed natively.
    u32 C = R;
    // At the scheduler's top level cpu->pc is current, so it can stand in for a missing latch if
    // it is nonzero and aligned.
    if (R == 0 && psx_scheduler_top_level_resume_active() && cpu->pc != 0 && (cpu->pc & 3u) == 0)
        C = cpu->pc;
    u32 epc, reason;
    // Accepts an aligned address in the 2 MB of RAM through any segment, such as 0x80012340, or
    // one in the 512 KB ROM if it can be dispatched, such as 0xBFC00180 when it has a translation.
    const bool resumable = C != 0 && (C & 3u) == 0 &&
                           ((C & 0x1FE00000u) == 0 ||
                            ((C & 0x1FF80000u) == 0x1FC00000u && psx_is_dispatchable(C)));
    if (resumable) {
        epc = C;
        reason = 0;
    } else {
        // Without a resumable address the guest gets a sentinel as EPC, and reason 3 makes the
        // registers be restored after the handler whichever way it ends.
        wr(cpu, PSX_EXC_SENTINEL_PC, 0);
        epc = PSX_EXC_SENTINEL_PC;
        reason = 3;
    }
    cpu->cop0[PSX_COP0_EPC] = epc;
    g_exception_real_epc = epc;
    g_exc_escape_reason = reason;
    if (ctx) {
        ctx->take_pc = C;
        ctx->real_epc = epc;
        ctx->sp = cpu->gpr[29];
        ctx->pump_site = g_cosim_dirty_pump_site;
    }

    // The interrupted context.
    u32 saved_gpr[32];
    // Copied before the vector decoding below, which may already change a register.
    std::memcpy(saved_gpr, cpu->gpr, sizeof saved_gpr);
    const u32 saved_hi = cpu->hi, saved_lo = cpu->lo;
    // Read again after the handler; a different value means the kernel switched threads.
    const u32 tcb_before = current_thread(cpu);

    // The handler address.
    u32 handler;
    if (sr_entry & kSrBev) {
        handler = kBevVector;
    } else {
        const u32 w0 = rd(cpu, kExcVector), w1 = rd(cpu, kExcVector + 4);
        // Reads the address out of the vector's first two instructions, a load-upper and an
        // add-immediate pair. The low half is sign-extended: halves 0x8001 and 0xF000 give
        // 0x80010000 - 0x1000 = 0x8000F000.
        handler = (w0 << 16) + (u32)(i32)(i16)(w1 & 0xFFFFu);
        const u32 rt = (w1 >> 16) & 31u;
        // Leaves the handler address in the register the skipped vector code would have loaded.
        // Register 0 must stay zero.
        if (rt != 0) cpu->gpr[rt] = handler;
    }

    // Save and set the execution state around the handler run.
    PsxFiber* const saved_owner = g_exception_owner_fiber;
    const i32 saved_pending_jmp = g_pending_exception_longjmp;
    // Escapes compare their fiber with this one. The outer handler's owner and pending jump were
    // saved above and come back after the run.
    g_exception_owner_fiber = psx_fiber_current();
    g_pending_exception_longjmp = 0;
    // A bail request left by the interrupted code must not reach the handler's own calls, so it is
    // counted and dropped.
    if (g_psx_call_bail) {
        ++g_psx_bail_anomaly;
        g_psx_call_bail = 0;
    }
    const i32 saved_interp = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    const i32 latch = clear_latch();
    const u32 saved_safe = g_dirty_safe_resume_pc;
    if (latch) g_dirty_safe_resume_pc = 0;
    const i32 saved_phase = g_exec_phase;
    g_exec_phase = kExecPhaseCompiledNested;
    const i32 saved_depth = g_psx_dispatch_depth;
    // The handler counts its dispatch depth from zero; the interrupted code's depth is restored
    // afterwards.
    g_psx_dispatch_depth = 0;
    // Escapes into this frame skip the epilogues of the handler's generated
    // functions, so the deferral count is kept here, not in them.
    const i32 saved_defer = g_psx_cyc_bb_defer;
    jmp_buf saved_jmp;
    // exception_jmpbuf is a single global, so an outer handler's frame is kept here while this one
    // uses the buffer.
    std::memcpy(saved_jmp, exception_jmpbuf, sizeof(jmp_buf));
    ++g_exc_setjmp_epoch;

    // Run the handler; value 2 re-dispatches at the restored pc.
    // setjmp stands alone as the switch's controlling expression: its value
    // is never stored, and the return point is re-armed at the loop's top.
    volatile u32 next = handler;
    for (;;) {
        // 0 is the first pass, 2 means the guest state was replaced and must be dispatched afresh,
        // and other values are escapes that end the handler.
        switch (setjmp(exception_jmpbuf)) {
            case 0:
                psx_dispatch(cpu, next);
                break;
            case 2:
                if (ctx) ++ctx->restore_escapes;
                g_psx_dispatch_depth = 0;
                next = cpu->pc;
                // Goes back through setjmp, so the buffer is armed again before the next dispatch.
                continue;
            default:
                // The escape skipped the code that would have unwound the depth.
                g_psx_dispatch_depth = 0;
                break;
        }
        break;
    }

    // Puts the outer frame back before anything below can escape again.
    std::memcpy(exception_jmpbuf, saved_jmp, sizeof(jmp_buf));
    g_psx_cyc_bb_defer = saved_defer;
    g_psx_dispatch_depth = saved_depth;
    g_exec_phase = saved_phase;
    if (latch) g_dirty_safe_resume_pc = saved_safe;
    g_dirty_interp_active = saved_interp;
    g_pending_exception_longjmp = saved_pending_jmp;
    g_exception_owner_fiber = saved_owner;

    // Same-thread restore.
    const u32 tcb_after = current_thread(cpu);
    // This is the reason at exit and may differ from the one set at entry: psx_rfe_escape_check
    // turns 3 into 1.
    const u32 why = g_exc_escape_reason;
    const int W = same_thread_mode();
    const bool same_tcb = tcb_before != 0 && tcb_before == tcb_after;
    // Compared without segment bits, so returning to 0x00012340 matches an EPC of 0x80012340.
    const bool epc_is_pc = epc != 0 && ((epc ^ cpu->pc) & kPhys) == 0;
    bool same = false;
    // Mode 3 needs the same thread and an escape reason of 1 or 2. Mode 2 needs the same thread
    // and a PC back at the EPC, mode 1 just the PC, and mode 0 never restores by this rule.
    switch (W) {
        case 3: same = same_tcb && (why == 1 || why == 2); break;
        case 2: same = why != 3 && same_tcb && epc_is_pc; break;
        case 1: same = why != 3 && epc_is_pc; break;
        default: same = false; break;
    }
    if (same_tcb && epc == PSX_EXC_SENTINEL_PC && (why == 1 || why == 2)) {
        // The handler returned to the interrupted thread, but the EPC was only the sentinel. At
        // the scheduler's top level the PC is taken from the compiled latch or, failing that, from
        // the last check.
        if (psx_scheduler_top_level_resume_active()) {
            const u32 r = s_compiled_interrupt_resume_pc ? s_compiled_interrupt_resume_pc
                                                         : s_last_interrupt_check_pc;
            if (r) cpu->pc = r;
        } else {
            cpu->pc = 0;
        }
        same = true;
    }
    const bool restored = same || reason == 3;
    if (ctx) {
        ctx->exit_pc = cpu->pc;
        ctx->exit_reason = why;
        ctx->same_thread = same ? 1 : 0;
        ctx->restored = restored ? 1 : 0;
        ctx->v0_exit = cpu->gpr[2];
        ctx->v0_saved = saved_gpr[2];
        ctx->v1_exit = cpu->gpr[3];
        ctx->v1_saved = saved_gpr[3];
        ctx->ra_exit = cpu->gpr[31];
        ctx->ra_saved = saved_gpr[31];
    }
    if (restored) {
        // Otherwise the registers stay as the handler left them, which matters after a thread
        // switch: they then belong to the new thread.
        std::memcpy(cpu->gpr, saved_gpr, sizeof saved_gpr);
        cpu->hi = saved_hi;
        cpu->lo = saved_lo;
    }

    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    // If interrupts are still off, the SR stack is popped here in place of the return instruction:
    // 0x404 becomes 0x401. Bits 4 and 5 keep their value, as that instruction leaves them.
    if ((sr(cpu) & kSrIEc) == 0) {
        const u32 s = sr(cpu);
        cpu->cop0[PSX_COP0_SR] = (s & ~0xFu) | ((s >> 2) & 0xFu);
    }
    in_exception = prev;
    if (exception_nest_depth > 0) --exception_nest_depth;
    const u64 now = psx_get_cycle_count();
    // An unchanged i_stat means nothing was acknowledged, and the cooldown keeps the same
    // interrupt from being delivered again at once. This test comes first, so it applies to SIO
    // too.
    if (pending != 0 && i_stat == entry_istat) {
        post_exception_cooldown_until = now + PSX_IRQ_COOLDOWN_UNACKED;
    } else if ((pending | (entry_istat & ~i_stat)) & (1u << PSX_IRQ_SIO)) {
        // No wait when SIO was pending or was acknowledged by the handler, so its next interrupt
        // can be delivered immediately.
        post_exception_cooldown_until = 0;
    } else {
        post_exception_cooldown_until = now + PSX_IRQ_COOLDOWN_ACKED;
    }
    // Pairs with the increment made in record_check, since a delivery does not go through
    // check_exit.
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;

    // A thread switch the kernel made inside the outermost handler.
    if (prev == 0 && tcb_before != 0 && tcb_after != 0 && tcb_before != tcb_after &&
        psx_hle_scheduler_enabled() && rd(cpu, tcb_after & kPhys) == PSX_TCB_IN_USE) {
        // During a shadow run the overlay loader can veto the switch; the thread change is then
        // not acted on here.
        if (g_psx_overlay_hooks->overlay_loader_shadow_native_thread_switch_bail()) {
            if (!keep_present && !g_psx_defer_switch_pending) gpu_vblank_flush_present();
            return;
        }
        // Deferring is for a switch made while compiled calls are on the host stack. The EPC must
        // be beyond the first 64 KB: 0x80012340 leaves 0x10000 under the mask and passes,
        // 0x80000C80 leaves 0.
        if (defer_switch_on() && (epc & 0x1FFF0000u) != 0 &&
            (g_call_unit_depth != 0 || g_psx_dispatch_depth != 0) && epc != 0 &&
            epc != PSX_EXC_SENTINEL_PC && (epc & 3u) == 0 && psx_is_dispatchable(epc)) {
            // Takes the kernel's switch back for now: the interrupted thread gets its registers,
            // SR, PC and current-thread entry again. check_interrupts_full makes the switch at a
            // later check that has a usable PC.
            std::memcpy(cpu->gpr, saved_gpr, sizeof saved_gpr);
            cpu->hi = saved_hi;
            cpu->lo = saved_lo;
            cpu->cop0[PSX_COP0_SR] = sr_entry;
            cpu->pc = epc;
            psx_sched_set_current_tcb(cpu, tcb_before);
            g_psx_defer_switch_pending = 1;
            s_defer_switch_from = tcb_before;
            s_defer_switch_target = tcb_after;
            s_compiled_interrupt_resume_pc = 0;
            g_psx_diag_hooks->debug_server_log_thread_event(31, cpu, tcb_before, tcb_after, epc);
        } else {
            g_psx_diag_hooks->debug_server_log_thread_event(30, cpu, tcb_before, tcb_after, epc);
            s_compiled_interrupt_resume_pc = 0;
            g_dirty_interp_active = 0;
            // Switches at once. The jump abandons the host frames of the interrupted code, and the
            // run loop reads its target from g_sched_escape.
            g_sched_escape.kind = PSX_SCHED_ESC_THREAD_SWITCH;
            g_sched_escape.target_tcb = tcb_after;
            g_sched_escape.resume_pc = 0;
            longjmp(g_scheduler_jmpbuf, 1);
        }
    }
    if (!keep_present && !g_psx_defer_switch_pending) gpu_vblank_flush_present();
}

}  // namespace

extern "C" {


// Uses whatever resume address is already latched; psx_check_interrupts_at supplies one.
void psx_check_interrupts(CPUState* cpu) { check_now(cpu); }

}  // extern "C"

namespace {

// The quick exits come first, then event servicing and the deferred switch, then the gate that
// decides on delivery. It can leave by longjmp instead of returning.
__attribute__((noinline)) void check_interrupts_full(CPUState* cpu, bool netplay) {
    bool keep_present = true;
    const u32 R0 = resume_R();

    if (netplay) {
        if (R0) s_last_interrupt_check_pc = R0;
        if (!(in_exception || g_psx_defer_switch_pending)) {
            // Under netplay a waiting frame is presented before the state is judged. The counters
            // that follow are those of psx_interrupt_delivery_needed, and keep_present drops to
            // false only where a switch or a delivery is due.
            gpu_vblank_flush_present();
            const u32 pend = pending_now(), s = sr(cpu);
            if (g_psx_defer_switch_pending) {
                ++s_need_defer;
                keep_present = false;
            } else if (!pend) {
                ++s_skip_none;
            } else if (!(s & kSrIEc) || !(s & kSrIm2)) {
                ++s_skip_sr;
            } else if (post_exception_cooldown_until && psx_get_cycle_count() < post_exception_cooldown_until) {
                ++s_skip_cooldown;
            } else {
                ++s_need_irq;
                keep_present = false;
            }
        }
        // At the frame loop's check points a vblank alone waits, also while
        // a deferred thread switch is pending.
        if (!in_exception && (s_last_interrupt_check_pc == PSX_NETPLAY_PRESENT_PC_A ||
                              s_last_interrupt_check_pc == PSX_NETPLAY_PRESENT_PC_B) &&
            pending_now() == 1u) {
            // A pending value of exactly 1 is vblank alone; with another interrupt beside it the
            // check goes on.
            check_exit(keep_present);
            return;
        }
    }

    ++s_irq_path_entry;
    {
        const u32 pend = pending_now(), s = sr(cpu);
        if (!in_exception && !g_psx_defer_switch_pending && pend && (!(s & kSrIEc) || !(s & kSrIm2))) {
            // An interrupt is pending but SR blocks it. It stays in i_stat, so a later check finds
            // it once the guest enables interrupts.
            ++s_irq_path_fast_sr;
            if (advance_maintenance_not_quiet()) {
                run_polls(cpu, s_compiled_interrupt_resume_pc);
                g_psx_diag_hooks->debug_server_poll();
            }
            check_exit(keep_present);
            return;
        }
    }

    psx_idle_skip_is_enabled();
    auto sw_now = [cpu]() { return sr(cpu) & cpu->cop0[PSX_COP0_CAUSE] & 0x300u; };
    bool full = false;

    if (in_exception) {
        // A handler running with interrupts disabled cannot be interrupted, so neither events nor
        // polls are run.
        if (!(sr(cpu) & kSrIEc)) {
            check_exit(keep_present);
            return;
        }
        full = true;
    } else if (!pending_now() && !sw_now() && !g_psx_defer_switch_pending) {
        if (psx_idle_skip_is_enabled()) {
            // The idle detector comes before the second look at pending_now, so an interrupt it
            // brings about is evaluated in this same check.
            s_last_interrupt_check_pc = resume_R();
            s_last_interrupt_check_cycle = psx_get_cycle_count();
            psx_idle_note_check(cpu, resume_R());
        }
        if (!pending_now()) {
            ++s_irq_path_fast_none;
            if (advance_maintenance_not_quiet()) {
                run_polls(cpu, s_compiled_interrupt_resume_pc);
                g_psx_diag_hooks->debug_server_poll();
            }
            check_exit(keep_present);
            return;
        }
    }

    if (!full && !in_exception) {
        // No hardware interrupt pending at this point leaves a software interrupt or a deferred
        // switch, and both need the full procedure.
        if (g_psx_defer_switch_pending || pending_now() == 0) {
            full = true;
        } else {
            // An interrupt is already waiting, so the check is recorded and goes straight to the
            // evaluation without servicing events.
            record_check();
            if ((total_checks & kMaintenanceMask) == 0) {
                run_polls(cpu, resume_R());
                g_psx_diag_hooks->debug_server_poll();
            }
        }
    }

    if (full) {
        record_check();
        if ((total_checks & kMaintenanceMask) == 0) g_psx_diag_hooks->debug_server_poll();
        if ((total_checks & kCardPumpMask) == 0) sio_zib_card_unstick_pump();
        // Due device events may raise interrupts here, so everything pending is read again for the
        // evaluation.
        interrupts_service_scheduled_events();
        if (!pending_now()) psx_idle_note_check(cpu, s_last_interrupt_check_pc);
        if (!in_exception) {
            run_polls_last(cpu);
            if (g_psx_defer_switch_pending && !in_exception) {
                // The deferred thread switch.
                if (psx_hle_scheduler_enabled()) {
                    // Three outcomes: cancel if the current thread is no longer the one that was
                    // interrupted, keep waiting if this check has no dispatchable PC, or switch
                    // now.
                    const u32 from = s_defer_switch_from, target = s_defer_switch_target;
                    const u32 p = s_last_interrupt_check_pc;
                    if (from == 0 || target == 0 || psx_sched_current_tcb(cpu) != from) {
                        cancel_deferred_switch();
                        g_psx_diag_hooks->debug_server_log_thread_event(33, cpu, from, target, p);
                    } else if (g_cosim_dirty_pump_site != 0 || p == 0 || (p & 3u) != 0 ||
                               !psx_is_dispatchable(p)) {
                        // keep it pending
                    } else if (g_psx_overlay_hooks->overlay_loader_shadow_native_thread_switch_bail()) {
                        // The overlay loader vetoed the switch for its shadow run; the request
                        // stays pending for a later check.
                        check_exit(keep_present);
                        return;
                    } else {
                        // Order matters: the request is cleared before the jump so it cannot fire
                        // twice, and the old thread's registers are saved with p as their resume
                        // address before the new thread becomes current.
                        cancel_deferred_switch();
                        psx_sched_save_context(cpu, from, p);
                        psx_sched_set_current_tcb(cpu, target);
                        g_psx_diag_hooks->debug_server_log_thread_event(32, cpu, from, target, p);
                        g_dirty_interp_active = 0;
                        s_compiled_interrupt_resume_pc = 0;
                        g_sched_escape.kind = PSX_SCHED_ESC_THREAD_SWITCH;
                        g_sched_escape.target_tcb = target;
                        g_sched_escape.resume_pc = 0;
                        longjmp(g_scheduler_jmpbuf, 1);
                    }
                }
                if (!in_exception) ++dispatch_count;
            } else {
                ++dispatch_count;
            }
        }
        if (i_stat != s_last_istat_seen) {
            // Logs a change of i_stat once rather than at each check.
            s_last_istat_seen = i_stat;
            g_psx_diag_hooks->event_ring_record_aux(kEvIstatChange, 0, 0);
        }
    }

    // Evaluate.
    ++s_irq_path_eval;
    // Read afresh, since servicing events and the polls above may have changed them.
    const u32 pending = pending_now(), sw = sw_now(), s = sr(cpu);
    if (!pending && !sw) {
        s_last_outcome = kOutNone;
        check_exit(keep_present);
        return;
    }
    u16 out = 0;
    if (in_exception && (exception_nest_depth >= 2 || g_rfe_escape_pending || g_exc_escape_reason ||
                         !(s & kSrIEc))) {
        // A refusal is counted under one reason only, the first that holds.
        if (exception_nest_depth >= 2) ++g_nestgate_depth;
        else if (g_rfe_escape_pending) ++g_nestgate_rfepend;
        else if (g_exc_escape_reason) ++g_nestgate_escreason;
        else ++g_nestgate_iec;
        ++exception_reentry_blocks;
        out = kOutNested;
    } else if (in_exception) {
        // A running, unnested handler with interrupts enabled: the full
        // check was made, but a second delivery is still refused.
        ++exception_reentry_blocks;
        out = kOutNested;
    } else if (post_exception_cooldown_until != 0 &&
               psx_get_cycle_count() < post_exception_cooldown_until) {
        out = kOutCooldown;
    } else {
        // An expired cooldown is set to 0, so later checks need not compare cycle counts.
        if (post_exception_cooldown_until != 0) post_exception_cooldown_until = 0;
        if (!(s & kSrIEc)) out = kOutIecClear;
        else if (!((pending && (s & kSrIm2)) || sw)) out = kOutNotEnabled;
    }
    if (out != 0) {
        // Logged only when the outcome changes, so a long cooldown gives one event and not one per
        // check.
        if (out != s_last_outcome) g_psx_diag_hooks->event_ring_record_aux(kEvIrqGate, (u8)(out - 0x200), 0);
        s_last_outcome = out;
        check_exit(keep_present);
        return;
    }
    // pending may be 0 here, when only a software interrupt is due.
    deliver(cpu, pending, keep_present);
}

}  // namespace

extern "C" {

void psx_check_interrupts_at(CPUState* cpu, u32 resume_pc) {
    ++g_psx_side_epoch;
    // Generated code flushes the batch before every check, so the quiet case
    // is known before anything is charged or serviced.
    if (!g_psx_cyc_batch && nothing_to_check(cpu) && !psx_netplay_active_if_armed())
        count_quiet_check(cpu, resume_pc);
    else
        check_at_resume_pc(cpu, resume_pc);
}

void psx_check_interrupts_dispatch_entry(CPUState* cpu, u32 pc) {
    // The same address was already checked at this very cycle, and time has not moved since, so a
    // second check is left out.
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(cpu, pc);
}

i32 psx_interrupts_checked_at_current_cycle(u32 pc) {
    // Both the cycle and the address must match; the address is compared without segment bits.
    return s_last_interrupt_check_cycle == psx_get_cycle_count() &&
           ((s_last_interrupt_check_pc ^ pc) & kPhys) == 0;
}

void psx_irq_arm_compiled_resume_pc(u32 pc) {
    // A null or misaligned address is ignored and the earlier latch stays in place.
    if (pc != 0 && (pc & 3u) == 0) {
        s_compiled_interrupt_resume_pc = pc;
        s_last_interrupt_check_pc = pc;
    }
}

void psx_irq_clear_resume_latches(void) {
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_pc = 0;
    // ~0 matches no current cycle, so the next dispatch entry makes its check.
    s_last_interrupt_check_cycle = ~0ull;
}

// Answers whether a check is worth making without delivering anything; a deferred switch counts as
// work. Apart from the statistics it changes no state, and the tests follow the gate's order only
// in part.
i32 psx_interrupt_delivery_needed(CPUState* cpu) {
    if (g_psx_defer_switch_pending) {
        ++s_need_defer;
        return 1;
    }
    const u32 s = sr(cpu);
    if (!pending_now()) {
        ++s_skip_none;
        return 0;
    }
    if (!(s & kSrIEc) || !(s & kSrIm2)) {
        ++s_skip_sr;
        return 0;
    }
    if (post_exception_cooldown_until != 0 && psx_get_cycle_count() < post_exception_cooldown_until) {
        ++s_skip_cooldown;
        return 0;
    }
    if (in_exception && (exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason)) {
        ++s_skip_nested;
        return 0;
    }
    ++s_need_irq;
    return 1;
}

void psx_rfe_mark_escape(void) {
    if (!in_exception) return;
    g_rfe_escape_pending = 1;
    // Reason 3 is kept because it records that the entry had no resumable address.
    if (g_exc_escape_reason != 3) g_exc_escape_reason = 1;
}

void psx_rfe_escape_check(CPUState* cpu) {
    // At the sentinel address the escape is not taken and the mark stays set.
    if (!g_rfe_escape_pending || !in_exception || cpu->pc == PSX_EXC_SENTINEL_PC) return;
    // On another fiber nothing is done and the mark stays, so the owner can still take the escape.
    if (psx_fiber_current() != g_exception_owner_fiber) return;
    g_rfe_escape_pending = 0;
    // Turning 3 into 1 tells deliver that the guest did return, which its sentinel case needs in
    // order to recover a PC.
    if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
    g_psx_overlay_hooks->overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    longjmp(exception_jmpbuf, 1);
}

void psx_exception_longjmp(void) {
    // Without a running handler there is no frame to return to.
    if (!in_exception) psx_fatal_halt("interrupt handler escape with no handler running");
    leave_handler(1);
}

// Value 2 makes deliver dispatch again at the restored cpu->pc. With no handler running there is
// no frame to leave, so it simply returns.
void psx_restore_state_escape(void) {
    if (in_exception) leave_handler(2);
}

u32 psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
u32 psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

static i32 snapshot_safe_common(bool have_pc, u32 pc) {
    const u32 site = g_cosim_dirty_pump_site;
    // Site 0 means the interpreter is not at a pump point, so no resume address has to be proved.
    if (site == 0) return 1;
    if (in_exception || g_call_unit_depth != 0 || g_psx_dispatch_depth > 1) return 0;
    const u32 r = g_dirty_safe_resume_pc;
    if (have_pc) {
        if (pc == 0 || (pc & 3u) != 0) return 0;
        // The caller's PC must be the very address the interpreter would resume at, segment bits
        // aside.
        if (r == 0 || ((r ^ pc) & kPhys) != 0) return 0;
    } else {
        if (r == 0 || (r & 3u) != 0) return 0;
    }
    // Sites 1 to 4 and 6 are accepted; any other, such as 5, is refused.
    return (site >= 1 && site <= 4) || site == 6;
}

i32 psx_irq_resume_context_snapshot_safe_at(u32 pc) { return snapshot_safe_common(true, pc); }
i32 psx_irq_resume_context_snapshot_safe(void) { return snapshot_safe_common(false, 0); }

void interrupts_init(void) {
    interrupts_controller_reset();
    // The maintenance counter is not in the tables, so it is set separately; its quiet total is
    // kept.
    reset_state(kResetAtBoot);
    set_maintenance(0);
}

void interrupts_resync_after_restore(void) {
    // Unlike a boot, a load keeps the totals of exceptions and refused re-entries and the dispatch
    // depth, but clears the lockstep suppress count.
    reset_state(kResetAtLoad);
    set_maintenance(0);
    gpu_vblank_clear_deferred_present();
}

u64 psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }
u32 psx_last_irq_check_pc(void) { return s_last_interrupt_check_pc; }
u32 psx_compiled_irq_resume_pc(void) { return s_compiled_interrupt_resume_pc; }
u64 psx_last_irq_check_cycle(void) { return s_last_interrupt_check_cycle; }
u64 psx_interrupt_total_checks(void) { return total_checks; }
i32 psx_interrupt_fast_maintenance(void) { return g_psx_irq_fast_maintenance; }

u64 psx_irq_quiet_checks(void) {
    // The unsigned difference stays right across a wrap: mark 0xFFFFFFF0 and counter 0x10 give 32.
    return s_quiet_base + (u32)((u32)g_psx_irq_fast_maintenance - s_maint_mark);
}

void psx_chain_passes_set_enabled(int on) { g_psx_chain_passes_off = on ? 0 : 1; }

// Accounts for k quiet checks at once. They go into the base while counter and mark advance
// together, so they are not counted twice. No poll runs here, even if the counter passes a poll
// boundary.
void psx_irq_count_quiet_checks(u64 k) {
    quiet_rebase();
    s_quiet_base += k;
    g_psx_irq_fast_maintenance = (i32)((u32)g_psx_irq_fast_maintenance + (u32)k);
    s_maint_mark = (u32)g_psx_irq_fast_maintenance;
}
u16 psx_irq_last_outcome(void) { return s_last_outcome; }

void psx_get_freeze_diag(u64* checks, u32* dcount, u32* inexc, u32* cooldown_left, u64* entries,
                         u64* blocks) {
    const u64 now = psx_get_cycle_count();
    if (checks) *checks = total_checks;
    if (dcount) *dcount = (u32)dispatch_count;
    if (inexc) *inexc = in_exception;
    if (cooldown_left)
        *cooldown_left = post_exception_cooldown_until > now ? (u32)(post_exception_cooldown_until - now) : 0;
    if (entries) *entries = exception_entries_total;
    if (blocks) *blocks = exception_reentry_blocks;
}

void psx_interrupt_delivery_diag(u64* a, u64* b, u64* c, u64* d, u64* e, u64* f) {
    if (a) *a = s_need_defer;
    if (b) *b = s_need_irq;
    if (c) *c = s_skip_none;
    if (d) *d = s_skip_sr;
    if (e) *e = s_skip_cooldown;
    if (f) *f = s_skip_nested;
}

void psx_interrupt_check_path_diag(u64* a, u64* b, u64* c, u64* d, u64* e, u64* f) {
    // Quiet checks bypass check_interrupts_full and its counters, so they are added here to both
    // the entries and the "nothing pending" exits.
    if (a) *a = s_irq_path_entry + psx_irq_quiet_checks();
    if (b) *b = s_irq_path_fast_sr;
    if (c) *c = s_irq_path_fast_none + psx_irq_quiet_checks();
    if (d) *d = total_checks;
    if (e) *e = s_irq_path_eval;
    if (f) *f = g_irq_deliver_count;
}

const IrqContextRecord* psx_irqctx_entry(u64 seq) { return s_irqctx.at(seq); }

void interrupts_log_last_vblank_irqctx(const char* tag) {
    // Searches from the newest record back and prints the first one that had a vblank pending;
    // with none held it prints nothing.
    for (u64 back = 0; back < s_irqctx.held(); ++back) {
        const IrqContextRecord& e = *s_irqctx.newest(back);
        if (!e.vblank) continue;
        std::fprintf(stderr,
                     "quorvane: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u "
                     "exit_pc=%08x epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                     tag ? tag : "?", (unsigned long long)e.seq, (unsigned long long)e.cycle,
                     e.restored, e.same_thread, e.exit_reason, e.exit_pc, e.real_epc, e.v0_exit,
                     e.v0_saved, e.v1_exit, e.v1_saved);
        return;
    }
}

u64 interrupts_cosim_hash(u64 seed) {
    // Brings the device clock up to date first, since cycles_since_vblank may lag behind the CPU.
    psx_device_catch_up(PSX_CLOCK_IRQ);
    auto fold = [&seed](u64 v, int bytes) {
        // Folds from the lowest byte up, so the hash does not depend on the host's byte order:
        // 0x0102 over 4 bytes goes in as 02, 01, 00, 00.
        for (int i = 0; i < bytes; ++i) {
            seed ^= (v >> (8 * i)) & 0xFFu;
            seed *= 0x100000001B3ull;
        }
    };
    fold(cycles_since_vblank, 4);
    fold(last_sio_progress_cycle, 8);
    fold(in_exception, 1);
    return seed;
}

void interrupts_cosim_dump(u32* csv, u32* inexc) {
    // The same catch-up as in interrupts_cosim_hash, so the dumped values are those that were
    // hashed.
    psx_device_catch_up(PSX_CLOCK_IRQ);
    if (csv) *csv = cycles_since_vblank;
    if (inexc) *inexc = in_exception;
}

}  // extern "C"
