// The run loop. Escapes longjmp to g_scheduler_jmpbuf from anywhere below it,
// so nothing between here and the guest holds objects with destructors.
#include "runtime/exec/scheduler.h"

#include <cstdio>

#include "runtime/core/diag_hooks.h"
#include "runtime/core/fatal.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/traps.h"

extern "C" {
// Runs guest code in a loop that chooses a resume PC, dispatches it and, when the dispatch
// returns, goes back to a waiting thread, resumes at a recovered PC or finishes. Code deeper in
// the call chain leaves by filling in g_sched_escape and then jumping to g_scheduler_jmpbuf. The
// top of the loop reads that record to decide what comes next, so it must be complete before the
// jump. The jump target is usable only while psx_scheduler_run() is active, which
// g_in_scheduler_run tracks.
SchedEscape g_sched_escape = {0, 0, 0};
jmp_buf g_scheduler_jmpbuf;
u8 g_in_scheduler_run = 0;
i32 g_sched_top_level_resume = 0;
i32 g_return_to_lobby_req = 0;
u32 g_sched_return_tcb = 0;
u32 g_sched_escape_ring[PSX_SCHED_ESCAPE_RING_ENTRIES][9];
u64 g_sched_escape_seq = 0;
}

namespace {

// Rows of nine words: sequence, frame, kind, from and to TCB, 0, pc, ra, sp.
psx::DiagRingOver<u32[9], PSX_SCHED_ESCAPE_RING_ENTRIES> s_escape_ring{g_sched_escape_ring, g_sched_escape_seq};

// A longjmp skips the code that would have unwound the abandoned calls, so the depth counters and
// in-progress flags they left behind are zeroed here before anything is dispatched again.
void escape_reset_after_longjmp() {
    g_psx_overlay_hooks->overlay_loader_shadow_scheduler_escape_fixup();
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    psx_in_device_service = 0;
    g_call_unit_depth = 0;
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;  // cycles still in the batch are dropped
}

// The current TCB as the run loop sees it: 0 when the slot pointer is 0.
u32 current_tcb(CPUState* cpu) { return psx_sched_current_tcb(cpu); }

}  // namespace

extern "C" {

int psx_is_dispatchable(u32 pc) { return pc != 0 && pc != PSX_EXC_SENTINEL; }

void psx_sched_escape_ring_append(CPUState* cpu, u32 from_tcb, u32 to_tcb) {
    auto [slot, seq] = s_escape_ring.record();
    u32* r = *slot;
    r[0] = (u32)seq;
    r[1] = (u32)s_frame_count;
    r[2] = PSX_SCHED_ESC_THREAD_SWITCH;
    r[3] = from_tcb;
    r[4] = to_tcb;
    r[5] = 0;
    r[6] = cpu->pc;
    r[7] = cpu->gpr[31];
    r[8] = cpu->gpr[29];
}

void psx_scheduler_run(CPUState* cpu) {
    g_in_scheduler_run = 1;
    // Drops a request left from an earlier run, so the first pass starts from the current TCB or
    // from cpu->pc.
    g_sched_escape.kind = PSX_SCHED_ESC_NONE;
    // Volatile: these are read after a longjmp back into this frame.
    CPUState* volatile vcpu = cpu;

    for (;;) {
        // Only a longjmp makes this nonzero. A pass reached through continue gets 0 and skips the
        // reset, since its dispatch returned normally.
        if (setjmp(g_scheduler_jmpbuf) != 0) escape_reset_after_longjmp();
        CPUState* c = vcpu;
        u32 target;

        switch (g_sched_escape.kind) {
            case PSX_SCHED_ESC_RUN_FINISHED:
            case PSX_SCHED_ESC_RETURN_TO_LOBBY:
                // The kind stays in g_sched_escape, so it still tells a finished run from a return
                // to the lobby.
                g_in_scheduler_run = 0;
                return;
            case PSX_SCHED_ESC_STRUCTURED_FATAL:
                g_in_scheduler_run = 0;
                trap_crash("scheduler: structured FATAL escape");
            default:
                break;
        }
        // An explicit resume uses the registers already in the CPU state and loads no TCB. A
        // thread switch takes the other branch, which restores the current TCB, so the switch must
        // have set that beforehand.
        if (g_sched_escape.kind == PSX_SCHED_ESC_RESUME_AT && g_sched_escape.resume_pc != 0) {
            target = g_sched_escape.resume_pc;
            c->pc = target;
            g_sched_escape.kind = PSX_SCHED_ESC_NONE;
            // The null-PC recovery below depends on this call, because it only fills in the
            // record.
            psx_irq_arm_compiled_resume_pc(target);
        } else {
            const u32 t = current_tcb(c);
            if (psx_tcb_valid(c, t)) {
                target = psx_restore_context_from_tcb(c, t);
                // A saved PC of zero or the exception sentinel gives nothing to run, so it stops
                // here with the TCB named.
                if (!psx_is_dispatchable(target)) {
                    char msg[96];
                    std::snprintf(msg, sizeof msg,
                                  "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", t,
                                  target);
                    trap_crash(msg);
                }
            } else {
                target = c->pc;
            }
            c->pc = target;
            g_sched_escape.kind = PSX_SCHED_ESC_NONE;
        }

        // The code below runs only after a normal return; an escape lands at the setjmp instead.
        psx_dispatch(c, target);

        // The thread a deterministic switch went to has ended: go back.
        const u32 ret = g_sched_return_tcb;
        if (psx_tcb_valid(c, ret) && ret != current_tcb(c)) {
            psx_sched_set_current_tcb(c, ret);
            // Cleared so that the return is made once; the next pass then restores the context of
            // this thread.
            g_sched_return_tcb = 0;
            g_sched_escape.kind = PSX_SCHED_ESC_THREAD_SWITCH;
            g_sched_escape.target_tcb = ret;
            g_sched_escape.resume_pc = 0;
            psx_sched_escape_ring_append(c, current_tcb(c), ret);
            continue;
        }

        u32 p = 0;
        // Both tests are needed: a resume request with PC 0 would fall into the TCB branch above.
        if (g_psx_netplay_hooks->psx_netplay_rb_recover_null_pc(c, &p) && p != 0) {
            g_sched_escape.kind = PSX_SCHED_ESC_RESUME_AT;
            g_sched_escape.target_tcb = 0;
            g_sched_escape.resume_pc = p;
            continue;
        }

        g_sched_escape.kind = PSX_SCHED_ESC_RUN_FINISHED;
        g_in_scheduler_run = 0;
        return;
    }
}

// Does not return to its caller once the checks pass. The flag set for the top-level resume
// outlives the jump, and the run loop does not clear it.
void psx_scheduler_resume_at(u32 pc) {
    // Without a running loop there is no frame to jump to.
    if (!g_in_scheduler_run) trap_crash("savestate restore: resume requested outside the run loop");
    if (!psx_is_dispatchable(pc)) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        trap_crash(msg);
    }
    g_sched_escape.kind = PSX_SCHED_ESC_RESUME_AT;
    g_sched_escape.target_tcb = 0;
    g_sched_escape.resume_pc = pc;
    g_sched_top_level_resume = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    longjmp(g_scheduler_jmpbuf, 1);
}

int psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }

// Outside the loop this only sets the flag and returns; inside it, the longjmp abandons the
// caller. The flag stays set until psx_clear_return_to_lobby().
void psx_request_return_to_lobby(void) {
    g_return_to_lobby_req = 1;
    if (g_in_scheduler_run) {
        g_sched_escape.kind = PSX_SCHED_ESC_RETURN_TO_LOBBY;
        g_sched_escape.target_tcb = 0;
        g_sched_escape.resume_pc = 0;
        longjmp(g_scheduler_jmpbuf, 1);
    }
}

int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }

}  // extern "C"
