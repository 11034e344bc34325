// Traps and guest thread switching (deterministic mode).
//
// The traps run below the run loop and inside guest interrupt handlers and
// may leave by longjmp: no objects with destructors in these frames.
#include "runtime/exec/traps.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/fatal.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/fiber.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/call_memo.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/scheduler.h"

extern "C" {
// Tells why cpu->pc was last set to 0: 1 for a fiber-mode ChangeThread to the running thread, 2
// for a thread that was switched back in, 3 for the critical-section syscalls, 4 for an unknown
// dispatch. A new thread fiber clears it to 0 before its first dispatch.
u32 g_pc0_reason = 0;
u64 g_sentinel_reach_traps = 0;
u64 g_async_rfe_fire_count = 0;
u32 g_sentinel_reach_async = 0;
u32 g_async_rfe_resume_pc = 0;
u32 g_thread_ctx_ring[PSX_THREAD_CTX_ENTRIES][9];
u64 g_thread_ctx_ring_seq = 0;

// Details of the first bail only: psx_bail_record fills these once, under s_bail_first_done, and
// later bails touch just the ledger.
u32 g_bail_first_site_ra = 0, g_bail_first_wild_pc = 0, g_bail_first_site_sp = 0,
    g_bail_first_guest_sp = 0, g_bail_first_frame = 0, g_bail_first_in_exc = 0;
u32 g_ra_tw_latched = 0, g_ra_tw_site = 0, g_ra_tw_pc = 0, g_ra_tw_prev_ra = 0, g_ra_tw_frame = 0,
    g_ra_tw_in_exc = 0, g_ra_tw_sp = 0;
}

namespace {

constexpr u32 kPhysMask = 0x1FFFFFFFu;
constexpr u32 kExcVector = 0x80000080u;
constexpr u32 kBevVector = 0xBFC00180u;
constexpr u32 kSrBev = 1u << 22;
constexpr u32 kCauseSyscall = 0x20u;  // exception code 8
constexpr u32 kCrashReportMax = 16384;
constexpr const char* kCrashFile = "psx_crash.txt";

// Game words listed in the address-error report: the game's callback table
// and its mask word.
constexpr u32 kAdelCallbackTable = 0x800DFEE0u;
// Eleven words from 0x800DFEE0 end at 0x800DFF0C, so the mask word follows the table directly.
constexpr u32 kAdelCallbackCount = 11;
constexpr u32 kAdelMaskWord = 0x800DFF0Cu;

constexpr int kR_v0 = 2, kR_a0 = 4, kR_a1 = 5, kR_k0 = 26, kR_sp = 29, kR_ra = 31;

// One entry per pair of site_ra and wild_pc. The stack pointers and the frame are those of the
// pair's first bail; later bails raise only count.
struct BailLedgerEntry {
    u32 site_ra, wild_pc, site_sp, guest_sp;
    u64 count;
    u32 frame;
    u8 used;
};
// Open-addressed hash table. Entries are never removed, so a probe may stop at the first unused
// slot.
BailLedgerEntry s_bail_ledger[1024];
u32 s_bail_unique = 0;
bool s_bail_first_done = false;

i32 s_hle_sched_default = 1;
// -1 means the environment has not been read yet; the first query stores 0 or 1 here and later
// queries reuse it.
i32 s_thread_mode = -1;
i32 s_fail_fast = -1;

// Without a memory reader every word reads as 0, which the callers take as a null pointer, an
// empty TCB table or a missing handler.
u32 rd(CPUState* cpu, u32 a) { return cpu->read_word ? cpu->read_word(a) : 0; }
void wr(CPUState* cpu, u32 a, u32 v) {
    if (cpu->write_word) cpu->write_word(a, v);
}

// Exception entry: the three two-bit mode pairs in SR bits 0-5 move up one place, the oldest is
// lost and interrupts end up disabled. For example 0x401 becomes 0x404.
inline u32 sr_push(u32 sr) { return (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu); }
// Exception return: the pairs move down one place while bits 4-5 keep their value, so 0x404
// becomes 0x401 again.
inline u32 sr_pop(u32 sr) { return (sr & ~0xFu) | ((sr >> 2) & 0xFu); }

// Rows of nine words: sequence, frame, kind, TCB, resume pc, sp, ra, SR, EPC.
psx::DiagRingOver<u32[9], PSX_THREAD_CTX_ENTRIES> s_ctx_ring{g_thread_ctx_ring, g_thread_ctx_ring_seq};

// Kind 0 is a save and kind 1 a restore. A restore calls this after loading the registers, so its
// row shows the incoming thread's sp, ra and already popped SR; a save's row shows the live SR,
// not the pushed one written to the TCB.
void ctx_ring(CPUState* cpu, u32 kind, u32 tcb, u32 resume) {
    auto [slot, seq] = s_ctx_ring.record();
    u32* r = *slot;
    r[0] = (u32)seq;
    r[1] = (u32)s_frame_count;
    r[2] = kind;
    r[3] = tcb;
    r[4] = resume;
    r[5] = cpu->gpr[kR_sp];
    r[6] = cpu->gpr[kR_ra];
    r[7] = cpu->cop0[PSX_COP0_SR];
    r[8] = cpu->cop0[PSX_COP0_EPC];
}

// The sentinel is a marker, not guest code, so a TCB holding it as resume pc cannot be continued.
// Both context copies check for it before they change anything.
PSX_NORETURN void sentinel_stop(u32 tcb, const char* where) {
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  PSX_EXC_SENTINEL, tcb, where);
    trap_crash(msg);
}

bool fail_fast() {
    if (s_fail_fast < 0) {
        s_fail_fast = psx_env_on(ENV_PSX_FAIL_FAST_UNKNOWN_DISPATCH);
    }
    return s_fail_fast == 1;
}

// Appends printf-style text to a fixed buffer, truncating at its end.
struct Report {
    char* buf;
    size_t cap;
    size_t len;
};
void rep(Report& r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void rep(Report& r, const char* fmt, ...) {
    if (r.len + 1 >= r.cap) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(r.buf + r.len, r.cap - r.len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text would have had, so len is clamped to the last
    // byte. With cap 1024, len 1000 and n 50, len becomes 1023 and later calls return at once.
    if (n > 0) r.len = (r.len + (size_t)n < r.cap) ? r.len + (size_t)n : r.cap - 1;
}

// Follows a small jump stub at target; true when pc was set.
bool follow_jump_stub(CPUState* cpu, u32 target) {
    // The stub is decoded, not executed: its words are matched against a few fixed shapes, and any
    // mismatch returns false with pc and the registers unchanged.
    const u32 w0 = rd(cpu, target), w1 = rd(cpu, target + 4), w2 = rd(cpu, target + 8);
    const u32 op = w0 >> 26;
    if (op >= 16) return false;
    const u32 rs0 = (w0 >> 21) & 31, rt0 = (w0 >> 16) & 31;
    if (op == 0) {
        // Function code 8 is JR; the target is whatever the register holds now.
        if ((w0 & 0x3F) != 8) return false;
        cpu->pc = cpu->gpr[rs0];
        return true;
    }
    if (op == 2) {
        // J keeps the top four address bits of the stub. The word 0x08000400 at 0x80010000 gives
        // pc 0x80001000.
        cpu->pc = (target & 0xF0000000u) | ((w0 << 2) & 0x0FFFFFFFu);
        return true;
    }
    if (op == 9) {
        // ADDIU rt, r0, imm / JR rt / [ADDIU rt2, r0, imm2]
        if (rs0 != 0) return false;
        // The mask leaves out only the rs field, so this accepts a plain JR, and then only through
        // the register the first word loaded.
        if ((w1 & 0xFC1FFFFFu) != 8 || ((w1 >> 21) & 31) != rt0) return false;
        cpu->pc = (u32)(i32)(i16)(w0 & 0xFFFF);
        // The word after JR is its delay slot and takes effect before the target runs, so a
        // constant load there must be applied here. Writes to r0 are dropped to keep it zero.
        if ((w2 & 0xFFE00000u) == 0x24000000u) {
            const u32 rt2 = (w2 >> 16) & 31;
            if (rt2 != 0) cpu->gpr[rt2] = (u32)(i32)(i16)(w2 & 0xFFFF);
        }
        return true;
    }
    if (op == 15) {
        const u32 rt = rt0;
        const u32 hi = w0 & 0xFFFF;
        const u32 op1 = w1 >> 26, rs1 = (w1 >> 21) & 31, rt1 = (w1 >> 16) & 31;
        if (rs1 != rt || rt1 != rt) return false;
        u32 addr;
        // ORI joins the halves while ADDIU adds a sign-extended one. With LUI 0x8001 and a low
        // half of 0x8000, ORI gives 0x80018000 but ADDIU gives 0x80008000.
        if (op1 == 13) addr = (hi << 16) | (w1 & 0xFFFF);
        else if (op1 == 9) addr = (hi << 16) + (u32)(i32)(i16)(w1 & 0xFFFF);
        else return false;
        const u32 jr_rt = (rt << 21) | 8;
        if (w2 == jr_rt) {
            cpu->pc = addr;
            return true;
        }
        // Jump table: SLL rd, rx, 2 / ADDU rt, rt, rd / LW rt, d(rt) / [NOP] / JR rt
        if ((w2 & 0xFC0007FFu) != 0x80u) return false;
        // rd_ is the scratch register for the scaled index and rx holds the index itself. The
        // following words must use the same registers, or the sequence is not taken for a table
        // jump.
        const u32 rd_ = (w2 >> 11) & 31, rx = (w2 >> 16) & 31;
        const u32 w3 = rd(cpu, target + 12);
        if ((w3 & 0xFC0007FEu) != 0x20u || ((w3 >> 21) & 31) != rt || ((w3 >> 16) & 31) != rd_ ||
            ((w3 >> 11) & 31) != rt)
            return false;
        const u32 w4 = rd(cpu, target + 16);
        // Multiplying by 0x210000 puts rt into both the base field (bit 21) and the destination
        // field (bit 16), so only LW rt, d(rt) matches.
        if ((w4 & 0xFFFF0000u) != (0x8C000000u | rt * 0x210000u)) return false;
        u32 w5 = rd(cpu, target + 20);
        // A NOP may fill the load delay slot, in which case the JR is one word further on.
        if (w5 == 0) w5 = rd(cpu, target + 24);
        if (w5 != jr_rt) return false;
        const u32 d = (u32)(i32)(i16)(w4 & 0xFFFF);
        // The table entry is read straight from memory, scaling the index by 4. With addr
        // 0x80010000, d 0x10 and index 3, pc is the word at 0x8001001C.
        cpu->pc = rd(cpu, addr + d + 4 * cpu->gpr[rx]);
        return true;
    }
    return false;
}

PSX_NORETURN void misaligned_dispatch_stop(CPUState* cpu, u32 target, u32 key) {
    // Static because 16 KB would weigh on the stack, which may be a guest-thread fiber's of
    // configured size.
    static char buf[kCrashReportMax];
    Report r{buf, sizeof buf, 0};
    buf[0] = '\0';
    rep(r, "DISPATCH FATAL: misaligned target 0x%08X\n", target);
    rep(r, "  aligned = 0x%08X\n", target & ~3u);
    rep(r, "  key     = 0x%08X\n", key);
    rep(r, "  pc      = 0x%08X\n", cpu->pc);
    rep(r, "  r31     = 0x%08X\n", cpu->gpr[31]);
    rep(r, "  r25     = 0x%08X\n", cpu->gpr[25]);
    rep(r, "  r2      = 0x%08X\n", cpu->gpr[2]);
    for (int i = 4; i <= 7; ++i) rep(r, "  r%d      = 0x%08X\n", i, cpu->gpr[i]);
    rep(r, "  EPC     = 0x%08X\n", cpu->cop0[PSX_COP0_EPC]);
    rep(r, "  SR      = 0x%08X\n", cpu->cop0[PSX_COP0_SR]);
    rep(r, "  CAUSE   = 0x%08X\n", cpu->cop0[PSX_COP0_CAUSE]);
    // Memory is searched for the raw target and for its word-aligned form, such as 0x80012346 and
    // 0x80012344, to show where the bad pointer may have come from. Each search stops after 16
    // hits.
    const u32 wanted[2] = {target, target & ~3u};
    for (u32 w : wanted) {
        rep(r, "  RAM words equal to 0x%08X:\n", w);
        u32 found = 0;
        for (u32 a = 0; a < 0x200000u && found < 16; a += 4) {
            if (rd(cpu, 0x80000000u | a) == w) {
                rep(r, "    RAM[0x%08X] = 0x%08X\n", 0x80000000u | a, w);
                ++found;
            }
        }
        if (!found) rep(r, "    (not found in 2MB PSX RAM)\n");
    }
    std::fputs(buf, stderr);
    trap_crash(buf);
}


// ---- guest threads ----

struct HostThreadSlot {
    u32 tcb;
    PsxFiber* fiber;
    // The fiber that last switched to this thread, and its TCB in return_tcb. A thread whose code
    // ends goes back there.
    PsxFiber* return_fiber;
    u32 return_tcb;
    CPUState* cpu;
    u32 in_use;
    // 0 for the converted main fiber, which must not be destroyed; 1 for fibers made by
    // psx_fiber_create.
    u32 owns_fiber;
    u32 finished;
};
constexpr u32 kHostThreads = 32;
// Slots are found by TCB address and are not given back when a thread finishes, so a reused TCB
// finds its old slot. More than 32 distinct TCB addresses end in host_alloc's crash.
HostThreadSlot s_host_threads[kHostThreads];
PsxFiber* s_main_fiber = nullptr;
i64 s_fiber_stack_kb = -1;

u64 fiber_stack_bytes() {
    if (s_fiber_stack_kb < 0) {
        s_fiber_stack_kb = psx_env_number(ENV_PSX_FIBER_STACK_KB);
    }
    return (u64)s_fiber_stack_kb * 1024u;
}

HostThreadSlot* host_lookup(u32 tcb) {
    for (HostThreadSlot& h : s_host_threads)
        if (h.in_use && h.tcb == tcb) return &h;
    return nullptr;
}

HostThreadSlot* host_alloc() {
    for (HostThreadSlot& h : s_host_threads) {
        if (!h.in_use) {
            h = HostThreadSlot{};
            h.in_use = 1;
            return &h;
        }
    }
    trap_crash("BIOS thread fiber table full");
}

void thread_fiber_entry(void* arg);

// Back to the current thread's own context (ChangeThread refused or made
// inside a handler).
int return_to_current(CPUState* cpu, u32 sr0) {
    // PSX_TCB_CUR_PTR holds the address of a slot which in turn holds the current TCB, hence two
    // reads. If either is null there is no saved context, and the code below resumes at EPC with
    // the popped SR.
    const u32 slot = rd(cpu, PSX_TCB_CUR_PTR);
    const u32 t = slot ? rd(cpu, slot) : 0;
    if (slot && t) {
        for (u32 n = 1; n < 32; ++n) cpu->gpr[n] = rd(cpu, t + PSX_TCB_OFF_REGS + 4 * n);
        cpu->hi = rd(cpu, t + PSX_TCB_OFF_HI);
        cpu->lo = rd(cpu, t + PSX_TCB_OFF_LO);
        cpu->cop0[PSX_COP0_SR] = sr_pop(rd(cpu, t + PSX_TCB_OFF_SR));
        cpu->pc = rd(cpu, t + PSX_TCB_OFF_PC);
        // Inside a handler a plain return would continue the handler, so the loaded context is
        // reached by jumping out of the exception instead; this path does not return.
        if (psx_get_in_exception()) {
            g_exc_escape_reason = 2;
            g_rfe_escape_pending = 0;
            psx_exception_longjmp();
        }
        return 1;
    }
    cpu->cop0[PSX_COP0_SR] = sr_pop(sr0);
    cpu->pc = cpu->cop0[PSX_COP0_EPC];
    return 1;
}

int change_thread_deterministic(CPUState* cpu, u32 C, u32 N, u32 sr0) {
    if (!psx_tcb_valid(cpu, C) || !psx_tcb_valid(cpu, N)) {
        g_psx_diag_hooks->debug_server_log_thread_event(4, cpu, C, N, 0);
        return return_to_current(cpu, sr0);
    }
    if (C == N) {
        g_psx_diag_hooks->debug_server_log_thread_event(5, cpu, C, N, 0);
        return 0;
    }
    if (rd(cpu, N) != PSX_TCB_IN_USE) {
        g_psx_diag_hooks->debug_server_log_thread_event(7, cpu, C, N, 0);
        return return_to_current(cpu, sr0);
    }
    // Must stay ahead of the save and the escape record: when the hook asks to bail, neither the
    // TCBs nor the scheduler state have been touched.
    if (g_psx_overlay_hooks->overlay_loader_shadow_native_thread_switch_bail()) return 1;
    // The outgoing thread will resume at its ra, as if the syscall stub had returned. If C is no
    // longer in use its context is not saved, only logged.
    if (rd(cpu, C) == PSX_TCB_IN_USE) psx_save_context_to_tcb(cpu, C, cpu->gpr[kR_ra]);
    else g_psx_diag_hooks->debug_server_log_thread_event(6, cpu, C, N, 0);
    psx_sched_set_current_tcb(cpu, N);
    g_sched_return_tcb = C;
    // The incoming registers are not loaded here. The escape record names the target TCB for
    // whoever receives the longjmp, so it must be complete before the jump.
    g_sched_escape.kind = PSX_SCHED_ESC_THREAD_SWITCH;
    g_sched_escape.target_tcb = N;
    g_sched_escape.resume_pc = 0;
    psx_sched_escape_ring_append(cpu, C, N);
    if (g_psx_diag_watch & PSX_DIAG_WATCH_PARITY)
        g_psx_diag_hooks->parity_trace_record(3, cpu->pc, cpu->gpr[kR_ra], cpu->gpr[kR_sp], N, traps_parity_rw, cpu);
    g_psx_diag_hooks->debug_server_log_thread_event(8, cpu, C, N, 0);
    longjmp(g_scheduler_jmpbuf, 1);
}

PsxFiber* new_thread_fiber(HostThreadSlot* t) {
    PsxFiber* f = psx_fiber_create((size_t)fiber_stack_bytes(), thread_fiber_entry, t);
    if (!f) trap_crash("psx_fiber_create failed for BIOS thread");
    return f;
}

int change_thread_fiber(CPUState* cpu, u32 C, u32 N, u32 sr0) {
    ds_note_thread_switch();
    if (!psx_tcb_valid(cpu, C) || !psx_tcb_valid(cpu, N)) {
        g_psx_diag_hooks->debug_server_log_thread_event(4, cpu, C, N, 0);
        return return_to_current(cpu, sr0);
    }
    if (C == N) {
        g_psx_diag_hooks->debug_server_log_thread_event(5, cpu, C, N, 0);
        g_pc0_reason = 1;
        cpu->pc = 0;
        return 0;
    }
    if (g_psx_overlay_hooks->overlay_loader_shadow_native_thread_switch_bail()) return 1;
    // The host thread has to become a fiber itself before it can switch to others; this is done
    // once, at the first switch that gets this far.
    if (!s_main_fiber) {
        s_main_fiber = psx_fiber_convert_thread();
        if (!s_main_fiber) trap_crash("psx_fiber_convert_thread failed");
    }
    PsxFiber* const F = psx_fiber_current();
    HostThreadSlot* c = host_lookup(C);
    if (!c) c = host_alloc();
    // The slot is bound again at each switch, since the fiber running now is the one to wake when
    // C is chosen later.
    c->tcb = C;
    c->fiber = F;
    c->cpu = cpu;
    c->in_use = 1;
    c->owns_fiber = F != s_main_fiber;
    c->finished = 0;
    bool saved = false;
    const u32 c_status = rd(cpu, C);
    if (c_status == PSX_TCB_IN_USE) {
        psx_save_context_to_tcb(cpu, C, cpu->gpr[kR_ra]);
        saved = true;
    } else if (c_status == PSX_TCB_FREE) {
        // A freed TCB means the thread closed itself. Marking it finished makes a later switch to
        // the same TCB start a new fiber instead of waking this one.
        c->finished = 1;
        g_psx_diag_hooks->debug_server_log_thread_event(6, cpu, C, N, 0);
    }
    // The current-TCB slot still names C here, so a refusal reloads C's own context, normally the
    // one saved just above with ra as its pc.
    if (rd(cpu, N) != PSX_TCB_IN_USE) {
        g_psx_diag_hooks->debug_server_log_thread_event(7, cpu, C, N, 0);
        return return_to_current(cpu, sr0);
    }
    HostThreadSlot* t = host_lookup(N);
    if (!(t && t->fiber && !t->finished)) {
        // The finished thread's old fiber is released before a new one replaces it, but not when
        // it is the running fiber, whose stack is still in use.
        if (t && t->fiber && t->finished && t->owns_fiber && t->fiber != F) psx_fiber_destroy(t->fiber);
        if (!t) t = host_alloc();
        t->tcb = N;
        t->cpu = cpu;
        t->return_fiber = nullptr;
        t->return_tcb = 0;
        t->owns_fiber = 1;
        t->finished = 0;
        // The fiber gets the slot as its argument, and thread_fiber_entry takes tcb and cpu from
        // it, so both are set before the switch below.
        t->fiber = new_thread_fiber(t);
    }
    t->return_fiber = F;
    t->return_tcb = C;
    psx_sched_set_current_tcb(cpu, N);
    psx_restore_context_from_tcb(cpu, N);
    g_psx_diag_hooks->debug_server_log_thread_event(8, cpu, C, N, 0);
    // This call returns only when another fiber switches back to F, possibly long afterwards and
    // after other threads have run.
    psx_fiber_switch(t->fiber);

    // Some thread switched back to this one.
    g_psx_diag_hooks->debug_server_log_thread_event(9, cpu, C, N, 0);
    // The CPU state is shared by the fibers, so C's registers are loaded again from its TCB. If C
    // was not saved above, the state left by the switching thread stays.
    if (saved && psx_tcb_valid(cpu, C)) {
        psx_sched_set_current_tcb(cpu, C);
        psx_restore_context_from_tcb(cpu, C);
    }
    // A longjmp must run on the stack where its setjmp was made, so a pending one waits until the
    // owning fiber runs again. The request is cleared first so that it fires once.
    if (g_pending_exception_longjmp && psx_fiber_current() == g_exception_owner_fiber) {
        const int code = g_pending_exception_longjmp;
        g_pending_exception_longjmp = 0;
        g_psx_overlay_hooks->overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
        longjmp(exception_jmpbuf, code);
    }
    g_pc0_reason = 2;
    cpu->pc = 0;
    return 0;
}

// The body of every guest-thread fiber; never returns.
void thread_fiber_entry(void* arg) {
    HostThreadSlot* t = static_cast<HostThreadSlot*>(arg);
    CPUState* cpu = t->cpu;
    psx_sched_set_current_tcb(cpu, t->tcb);
    if (rd(cpu, t->tcb + PSX_TCB_OFF_PC) == PSX_EXC_SENTINEL)
        sentinel_stop(t->tcb, "thread_fiber_entry dispatch");
    const u32 resume = psx_restore_context_from_tcb(cpu, t->tcb);
    g_psx_diag_hooks->debug_server_log_thread_event(10, cpu, t->tcb, resume, 0);
    g_pc0_reason = 0;
    // A resume pc of 0 means there is nothing to run, and the thread counts as finished at once.
    if (resume != 0) psx_dispatch(cpu, resume);
    // Set before switching away, so that the next ChangeThread to this TCB builds a new fiber
    // rather than resuming here.
    t->finished = 1;
    g_psx_diag_hooks->debug_server_log_thread_event(psx_get_in_exception() ? 26 : 13, cpu, t->tcb, 0, 0);
    if (t->return_fiber) {
        if (psx_tcb_valid(cpu, t->return_tcb)) {
            psx_sched_set_current_tcb(cpu, t->return_tcb);
            psx_restore_context_from_tcb(cpu, t->return_tcb);
        }
        g_psx_diag_hooks->debug_server_log_thread_event(12, cpu, t->tcb, t->return_tcb, 0);
        psx_fiber_switch(t->return_fiber);
    }
    // Reached when no thread is recorded to return to, or when a finished fiber is switched to
    // again; returning from the entry function is not an option.
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

}  // namespace

extern "C" {

void trap_crash(const char* text) {
    // The file is written before the halt, replacing an earlier report. If it cannot be opened the
    // halt still follows.
    FILE* f = std::fopen(kCrashFile, "w");
    if (f) {
        std::fprintf(f, "%s\n", text ? text : "");
        std::fclose(f);
    }
    psx_fatal_halt(text);
}

int psx_syscall(CPUState* cpu, u32) {
    const u32 f = cpu->gpr[kR_a0];
    const u32 sr0 = cpu->cop0[PSX_COP0_SR];
    switch (f) {
        case 1:  // EnterCriticalSection
            // Clears the interrupt enable bit and returns its old value: SR 0x401 becomes 0x400
            // with v0 = 1, while a nested call returns 0.
            cpu->cop0[PSX_COP0_SR] = sr0 & ~1u;
            cpu->gpr[kR_v0] = sr0 & 1u;
            g_pc0_reason = 3;
            cpu->pc = 0;
            return 0;
        case 2:  // ExitCriticalSection
            // Sets the enable bit and mask bit 10, the hardware interrupt line, since either one
            // clear would keep interrupts off.
            cpu->cop0[PSX_COP0_SR] = sr0 | 0x401u;
            cpu->gpr[kR_v0] = 0;
            g_pc0_reason = 3;
            cpu->pc = 0;
            return 0;
        case 3: {  // ChangeThread(a1 = target TCB)
            const u32 N = cpu->gpr[kR_a1], C = psx_sched_current_tcb(cpu);
            const int in_handler = psx_get_in_exception();
            g_psx_diag_hooks->debug_server_log_thread_event(in_handler ? 24 : 20, cpu, C, N, 0);
            // No switch is made from inside a handler. The handler is left for the thread that the
            // current-TCB slot names.
            if (in_handler) return return_to_current(cpu, sr0);
            g_psx_diag_hooks->debug_server_log_thread_event(3, cpu, C, N, (u32)psx_hle_scheduler_enabled());
            return psx_hle_scheduler_enabled() ? change_thread_deterministic(cpu, C, N, sr0)
                                               : change_thread_fiber(cpu, C, N, sr0);
        }
        default:
            break;
    }
    // A zero word at the vector means no handler is installed, and dispatching there would run
    // empty memory.
    if (rd(cpu, kExcVector) == 0) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", f, cpu->pc);
        trap_crash(msg);
    }
    cpu->cop0[PSX_COP0_EPC] = cpu->pc;
    // The mask clears the exception code in bits 2-6; code 8 shifted left by 2 is 0x20. The
    // pending-interrupt bits are kept.
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & 0xFFFFFF83u) | kCauseSyscall;
    cpu->cop0[PSX_COP0_SR] = (sr0 & ~0x3Fu) | ((sr0 & 0xFu) << 2);
    psx_dispatch(cpu, (sr0 & kSrBev) ? kBevVector : kExcVector);
    return 1;
}

void psx_break(CPUState*, u32 code, u32 pc) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", pc, code & 0xFFFFFu);
    trap_crash(msg);
}

void psx_arith_overflow(CPUState* cpu) {
    char msg[48];
    std::snprintf(msg, sizeof msg, "OVERFLOW @ PC=0x%08X", cpu->pc);
    trap_crash(msg);
}

void psx_unaligned_access(CPUState* cpu, u32 address, u32 pc) {
    char buf[1024];
    Report r{buf, sizeof buf, 0};
    buf[0] = '\0';
    const u32* g = cpu->gpr;
    rep(r, "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)", address,
        pc, g[31], g[2], g[4], g[25], 1);
    rep(r, "\n  Callback table at 0x%08X:", kAdelCallbackTable);
    for (u32 i = 0; i < kAdelCallbackCount; ++i)
        rep(r, " [%u]=0x%08X", i, rd(cpu, kAdelCallbackTable + 4 * i));
    rep(r, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", rd(cpu, kAdelMaskWord), g[16], g[17],
        g[18]);
    trap_crash(buf);
}

int psx_tcb_valid(CPUState* cpu, u32 t) {
    const u32 base = rd(cpu, PSX_TCB_TABLE), size = rd(cpu, PSX_TCB_TABLE_SIZE);
    if (base == 0 || size == 0) return 0;
    // Unsigned subtraction turns an address below the table into a huge offset, so one comparison
    // checks both ends: base - 4 gives 0xFFFFFFFC. The remainder test then rejects pointers into
    // the middle of a TCB.
    const u32 off = t - base;
    return off < size && off % PSX_TCB_BYTES == 0;
}

u32 psx_sched_current_tcb(CPUState* cpu) {
    const u32 slot = rd(cpu, PSX_TCB_CUR_PTR);
    return slot ? rd(cpu, slot) : 0;
}

void psx_sched_set_current_tcb(CPUState* cpu, u32 tcb) {
    const u32 slot = rd(cpu, PSX_TCB_CUR_PTR);
    if (slot) wr(cpu, slot, tcb);
}

// The first word of a TCB is its state; an invalid address gives 0 without being read.
u32 psx_tcb_state(CPUState* cpu, u32 tcb) { return psx_tcb_valid(cpu, tcb) ? rd(cpu, tcb) : 0; }

u64 psx_save_context_to_tcb(CPUState* cpu, u32 t, u32 resume) {
    if (resume == PSX_EXC_SENTINEL) sentinel_stop(t, "save_context_to_tcb");
    // k0 is skipped because a restore overwrites it with the resume pc anyway.
    for (u32 n = 1; n < 32; ++n)
        if (n != (u32)kR_k0) wr(cpu, t + PSX_TCB_OFF_REGS + 4 * n, cpu->gpr[n]);
    wr(cpu, t + PSX_TCB_OFF_PC, resume);
    wr(cpu, t + PSX_TCB_OFF_HI, cpu->hi);
    wr(cpu, t + PSX_TCB_OFF_LO, cpu->lo);
    // Stored as if an exception had just been taken, because the restore pops it: 0x401 is stored
    // as 0x404 and comes back as 0x401.
    wr(cpu, t + PSX_TCB_OFF_SR, sr_push(cpu->cop0[PSX_COP0_SR]));
    wr(cpu, t + PSX_TCB_OFF_CAUSE, cpu->cop0[PSX_COP0_CAUSE]);
    ctx_ring(cpu, 0, t, resume);
    g_psx_diag_hooks->debug_server_log_thread_event(1, cpu, t, resume, 0);
    return g_thread_ctx_ring_seq;
}

u64 psx_sched_save_context(CPUState* cpu, u32 t, u32 resume) {
    return psx_save_context_to_tcb(cpu, t, resume);
}

u32 psx_restore_context_from_tcb(CPUState* cpu, u32 t) {
    const u32 resume = rd(cpu, t + PSX_TCB_OFF_PC);
    if (resume == PSX_EXC_SENTINEL) sentinel_stop(t, "restore_context_from_tcb");
    for (u32 n = 1; n < 32; ++n)
        if (n != (u32)kR_k0) cpu->gpr[n] = rd(cpu, t + PSX_TCB_OFF_REGS + 4 * n);
    cpu->hi = rd(cpu, t + PSX_TCB_OFF_HI);
    cpu->lo = rd(cpu, t + PSX_TCB_OFF_LO);
    cpu->cop0[PSX_COP0_SR] = sr_pop(rd(cpu, t + PSX_TCB_OFF_SR));
    cpu->cop0[PSX_COP0_CAUSE] = rd(cpu, t + PSX_TCB_OFF_CAUSE);
    // The CAUSE just loaded dates from the time of the save, so its interrupt-pending bit has to
    // be brought up to date.
    psx_irq_refresh_cause_ip2();
    cpu->gpr[kR_k0] = resume;
    ctx_ring(cpu, 1, t, resume);
    g_psx_diag_hooks->debug_server_log_thread_event(2, cpu, t, resume, 0);
    // cpu->pc is left alone; the caller must dispatch to the returned address itself.
    return resume;
}

int psx_hle_scheduler_enabled(void) {
    if (s_thread_mode < 0) {
        // The mode is fixed at the first call, so psx_hle_scheduler_set_default has an effect only
        // before it, and only where the environment does not decide.
        s_thread_mode = psx_env_on_or(ENV_PSX_HLE_SCHEDULER, s_hle_sched_default);
    }
    return s_thread_mode;
}

void psx_hle_scheduler_set_default(int flag) { s_hle_sched_default = flag != 0; }

u32 traps_parity_rw(void* cpu, u32 address) { return rd(static_cast<CPUState*>(cpu), address); }

void psx_unknown_dispatch(CPUState* cpu, u32 target, u32 key) {
    if (target == PSX_EXC_SENTINEL) {
        // Reaching the sentinel inside a handler means the handler has returned, so the exception
        // is left by longjmp.
        if (psx_get_in_exception()) {
            cpu->pc = 0;
            psx_exception_longjmp();
        }
        ++g_sentinel_reach_traps;
        g_sentinel_reach_async = g_async_rfe_resume_pc;
        // Outside a handler the sentinel continues at the recorded resume pc. If none is recorded,
        // it goes on through the general checks below.
        if (g_sentinel_reach_async != 0) {
            ++g_async_rfe_fire_count;
            cpu->pc = g_sentinel_reach_async;
            return;
        }
    } else if (target == 0) {
        g_pc0_reason = 4;
        cpu->pc = 0;
        return;
    }
    if (key == psx_bios_layout.silent_unknown_key) {
        cpu->pc = 0;
        return;
    }
    if (target & 3u) misaligned_dispatch_stop(cpu, target, key);
    if (follow_jump_stub(cpu, target)) return;

    g_psx_diag_hooks->psx_unknown_dispatch_record(target, key, cpu->gpr[kR_ra], cpu->gpr[kR_a0], cpu->gpr[kR_a1]);
    if (!fail_fast()) {
        g_pc0_reason = 4;
        cpu->pc = 0;
        return;
    }
    g_psx_diag_hooks->psx_crash_trace_dump("fail_fast_unknown_dispatch");
    // The message is kept within 256 bytes (cut at a character boundary).
    char full[512];
    std::snprintf(full, sizeof full,
                  "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X "
                  "a1=0x%08X \xE2\x80\x94 see psx_last_run_report.json\n(recompiler discovery gap: "
                  "if addr is BIOS ROM, seed it \xE2\x80\x94 recompiler/seeds/ \xE2\x80\x94 and "
                  "regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)",
                  target, key, cpu->gpr[kR_ra], cpu->gpr[kR_a0], cpu->gpr[kR_a1]);
    char msg[256];
    size_t n = std::strlen(full);
    if (n > sizeof msg - 1) {
        // n is the length kept, so full[n] is the first byte dropped. While that is a continuation
        // byte, n moves back to the lead byte, which drops the whole character.
        n = sizeof msg - 1;
        while (n > 0 && (full[n] & 0xC0) == 0x80) --n;  // do not split a UTF-8 sequence
    }
    std::memcpy(msg, full, n);
    msg[n] = '\0';
    trap_crash(msg);
}

void psx_bail_record(u32 site_ra, u32 site_sp, u32 wild_pc, u32 guest_sp) {
    if (!s_bail_first_done) {
        s_bail_first_done = true;
        g_bail_first_site_ra = site_ra;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = (u32)s_frame_count;
        g_bail_first_in_exc = psx_get_in_exception() ? 1 : 0;
    }
    // Up to 16 neighbouring slots are probed, wrapping at 1024. For example site_ra 0x10 with
    // wild_pc 0 hashes to 6928 and probes slots 784 to 799.
    const u32 h = (site_ra * 433u) ^ (wild_pc * 567u);
    for (u32 i = 0; i < 16; ++i) {
        BailLedgerEntry& e = s_bail_ledger[(h + i) % 1024];
        if (e.used && e.site_ra == site_ra && e.wild_pc == wild_pc) {
            ++e.count;
            return;
        }
        if (!e.used) {
            e = BailLedgerEntry{site_ra, wild_pc, site_sp, guest_sp, 1, (u32)s_frame_count, 1};
            ++s_bail_unique;
            return;
        }
    }
    // With all 16 slots held by other pairs, the bail is added to the first slot's count so that
    // the total stays right. That count then covers more than its own pair, and s_bail_unique does
    // not grow.
    ++s_bail_ledger[h % 1024].count;
}

void psx_bail_ledger_top(u32* site_ra, u32* wild_pc, u32* site_sp, u32* guest_sp, u64* count,
                         u32* unique) {
    // On equal counts the lowest slot wins. An empty ledger gives zeros, and null output pointers
    // are skipped.
    const BailLedgerEntry* best = nullptr;
    for (const BailLedgerEntry& e : s_bail_ledger)
        if (e.used && (!best || e.count > best->count)) best = &e;
    if (site_ra) *site_ra = best ? best->site_ra : 0;
    if (wild_pc) *wild_pc = best ? best->wild_pc : 0;
    if (site_sp) *site_sp = best ? best->site_sp : 0;
    if (guest_sp) *guest_sp = best ? best->guest_sp : 0;
    if (count) *count = best ? best->count : 0;
    if (unique) *unique = s_bail_unique;
}

void psx_ra_tripwire(CPUState* cpu, u32 prev_ra, u32 pc, u32 site) {
    // Records only the moment ra turns into 1: an ra that was already 1 is ignored, and the latch
    // keeps later hits from overwriting the first.
    if (g_ra_tw_latched || prev_ra == 1 || cpu->gpr[31] != 1) return;
    g_ra_tw_latched = 1;
    g_ra_tw_site = site;
    g_ra_tw_pc = pc;
    g_ra_tw_prev_ra = prev_ra;
    g_ra_tw_frame = (u32)s_frame_count;
    g_ra_tw_in_exc = psx_get_in_exception() ? 1 : 0;
    g_ra_tw_sp = cpu->gpr[29];
}

}  // extern "C"
