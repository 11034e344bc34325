// The fallback interpreter's entries: dispatch of targets without valid
// compiled code (dirty_ram_dispatch), precise block slicing
// (psx_slice_block_impl), the nested calls from interpreted code into
// compiled code, the interrupt pumps and the load-delay slot's flush.
//
// Runs on the dispatcher/interpreter path that escapes cross with longjmp:
// no object with a non-trivial destructor lives in these frames.
#include <cstdlib>
#include <cstring>

#include "runtime/core/env_switch.h"
#include "runtime/core/state_table_cpp.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/interp/interp_deps_cpp.h"
#include "runtime/exec/interp/interp_internal_cpp.h"
#include "runtime/exec/interp/lockstep.h"

extern "C" {
// Set to 1 for the length of a dispatch or slice. Both save the old value and put it back on
// leaving, so a nested entry does not clear it for the interpreter frame beneath it.
i32 g_dirty_interp_active = 0;
i32 g_psx_precise_slice = 0;
i32 g_mixed_depth = 0;

// Guest address to resume at, published while an interrupt check runs. pump_boundary puts the
// previous value back afterwards, while pump_forced leaves zero.
u32 g_dirty_safe_resume_pc = 0;
u32 g_cosim_dirty_pump_site = 0;
// Where the last stretch ended. A dispatch whose target equals it is a continuation, any other
// target counts as fresh in the pc record.
u32 g_dirty_interp_chain_target = 0;

u64 g_dirty_ram_blocks_run = 0;
u64 g_dirty_window_dispatches = 0;
u64 g_dirty_ram_guard_yields = 0;
u64 g_dirty_ram_native_handoffs = 0;
u64 g_dirty_ram_unsupported_midblock = 0;
u64 g_dirty_pump_count = 0;
u64 g_dirty_pump_max_gap_insns = 0;
u64 g_sentinel_reach_dirty = 0;
u64 g_pczero_count = 0;

// Latched by the first dispatch that leaves with cpu->pc at zero. The fields below keep the state
// of that first case, and later ones only raise g_pczero_count.
u32 g_pczero_latched = 0;
u32 g_pczero_target = 0;
u32 g_pczero_ra = 0;
u32 g_pczero_in_exception = 0;
u32 g_pczero_async_rfe_pc = 0;
u32 g_pczero_safe_resume_pc = 0;

// Details of the last word that stopped a stretch after at least one instruction had run. The
// instruction guard also overwrites the pc, insn and reason fields, but not the entry fields or
// the instruction count.
u32 g_dirty_ram_last_unsupported_entry = 0;
u32 g_dirty_ram_last_unsupported_entry_ra = 0;
u32 g_dirty_ram_last_unsupported_entry_sp = 0;
u32 g_dirty_ram_last_unsupported_insns = 0;
u32 g_dirty_ram_last_unsupported_pc = 0;
u32 g_dirty_ram_last_unsupported_insn = 0;
const char* g_dirty_ram_last_unsupported_reason = nullptr;

// Hash table allocated on first use. An address of zero marks an empty slot, so zero cannot be
// looked up.
DirtyRamPcRecord* g_dirty_ram_pc_table = nullptr;

u64 g_slice_fired = 0;
u64 g_slice_irq_taken = 0;
u32 g_slice_entry_deliverable = 0, g_slice_last_block = 0, g_slice_last_first_pc = 0,
    g_slice_last_first_insn = 0, g_slice_last_committed = 0, g_slice_last_istat = 0,
    g_slice_last_imask = 0, g_slice_last_sr = 0, g_slice_exit_pc = 0, g_slice_exit_reason = 0,
    g_slice_exit_iter = 0, g_slice_exit_dispatchable = 0, g_slice_exit_dirty = 0,
    g_slice_exit_in_text = 0, g_slice_exit_want = 0;
}

namespace psx_interp {
// Cleared before each exec_one_fetched and read right after it. Non-zero means the word was not
// executed, so it must not be counted and the pc must not move past it.
int g_unsupported_now = 0;
}
using namespace psx_interp;

namespace {

constexpr const char* kRecursionMessage =
    "dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + "
    "dirty_block cycle for the recursing PC)";

// The interrupt pumps' ambient state, each listed once (state_table_cpp.h):
// X(type, name, value at start, value after a snapshot load). A load starts
// the gap count at the instructions run so far.
#define INTERP_PUMP_STATE(X)                                  \
    X(u64, s_insns_at_last_pump, 0, g_dirty_ram_insns_run)    \
    X(u32, s_entry_poll_counter, 0, 0)
// The same list is expanded again in dirty_ram_irq_ambient_resync_after_restore, so a variable
// added to it gets both its start value and its value after a load.
INTERP_PUMP_STATE(PSX_STATE_DEFINE)
i32 s_recursion_limit = -1;
bool s_recursion_tripped = false;
// Here and in the settings below, -1 means the environment has not been read yet. The first use
// fills the value in.
i32 s_entry_poll_on = -1;
i32 s_precise_always = -1;
u32 s_precise_margin = 0;
i32 s_mixed_owner = -1;
i32 s_mixed_stack_kb = 0;

// Drops the top three address bits so that mirrors of one location compare equal: 0x80012340 and
// 0xA0012340 both give 0x00012340.
inline u32 phys(u32 a) { return a & 0x1FFFFFFFu; }

i32 recursion_limit() {
    if (s_recursion_limit < 0) {
        s_recursion_limit = (i32)psx_env_number(ENV_PSX_RECURSION_LIMIT);
    }
    return s_recursion_limit;
}

bool entry_poll_on() {
    if (s_entry_poll_on < 0) {
        s_entry_poll_on = psx_env_on(ENV_PSX_DIRTY_ENTRY_POLL);
    }
    return s_entry_poll_on != 0;
}

// Boundary pump: an interrupt check at A unless this cycle was checked at A
// already. 1: stop (unwind or redirected; cpu->pc holds where to go).
int pump_boundary(CPUState* cpu, u32 a, u32 site) {
    // The gap restarts even if the check below is skipped, because a skip means this cycle was
    // already checked at this address.
    s_insns_at_last_pump = g_dirty_ram_insns_run;
    if (!psx_interrupts_checked_at_current_cycle(a)) {
        // Saved because pumps can nest. An outer check must find its own resume address and site
        // again when this one is done.
        u32 save_pc = g_dirty_safe_resume_pc, save_site = g_cosim_dirty_pump_site;
        g_dirty_safe_resume_pc = a;
        g_cosim_dirty_pump_site = site;
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = save_pc;
        g_cosim_dirty_pump_site = save_site;
    }
    // An unwind is in progress, so cpu->pc already holds its destination and must not be replaced
    // by A.
    if (g_psx_call_bail)
        return 1;
    // Zero after the check means no new destination was given, so execution goes on at A.
    if (cpu->pc == 0) {
        cpu->pc = a;
        if (a)
            g_async_rfe_fire_count++;
        return 0;
    }
    // Compared as physical addresses, so coming back through another mirror is not taken for a
    // redirect. With A = 0x80020000 and cpu->pc = 0x00020000 the caller continues, and the line
    // below restores A's own segment.
    if (phys(cpu->pc) != phys(a))
        return 1;
    cpu->pc = a;
    return 0;
}

// Forced pump: an interrupt check at A without the already-checked test.
void pump_forced(CPUState* cpu, u32 a, u32 site) {
    // Nothing is returned, so callers must read cpu->pc afterwards to learn whether the check
    // moved execution elsewhere.
    u32 save_site = g_cosim_dirty_pump_site;
    g_cosim_dirty_pump_site = site;
    g_dirty_safe_resume_pc = a;
    s_insns_at_last_pump = g_dirty_ram_insns_run;
    psx_check_interrupts(cpu);
    if (cpu->pc == 0 && a) {
        cpu->pc = a;
        g_async_rfe_fire_count++;
    }
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = save_site;
}

// Finds or creates the statistics record by linear probing. Null comes back if the allocation
// fails or if all probed slots belong to other addresses, so callers test the result and go on
// without statistics.
DirtyRamPcRecord* pc_record(u32 target) {
    if (!g_dirty_ram_pc_table) {
        g_dirty_ram_pc_table =
            (DirtyRamPcRecord*)std::calloc(PSX_DIRTY_PC_TABLE_SIZE, sizeof(DirtyRamPcRecord));
        if (!g_dirty_ram_pc_table)
            return nullptr;
    }
    // The key is the address as given, not its physical form, so 0x80010000 and 0x00010000 get
    // separate records.
    u32 h = target * PSX_DIRTY_PC_HASH_MUL;
    for (u32 i = 0; i < PSX_DIRTY_PC_TABLE_PROBES; i++) {
        DirtyRamPcRecord* r = &g_dirty_ram_pc_table[(h + i) % PSX_DIRTY_PC_TABLE_SIZE];
        if (r->address == target)
            return r;
        // Records are not removed, so the first empty slot proves the address is absent further
        // along the probe and can be claimed.
        if (r->address == 0) {
            r->address = target;
            return r;
        }
    }
    return nullptr;
}

// Keeps one bit per instruction word in the first 2 MB, 32 words to an entry. For physical 0x10084
// the entry is 0x201 and the bit is 1.
void mark_dispatch_pc(u32 target) {
    u32 p = phys(target);
    if (p < 0x200000u)
        g_dirty_ram_dispatch_pc_bitmap[p >> 7] |= 1u << ((p >> 2) & 31u);
}

// Tests the top eleven bits, opcode and rs together. For 0x40806000 they are 0x204 and rd is 12,
// the status register, so the answer is true.
bool is_mtc0_sr_or_cause(u32 w) {
    if ((w >> 21) != 0x204u)  // COP0, rs = MT
        return false;
    u32 rd = (w >> 11) & 31u;
    return rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE;
}

// Software interrupts need a Cause bit 8 or 9 that is also enabled in SR. Hardware ones need an
// unmasked i_stat bit and SR bit 10. Both need SR bit 0 and no exception in progress. SR 0x101
// with Cause 0x100 is deliverable without bit 10, while SR 0x101 with just a hardware request is
// not.
bool irq_deliverable(const CPUState* cpu) {
    u32 sr = cpu->cop0[PSX_COP0_SR];
    u32 sw = sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u;
    return (sw || (i_stat & i_mask)) && (sr & 1u) && !psx_get_in_exception() &&
           ((sr & 0x400u) || sw);
}

// Tells whether a slice may stop at pc. An address inside a function in unmodified game text is
// not such a point, so the slice goes on interpreting until it reaches one.
bool slice_exit_point(u32 pc) {
    return !psx_game_address_in_text(pc) || dirty_ram_is_dirty(phys(pc)) || psx_game_is_function_entry(pc);
}

// Fingerprint log of an interpreted stretch (overlay diagnostics).
struct FpState {
    // Set when the overlay loader turned down a candidate, so that the interpreted stretch is
    // logged at its end. The snapshot in before has been filled whenever this is true.
    bool due;
    u32 address;
    u32 before[OVERLAY_REGS_SNAP_WORDS];
};

void fp_log_if_due(FpState* fp, CPUState* cpu) {
    if (fp->due) {
        // Cleared first so that one stretch is logged once. The final argument is 0 for
        // interpreted runs, where the dispatcher passes 1 for runs the overlay loader handled.
        fp->due = false;
        g_psx_overlay_hooks->overlay_fp_log(fp->address, fp->before, cpu, 0);
    }
}

}  // namespace

extern "C" {

// Loop exits call this so that code running next sees the loaded value in its register. Register 0
// is zeroed afterwards in case the pending load targeted it.
void dirty_ram_ld_delay_flush(CPUState* cpu) {
    if (g_ld.armed)
        ld_write_pending(cpu);
    cpu->gpr[0] = 0;
}

// Drops the pending load without writing its register, unlike the flush above.
void dirty_ram_ld_delay_discard(void) { g_ld = LoadDelaySlot{}; }

// Null pointers are skipped. The other outputs are filled even when no load is pending, so the
// return value decides whether they mean anything.
int dirty_ram_ld_delay_peek(u32* reg, u32* value, u32* age) {
    if (reg)
        *reg = g_ld.reg;
    if (value)
        *value = g_ld.value;
    if (age)
        *age = g_ld.age;
    return g_ld.armed;
}

// Without the new mark, the gap would be measured from a count taken before the load. If the
// loaded count were lower, the unsigned subtraction would wrap to a huge gap and force a pump.
void dirty_ram_irq_ambient_resync_after_restore(void) {
#define INTERP_RESYNC_ROW(type, name, init, after_load) name = after_load;
    INTERP_PUMP_STATE(INTERP_RESYNC_ROW)
#undef INTERP_RESYNC_ROW
}

void psx_precise_slice_init_from_env(void) {
    g_psx_precise_slice = psx_env_on(ENV_PSX_PRECISE_SLICE);
}

// Follows the same probe order as pc_record but neither allocates nor claims a slot. The address
// must be in the segment form that was dispatched.
const DirtyRamPcRecord* dirty_ram_pc_lookup(u32 address) {
    if (!g_dirty_ram_pc_table || address == 0)
        return nullptr;
    u32 h = address * PSX_DIRTY_PC_HASH_MUL;
    for (u32 i = 0; i < PSX_DIRTY_PC_TABLE_PROBES; i++) {
        const DirtyRamPcRecord* r = &g_dirty_ram_pc_table[(h + i) % PSX_DIRTY_PC_TABLE_SIZE];
        if (r->address == address)
            return r;
        if (r->address == 0)
            return nullptr;
    }
    return nullptr;
}

// Tries to run target as compiled code from inside the interpreter. Zero means it was not run, and
// the caller must go on interpreting at that address.
int interp_enter_compiled(CPUState* cpu, u32 target) {
    if (target == PSX_REENTRY_ADDR_A954)
        dirty_ram_reentry_note(PSX_REENTRY_INTERP_A954);
    if (!psx_game_text_native_ok(target))
        return 0;
    if (s_mixed_owner < 0) {
        s_mixed_owner = psx_env_on(ENV_PSX_MIXED_OWNER);
        s_mixed_stack_kb = (i32)psx_env_number(ENV_PSX_MIXED_STACK_KB);
    }
    g_mixed_depth++;
    ls_func_enter(target, 0);
    i32 phase = g_exec_phase;
    g_exec_phase = PSX_PHASE_COMPILED_NESTED;
    int r = psx_dispatch_game_compiled(cpu, target);
    g_exec_phase = phase;
    ls_func_exit(target, cpu, r);
    g_mixed_depth--;
    return r;
}

// Checks after a call that the callee came back where it was expected. 0 lets the caller continue,
// and 1 makes it return at once with cpu->pc as the destination.
int psx_call_contract(CPUState* cpu, u32 return_address, u32 sp_at_call) {
    if (g_psx_call_bail) {
        // An unwind ends in the frame whose return address and stack pointer both match. The stack
        // pointer separates recursive calls, which share a return address.
        if (phys(cpu->pc) == phys(return_address) && cpu->gpr[29] == sp_at_call) {
            g_psx_bail_resolved++;
            g_psx_call_bail = 0;
            cpu->pc = 0;
            return 0;
        }
        return 1;
    }
    if (cpu->gpr[29] == sp_at_call && phys(cpu->gpr[31]) == phys(return_address))
        return 0;
    // The callee left with a different stack or return address, so an unwind starts towards its
    // $ra. If the expected return is 0x80020008 and $ra holds 0x80030000, cpu->pc becomes
    // 0x80030000 and outer callers test that against their own frames.
    g_psx_call_bail = 1;
    g_psx_bail_first++;
    psx_bail_record(return_address, sp_at_call, cpu->gpr[31], cpu->gpr[29]);
    cpu->pc = cpu->gpr[31];
    return 1;
}

int dirty_ram_finish_call_return(CPUState* cpu, u32 resume, u32* next) {
    // The pump needs cpu->pc to hold the resume address. The old value returns if execution
    // continues, but on a stop the pump's destination is kept and next is not written.
    u32 saved = cpu->pc;
    cpu->pc = resume;
    if (pump_boundary(cpu, resume, PSX_PUMP_SITE_CALL_RETURN))
        return 1;
    cpu->pc = saved;
    *next = resume;
    return 0;
}

int dispatch_nonlocal_call(CPUState* cpu, u32 target, u32 resume, u32* next) {
    // Zeroed so that a non-zero value after the call can only mean control is to go somewhere
    // other than resume.
    cpu->pc = 0;
    i32 phase = g_exec_phase;
    g_exec_phase = PSX_PHASE_COMPILED_NESTED;
    psx_dispatch_call(cpu, target, resume);
    g_exec_phase = phase;
    if (g_psx_call_bail) {
        // The code records how the call ended: 11 for an unwind, 12 for a pc left set, 13 for a
        // normal return, and 269 when the pump after the return stopped it.
        g_interp_nonlocal_code = 11;
        return 1;
    }
    if (cpu->pc != 0) {
        g_interp_nonlocal_code = 12;
        return 1;
    }
    cpu->pc = resume;
    if (pump_boundary(cpu, resume, PSX_PUMP_SITE_CALL_RETURN)) {
        g_interp_nonlocal_code = 13 + 256;
        return 1;
    }
    cpu->pc = 0;
    *next = resume;
    g_interp_nonlocal_code = 13;
    return 0;
}

// Returns 1 when the target was handled, with cpu->pc saying where to go next, and 0 when it was
// not run here and the caller has to deal with it another way.
int dirty_ram_dispatch(CPUState* cpu, u32 target, u32 return_to) {
    // 1. Runaway recursion between interpreted and compiled code.
    if (!s_recursion_tripped && g_psx_dispatch_depth > recursion_limit()) {
        // Latched before the halt, so the guard reports once even if the halt call returns.
        s_recursion_tripped = true;
        psx_fatal_halt(kRecursionMessage);
    }
    fntrace_maybe_mark_game_started(cpu, target);
    if (target == PSX_REENTRY_ADDR_6264)
        dirty_ram_reentry_note(PSX_REENTRY_DISPATCH_6264);
    else if (target == PSX_REENTRY_ADDR_A954)
        dirty_ram_reentry_note(PSX_REENTRY_DISPATCH_A954);

    i32 saved_active = g_dirty_interp_active, saved_phase = g_exec_phase;
    g_dirty_interp_active = 1;
    g_exec_phase = PSX_PHASE_INTERP;
    // A nested entry (a call, a syscall or an interrupt taken by the word
    // the caller is executing) must not leave its own unsupported word
    // flagged for that caller.
    const int saved_unsupported = g_unsupported_now;

    FpState fp;
    fp.due = false;
    fp.address = target;
    const u32 p = phys(target);
    bool t = false, dirty = false;
    // The overlay loader arms its hooks while it has native code loaded.
    const bool ovl_on = g_psx_overlay_armed != 0;
    const PsxOverlayHooks* ovl = g_psx_overlay_hooks;
    u32 entry_r31 = cpu->gpr[31], entry_r29 = cpu->gpr[29];
    // Declared before the first goto, because C++ forbids jumping forward past an initialised
    // variable in the same scope.
    DirtyRamPcRecord* rec = nullptr;
    u32 pc = target;
    u64 i = 0;
    u32 page;
    bool page_dirty;

    // 4. The return address planted for the guest exception handler.
    if (target == PSX_EXC_RETURN_SENTINEL) {
        g_sentinel_reach_dirty++;
        int in_exc = psx_get_in_exception();
        if (!in_exc)
            g_sentinel_reach_traps++;
        u32 async_pc = g_async_rfe_resume_pc;
        cpu->pc = 0;
        if (in_exc) {
            // The longjmp does not pass through the common exit, so the saved state has to be
            // restored here first.
            g_dirty_interp_active = saved_active;
            g_exec_phase = saved_phase;
            psx_exception_longjmp();
        }
        // Outside an exception, a recorded resume address continues the interrupted code. Without
        // one, cpu->pc stays zero and the exit below records that.
        if (async_pc) {
            g_async_rfe_fire_count++;
            cpu->pc = async_pc;
        }
        goto exit1;
    }

    // 5. Compiled code first while the game's text there is unchanged.
    if (psx_game_text_native_ok(target)) {
        // A zero result is not an error: the overlay library and then the interpreter are tried on
        // the same target.
        g_mixed_depth++;
        ls_func_enter(target, 0);
        g_exec_phase = PSX_PHASE_COMPILED_NESTED;
        int r = psx_dispatch_game_compiled(cpu, target);
        g_exec_phase = PSX_PHASE_INTERP;
        ls_func_exit(target, cpu, r);
        g_mixed_depth--;
        if (r)
            goto exit1;
    }

    // 6. A native overlay library next.
    t = psx_game_address_in_text(target) != 0;
    dirty = dirty_ram_is_dirty(p) != 0;
    if (ovl_on && ovl->overlay_fp_enabled() &&
        (p < 0x10000u || p >= g_overlay_region_floor || dirty) &&
        ovl->overlay_loader_is_candidate(p)) {
        // Taken before the loader runs, since native code may change the registers the log is to
        // compare.
        ovl->overlay_regs_snap(fp.before, cpu);
        if (g_insn_freeze_addr && p == phys(g_insn_freeze_addr)) {
            g_insn_freeze_count++;
            // With a count of 3 the third entry at the chosen address freezes the instruction log.
            // With zero, entries are counted but nothing freezes.
            if (g_insn_freeze_nth && g_insn_freeze_count >= g_insn_freeze_nth)
                g_insn_log_frozen = 1;
        }
        if (ovl->overlay_loader_dispatch(cpu, target)) {
            ovl->overlay_fp_log(target, fp.before, cpu, 1);
            goto exit1;
        }
        fp.due = true;
    } else if (ovl_on && ovl->overlay_loader_dispatch(cpu, target)) {
        goto exit1;
    }

    // 7. Only dirty RAM and the game's text hold code this interpreter runs.
    if (!dirty && !t) {
        g_dirty_interp_active = saved_active;
        g_exec_phase = saved_phase;
        return 0;
    }

    // 8. Statistics.
    if (!(p >= 0x10000u && p < g_overlay_region_floor && !dirty))
        g_dirty_window_dispatches++;
    g_dirty_ram_unsupported.seen = 0;
    if (g_psx_mod_armed) g_psx_mod_hooks->psx_mod_function_entry(cpu, target);
    rec = pc_record(target);
    if (rec)
        rec->dispatches++;
    mark_dispatch_pc(target);
    // Compared before the chain target is cleared below, so one stretch end can excuse just one
    // dispatch from counting as fresh.
    if (rec && target != g_dirty_interp_chain_target)
        rec->fresh++;
    g_dirty_interp_chain_target = 0;

    // 9. Entry poll.
    if (entry_poll_on()) {
        u32 sr = cpu->cop0[PSX_COP0_SR];
        bool pending = (i_stat & i_mask) && !psx_get_in_exception() && (sr & 1u) && (sr & 0x400u);
        // A deliverable hardware interrupt is checked at once, otherwise every 64th entry polls.
        // The counter does not advance on entries where pending is already true.
        bool poll = pending || ((++s_entry_poll_counter & 63u) == 0);
        if (poll) {
            cpu->pc = target;
            s_insns_at_last_pump = g_dirty_ram_insns_run;
            psx_check_interrupts_at(cpu, target);
            if (cpu->pc == 0)
                cpu->pc = target;
            // The check moved execution elsewhere before any word of the target ran, so the
            // dispatch ends and the new pc goes back to the dispatcher.
            if (phys(cpu->pc) != p) {
                g_dirty_ram_blocks_run++;
                g_dirty_interp_chain_target = cpu->pc;
                dirty_ram_ld_delay_flush(cpu);
                fp_log_if_due(&fp, cpu);
                goto exit1;
            }
        }
    }

    // 10. The interpreter loop.
    page = p >> 12;
    page_dirty = dirty;
    for (;;) {
        u32 word = fetch_word(phys(pc));
        u32 nx = pc + 4;
        g_unsupported_now = 0;
        int r = exec_one_fetched(cpu, pc, word, &nx);
        if (g_unsupported_now) {
            // Nothing has run yet, so 0 can still be returned. After the first instruction that
            // would be wrong, since the caller would treat the target as never started.
            if (i == 0) {
                g_dirty_interp_active = saved_active;
                g_exec_phase = saved_phase;
                g_unsupported_now = saved_unsupported;
                return 0;
            }
            g_dirty_ram_unsupported_midblock++;
            g_dirty_ram_last_unsupported_entry = target;
            g_dirty_ram_last_unsupported_entry_ra = entry_r31;
            g_dirty_ram_last_unsupported_entry_sp = entry_r29;
            g_dirty_ram_last_unsupported_insns = (u32)i;
            g_dirty_ram_last_unsupported_pc = pc;
            g_dirty_ram_last_unsupported_insn = word;
            g_dirty_ram_last_unsupported_reason = g_dirty_ram_unsupported.reason;
            cpu->pc = 0;
            dirty_ram_ld_delay_flush(cpu);
            fp_log_if_due(&fp, cpu);
            goto exit1;
        }
        g_dirty_ram_insns_run++;
        // Writing SR or Cause can make a software interrupt deliverable at once, so it is checked
        // here and not left to the end of the stretch. The resume address is the next word.
        if (r == 0 && is_mtc0_sr_or_cause(word)) {
            u32 sr = cpu->cop0[PSX_COP0_SR];
            if ((sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u) && (sr & 1u)) {
                u32 save = g_dirty_safe_resume_pc;
                cpu->pc = pc + 4;
                g_dirty_safe_resume_pc = pc + 4;
                dirty_ram_ld_delay_flush(cpu);
                psx_check_interrupts(cpu);
                g_dirty_safe_resume_pc = save;
            }
        }

        if (r) {
            // A control transfer: cpu->pc holds the destination.
            u32 a = cpu->pc;
            if (g_psx_call_bail)
                goto end_stretch;
            if (g_rfe_escape_pending)
                psx_rfe_escape_check(cpu);
            // Interrupts are checked at the destination before choosing how to run it. A redirect
            // ends the stretch with the new pc.
            if (a && pump_boundary(cpu, a, PSX_PUMP_SITE_TRANSFER))
                goto end_stretch;
            // The loop follows a transfer only if both the entry and the destination lie at or
            // above physical 0x10000, and the destination is dirty and is not return_to. A jump
            // from 0x80030000 to dirty 0x80031000 stays here, while one to 0x80000500 goes back to
            // the dispatcher.
            if (p >= 0x10000u && a && a != return_to && phys(a) >= 0x10000u && dirty_ram_is_dirty(phys(a))) {
                if (g_psx_overlay_armed &&
                    g_psx_overlay_hooks->overlay_loader_is_candidate(phys(a)) &&
                    g_psx_overlay_hooks->overlay_loader_dispatch(cpu, a)) {
                    g_dirty_ram_native_handoffs++;
                    goto end_stretch;
                }
                if (t) {
                    // Compiled code is entered with the pc at zero. If it is refused, the
                    // destination is put back below and interpreted.
                    cpu->pc = 0;
                    if (interp_enter_compiled(cpu, a)) {
                        g_dirty_ram_native_handoffs++;
                        goto end_stretch;
                    }
                    cpu->pc = a;
                }
                pc = a;
                page = phys(a) >> 12;
                page_dirty = true;
                // A guest loop can stay in this branch without returning to the dispatcher, so the
                // debug server is also polled here, when the transfer is instruction 4096, 8192
                // and so on.
                if (((i + 1) & 4095u) == 0) {
                    g_psx_diag_hooks->debug_server_poll();
                    g_psx_diag_hooks->debug_server_wait_if_paused();
                }
            } else {
                cpu->pc = a;
                goto end_stretch;
            }
        } else {
            u32 n = nx;
            // Straight-line execution has reached text with valid compiled code, so the rest is
            // handed over without waiting for a jump.
            if (t && psx_game_text_native_ok_full(n)) {
                cpu->pc = 0;
                if (interp_enter_compiled(cpu, n)) {
                    g_dirty_ram_native_handoffs++;
                    goto end_stretch;
                }
            }
            if (return_to && n == return_to) {
                cpu->pc = n;
                // The result is not needed, because the stretch ends here either way and cpu->pc
                // holds the destination.
                pump_boundary(cpu, n, PSX_PUMP_SITE_RETURN_TO);
                g_dirty_ram_blocks_run++;
                if (rec)
                    rec->insns += i + 1;
                g_dirty_interp_chain_target = n;
                dirty_ram_ld_delay_flush(cpu);
                fp_log_if_due(&fp, cpu);
                goto exit1;
            }
            u32 np = phys(n) >> 12;
            // While execution stays on a page known to be dirty, the lookup is skipped. Going from
            // 0x80012FFC to 0x80013000 changes the page from 0x12 to 0x13, so the new address is
            // looked up.
            if ((np == page && page_dirty) || dirty_ram_is_dirty(phys(n))) {
                if (np != page) {
                    page = np;
                    page_dirty = true;
                }
                pc = n;
            } else {
                cpu->pc = n;
                int stop = pump_boundary(cpu, n, PSX_PUMP_SITE_CLEAN_EXIT);
                g_dirty_ram_blocks_run++;
                if (rec)
                    rec->insns += i + 1;
                // If the pump redirected execution, the next dispatch will be for that address and
                // not n, so that is the one remembered as the continuation.
                g_dirty_interp_chain_target = stop ? cpu->pc : n;
                dirty_ram_ld_delay_flush(cpu);
                fp_log_if_due(&fp, cpu);
                goto exit1;
            }
        }

        // Instruction guard: yield to the dispatcher, which re-dispatches pc.
        if (i + 1 >= PSX_DIRTY_STRETCH_MAX_INSNS) {
            g_dirty_ram_guard_yields++;
            g_dirty_ram_last_unsupported_pc = pc;
            g_dirty_ram_last_unsupported_insn = fetch_word(phys(pc));
            g_dirty_ram_last_unsupported_reason = "instruction guard";
            cpu->pc = pc;
            if (rec)
                rec->insns += PSX_DIRTY_STRETCH_MAX_INSNS;
            g_dirty_interp_chain_target = pc;
            // A yield alone does not check interrupts; one is forced when enough instructions have
            // passed since the last pump. The flush comes first so that a handler sees the loaded
            // register.
            if (g_dirty_ram_insns_run - s_insns_at_last_pump >= PSX_DIRTY_AMBIENT_PUMP_GAP) {
                dirty_ram_ld_delay_flush(cpu);
                pump_forced(cpu, pc, PSX_PUMP_SITE_GUARD);
            }
            dirty_ram_ld_delay_flush(cpu);
            fp_log_if_due(&fp, cpu);
            goto exit1;
        }
        i++;
    }

end_stretch:
    g_dirty_ram_blocks_run++;
    // The index i counts completed earlier instructions, so one is added for the transfer that
    // ended the stretch.
    if (rec)
        rec->insns += i + 1;
    g_dirty_interp_chain_target = cpu->pc;
    dirty_ram_ld_delay_flush(cpu);
    fp_log_if_due(&fp, cpu);

exit1:
    if (cpu->pc == 0) {
        g_pczero_count++;
        if (!g_pczero_latched) {
            g_pczero_latched = 1;
            g_pczero_target = target;
            g_pczero_ra = cpu->gpr[31];
            g_pczero_in_exception = (u32)psx_get_in_exception();
            g_pczero_async_rfe_pc = g_async_rfe_resume_pc;
            g_pczero_safe_resume_pc = g_dirty_safe_resume_pc;
        }
    }
    {
        // The gap spans dispatches, so many short stretches add up to a pump just as one long
        // stretch does. The maximum is recorded before the pump resets the mark.
        u64 gap = g_dirty_ram_insns_run - s_insns_at_last_pump;
        if (gap > g_dirty_pump_max_gap_insns)
            g_dirty_pump_max_gap_insns = gap;
        if (gap >= PSX_DIRTY_AMBIENT_PUMP_GAP) {
            g_dirty_pump_count++;
            pump_forced(cpu, cpu->pc, PSX_PUMP_SITE_DISPATCH_EXIT);
        }
    }
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    g_unsupported_now = saved_unsupported;
    return 1;
}

// Interprets a block one instruction at a time so that an interrupt is taken at the exact
// instruction. 0 means nothing was run and the caller should execute the block itself, 1 means
// cpu->pc holds the place to continue.
int psx_slice_block_impl(CPUState* cpu, u32 block_pc, u32 cost, int force) {
    // g_precise_mode is set during a slice, so this test also keeps slices from nesting.
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception())
        return 0;
    if (s_precise_always < 0) {
        s_precise_always = psx_env_on(ENV_PSX_PRECISE_ALWAYS);
        s_precise_margin = (u32)psx_env_number(ENV_PSX_PRECISE_MARGIN);
    }
    bool deliverable_now = irq_deliverable(cpu);
    if (!deliverable_now && !s_precise_always && !force) {
        // Added in 64 bits and clamped, so a large cost cannot wrap to a tiny window. With cost 40
        // and margin 8, an event 60 cycles away lets the block run normally, while one 30 away
        // starts a slice.
        u64 lim = (u64)cost + s_precise_margin;
        u32 window = lim > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)lim;
        if (cycles_to_next_event() > window)
            return 0;
    }

    g_slice_fired++;
    cpu->pc = block_pc;
    i32 saved_precise = g_precise_mode, saved_active = g_dirty_interp_active,
        saved_phase = g_exec_phase;
    g_precise_mode = 1;
    g_dirty_interp_active = 1;
    g_exec_phase = PSX_PHASE_INTERP;
    g_slice_entry_deliverable = deliverable_now ? 1u : 0u;
    g_slice_last_block = block_pc;
    g_slice_last_first_pc = block_pc;
    g_slice_last_first_insn = fetch_word(phys(block_pc));
    g_slice_exit_pc = block_pc;
    g_slice_exit_reason = PSX_SLICE_EXIT_NONE;
    g_slice_exit_iter = 0;
    g_slice_exit_want = 0;

    u32 pc = block_pc, iter = 0, reason = PSX_SLICE_EXIT_NONE, want = 0;
    bool irq_taken = false;
    const int saved_unsupported = g_unsupported_now;
    for (;;) {
        // Handles an interrupt already deliverable before the first instruction. The body sets
        // irq_taken, so it runs at most once, and a slice takes one interrupt in total.
        while (!irq_taken && irq_deliverable(cpu)) {
            g_slice_last_committed = pc;
            g_slice_last_istat = i_stat;
            g_slice_last_imask = i_mask;
            g_slice_last_sr = cpu->cop0[PSX_COP0_SR];
            cpu->pc = pc;
            pump_forced(cpu, pc, PSX_PUMP_SITE_SLICE);
            g_slice_irq_taken++;
            pc = cpu->pc;
            if (slice_exit_point(pc)) {
                reason = PSX_SLICE_EXIT_LEFT_BLOCK;
                want = 1;
                goto done;
            }
            irq_taken = true;
            iter++;
        }

        u32 word = fetch_word(phys(pc));
        u32 nx = pc + 4;
        g_unsupported_now = 0;
        int r = exec_one_fetched(cpu, pc, word, &nx);
        if (g_unsupported_now) {
            // Nothing was executed: the dispatcher resumes at the word itself.
            reason = PSX_SLICE_EXIT_UNSUPPORTED;
            // pc has not moved yet, so it still names the word that could not be run.
            goto done;
        }
        g_dirty_ram_insns_run++;
        u32 next_pc = r ? cpu->pc : nx;

        if (!irq_taken && irq_deliverable(cpu)) {
            g_slice_last_committed = next_pc;
            g_slice_last_istat = i_stat;
            g_slice_last_imask = i_mask;
            g_slice_last_sr = cpu->cop0[PSX_COP0_SR];
            // The load must land before the interrupt is taken, or the handler would save the old
            // register value.
            dirty_ram_ld_delay_flush(cpu);
            cpu->pc = next_pc;
            pump_forced(cpu, next_pc, PSX_PUMP_SITE_SLICE);
            g_slice_irq_taken++;
            next_pc = cpu->pc;
            irq_taken = true;
            want = 1;
        }

        pc = next_pc;
        cpu->pc = pc;
        if (g_psx_call_bail) {
            reason = PSX_SLICE_EXIT_UNWIND;
            goto done;
        }
        // Straight-line code is not tested, so it may run across a function entry. After an
        // interrupt, each instruction is tested until a point is reached where the dispatcher can
        // take over.
        if (r || irq_taken) {
            if (slice_exit_point(pc)) {
                reason = PSX_SLICE_EXIT_LEFT_BLOCK;
                want = 1;
                goto done;
            }
        }
        // Bounds a slice that finds no exit point. It may then stop at an address the dispatcher
        // cannot enter, which g_slice_exit_dispatchable records.
        if (++iter >= PSX_SLICE_MAX_ITER) {
            reason = PSX_SLICE_EXIT_CAP;
            goto done;
        }
    }

done:
    // All exits pass through here, so a pending load is written before the register state is
    // handed back.
    dirty_ram_ld_delay_flush(cpu);
    cpu->pc = pc;
    g_slice_exit_pc = pc;
    g_slice_exit_reason = reason;
    g_slice_exit_iter = iter;
    g_slice_exit_dirty = dirty_ram_is_dirty(phys(pc)) ? 1u : 0u;
    g_slice_exit_in_text = psx_game_address_in_text(pc) ? 1u : 0u;
    g_slice_exit_dispatchable = slice_exit_point(pc) ? 1u : 0u;
    g_slice_exit_want = want;
    g_precise_mode = saved_precise;
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    g_unsupported_now = saved_unsupported;
    return 1;
}

}  // extern "C"
