// Shadow diff mode: a selected native call is first run by the interpreter on
// the live machine while its loads, stores, instruction-cache fills and
// cycles are recorded; then the native function runs on a copy of the
// starting CPU record against a replay of that recording, and the two final
// records are compared field by field. A divergence makes the candidate
// interpret-only; a candidate that passes often enough runs natively without
// a shadow. Everything here is on the guest thread, and a shadow run is left
// by longjmp on guest escapes: no object with a destructor lives on its path.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "overlay/overlay_loader.h"
#include "runtime/core/env_switch.h"
#include "overlay/overlay_state_cpp.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/interp/lockstep.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/precision/gte_precision.h"

namespace ovl {
namespace {

// The passes must come without a divergence between them, because diverged() sets the count back
// to zero. Skipped runs leave it as it is.
constexpr u32 kPassesToTrust = 32;
constexpr int kRecordCap = 512;
// Keeps one address that fails over and over from filling the table: with 512 records in all, at
// least 32 different addresses find room.
constexpr int kRecordsPerAddress = 16;
// Bounds the continuation loop of a replay that never gets back to its caller's return address.
constexpr int kContinuationCap = 8192;

// Kinds 1 to 14 come from compare_records. shadow_run adds 15 for a cycle difference, 16 for a
// replay that did not start or did not follow the recording, and 18 for a run cut short by a
// thread switch.
struct DivergenceRecord {
    u64 seq;
    u32 address;
    i32 kind, index;
    i64 cycles_native, cycles_interp;
    u32 trace_ops, replay_ops;
    i32 trace_kind;
    u32 trace_pc, trace_address, trace_expected, trace_actual;
    i32 reg;
    u32 reg_native, reg_interp;
    i32 hi, lo;
    i64 ram_offset;
    u32 ram_native, ram_interp;
};

// Registers of the first divergence since the last reset; later ones do not overwrite it.
struct Detail {
    bool captured;
    u32 address;
    u32 native[OVERLAY_REGS_SNAP_WORDS], interp[OVERLAY_REGS_SNAP_WORDS];
};

// The first differing field of a comparison.
struct Difference {
    // A kind of 0 means the records are equal. reg is filled in for general registers alone, with
    // -1 for none, since 0 is itself a register number.
    i32 kind = 0, index = 0, reg = -1;
    u32 native = 0, interp = 0;
    i32 hi = 0, lo = 0;
};

struct Shadow {
    bool diff_mode;
    u32 diff_address;
    // The run in progress.
    bool in_shadow, native_phase, sched_bail;
    i32 running;  // candidate whose native function runs in the shadow, -1 none
    // The exception setjmp epoch at entry. The escape fixup compares it with its own epoch to tell
    // whether the jump leaves this run.
    u64 epoch;
    GateSave gate;
    // Globals as they were at entry. A longjmp skips the restoring code in replay_native, so the
    // clean-up takes them from here.
    i32 saved_phase, saved_call_bail;
    u32 saved_func;
    FlushFn saved_flush;
    // Counters.
    u64 calls, divergences, skipped, escapes, escapes_native;
    Detail detail;
    DivergenceRecord records[kRecordCap];
    i32 record_count;
};

Shadow s;

// The interpreted and replayed records of the run in progress; static so a
// longjmp out of the run leaves nothing behind on the stack.
CPUState s_start, s_interp, s_scratch;

// Shared by the normal exits and the escape path. It clears running and native_phase, so the
// clean-up has to look at both before calling it.
void leave_shadow() {
    dispatch_gate_restore(s.gate);
    s.in_shadow = false;
    s.native_phase = false;
    s.running = -1;
}

// Ranges are half open, so touching ones do not overlap: for 0x1000 and 0x1010, each 0x10 long,
// the second test asks 0x1010 < 0x1010 and fails.
bool ranges_overlap(const Candidate& a, const Candidate& b) {
    for (i32 i = 0; i < a.range_count; ++i)
        for (i32 j = 0; j < b.range_count; ++j)
            if (a.range_start[i] < b.range_start[j] + b.range_len[j] &&
                b.range_start[j] < a.range_start[i] + a.range_len[i])
                return true;
    return false;
}

// Subtracting after the lower-bound test cannot wrap, and it avoids forming start plus length.
bool covers(const Candidate& c, u32 a) {
    for (i32 r = 0; r < c.range_count; ++r)
        if (a >= c.range_start[r] && a - c.range_start[r] < c.range_len[r]) return true;
    return false;
}

// Compares the replayed record with the interpreted one in the fixed order.
Difference compare_records(const CPUState& n, const CPUState& i) {
    // The first mismatch wins, so the order of the tests decides which kind a record with several
    // differences reports.
    Difference d;
    auto differ = [&](i32 kind, i32 index, u32 nv, u32 iv) {
        if (nv == iv) return false;
        d.kind = kind;
        d.index = index;
        d.native = nv;
        d.interp = iv;
        return true;
    };
    if (differ(1, 0, n.pc, i.pc)) return d;
    for (int r = 0; r < 32; ++r)
        if (differ(2, r, n.gpr[r], i.gpr[r])) {
            d.reg = r;
            return d;
        }
    if (differ(3, 0, n.hi, i.hi)) {
        d.hi = 1;
        return d;
    }
    if (differ(4, 0, n.lo, i.lo)) {
        d.lo = 1;
        return d;
    }
    for (int r = 0; r < 32; ++r)
        if (differ(5, r, n.cop0[r], i.cop0[r])) return d;
    for (int r = 0; r < 32; ++r)
        if (differ(6, r, n.gte_data[r], i.gte_data[r])) return d;
    for (int r = 0; r < 32; ++r)
        if (differ(7, r, n.gte_ctrl[r], i.gte_ctrl[r])) return d;
    // The two busy times report a kind without values; they do not go through the u32 pair that
    // differ() fills.
    if (n.muldiv_busy_until != i.muldiv_busy_until) {
        d.kind = 8;
        return d;
    }
    if (n.gte_busy_until != i.gte_busy_until) {
        d.kind = 9;
        return d;
    }
    for (int r = 0; r < 33; ++r)
        if (differ(10, r, n.read_absorb[r], i.read_absorb[r])) return d;
    if (differ(11, 0, n.read_absorb_which, i.read_absorb_which)) return d;
    if (differ(12, 0, n.read_fudge, i.read_fudge)) return d;
    if (differ(13, 0, n.ld_which, i.ld_which)) return d;
    if (differ(14, 0, n.ld_absorb, i.ld_absorb)) return d;
    d = Difference{};
    return d;
}

struct Replay {
    bool started;
    i32 replay_ops, trace_kind;
    u32 trace_pc, trace_address, trace_expected, trace_actual;
    i64 cycles;
};

// Runs the candidate's native function on the scratch record against the
// recording; continuations it leaves are run as compiled calls.
Replay replay_native(Candidate& c, u64 start_cycle, u32 start_r31) {
    // Each stage begins only if the one before it did, and the native function runs only if all
    // four began. The ends below go in reverse order and skip the stages that never started, apart
    // from the final instruction-cache abort, which runs in every case.
    Replay rp{};
    s_scratch = s_start;
    const int ls = ls_shadow_replay_begin();
    const int ic = ls ? psx_icache_shadow_replay_begin() : 0;
    const int cy = ic ? psx_cycle_replay_begin(start_cycle) : 0;
    const int gt = cy ? gte_replay_side_effects_begin() : 0;
    rp.started = ls && ic && cy && gt;
    if (rp.started) {
        // The index is taken by pointer subtraction, so c must be an element of g.cand and not a
        // copy. It lets an escape find the candidate to mark.
        s.running = (i32)(&c - g.cand);
        s.native_phase = true;
        // Cycles still pending under the outer hook are flushed before the hook is replaced by the
        // one of the candidate's own library.
        if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
        const FlushFn outer = g_overlay_flush_pending_cycles;
        const i32 phase = g_exec_phase;
        // The unsigned compare also rejects a negative owner: -1 becomes 0xFFFFFFFF, which is not
        // below kOwnerCap, so no hook is installed.
        g_overlay_flush_pending_cycles = (u32)c.owner < (u32)kOwnerCap ? g.flush[c.owner] : nullptr;
        g_exec_phase = PSX_PHASE_OVERLAY;
        c.fn(&s_scratch);
        // The function may return with cycles not yet handed over. They must be flushed before
        // psx_cycle_replay_end reads the end time, or the run would look too short.
        if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
        g_overlay_flush_pending_cycles = outer;
        g_exec_phase = PSX_PHASE_COMPILED_NESTED;
        // Continuations run as the recorded run ran its code: through the
        // interpreter's dispatch towards the caller's return address (a call
        // dispatch would stop at the first return into the function's own
        // body and lose the rest of it); code the interpreter does not take
        // is called, and its return continues at the return address.
        for (int n = 0; s_scratch.pc && !g_psx_call_bail && n < kContinuationCap &&
                        phys(s_scratch.pc) != phys(start_r31);
             ++n) {
            // The pc is cleared first because zero means nothing is left to run; a callee that
            // sets a new pc asks for another turn. The loop compares physical addresses, so
            // 0x80012340 and 0xA0012340 both count as 0x00012340.
            const u32 target = s_scratch.pc;
            s_scratch.pc = 0;
            if (dirty_ram_dispatch(&s_scratch, target, start_r31)) continue;
            const u32 ret = s_scratch.gpr[31];
            psx_dispatch_call(&s_scratch, target, ret);
            if (!s_scratch.pc) s_scratch.pc = ret;
        }
        g_exec_phase = phase;
        s.running = -1;
        s.native_phase = false;
    }
    if (gt) gte_replay_side_effects_end();
    // Without a cycle replay the end equals the start, and the run reports zero cycles.
    const u64 end_cycle = cy ? psx_cycle_replay_end() : start_cycle;
    rp.cycles = (i64)(end_cycle - start_cycle);
    if (ic) psx_icache_shadow_replay_end();
    if (ls) {
        i32 index = 0;
        const int ok = ls_shadow_replay_end(&index, &rp.trace_kind, &rp.trace_pc, &rp.trace_address,
                                            &rp.trace_expected, &rp.trace_actual);
        rp.replay_ops = index;
        // A failed end that names no kind becomes -1, so the caller's test for a non-zero kind
        // still catches it. The stored record shows it as 0.
        if (!ok && rp.trace_kind == 0) rp.trace_kind = -1;
    } else {
        ls_shadow_abort();
    }
    psx_icache_shadow_abort();
    return rp;
}

void capture_detail(u32 address) {
    if (s.detail.captured) return;
    s.detail.captured = true;
    s.detail.address = address;
    overlay_regs_snap(s.detail.native, &s_scratch);
    overlay_regs_snap(s.detail.interp, &s_interp);
}

// Keeps the earliest records: once the table or the share of this address is full, new ones are
// dropped while the divergence counter goes on.
void add_record(const DivergenceRecord& r) {
    if (s.record_count >= kRecordCap) return;
    int same = 0;
    for (i32 i = 0; i < s.record_count; ++i) same += s.records[i].address == r.address;
    if (same >= kRecordsPerAddress) return;
    s.records[s.record_count++] = r;
}

// Takes away the passes earned so far and sets device_touch. If a thread switch interrupted the
// native function, the candidate is blacklisted too, whatever kind the record carries.
void diverged(Candidate& c, const DivergenceRecord& r) {
    c.diff_passes = 0;
    c.device_touch = 1;
    ++s.divergences;
    if (s.sched_bail && c.state != kBlacklisted) {
        // Only a valid candidate is in the valid count, so a stale one must not lower it.
        if (c.state == kValid) --g.n.valid;
        c.state = kBlacklisted;
        msg("blacklist shadow scheduler divergence 0x%08X", c.address);
    }
    capture_detail(c.address);
    add_record(r);
}

// Undoes whatever of a shadow run an escape interrupted.
void clean_up_after_escape() {
    // running is set only while the replay executes, so an escape from the interpreted run blames
    // no candidate. An escape from the replay costs it its passes, but is counted as an escape and
    // not as a divergence.
    if (s.running >= 0) {
        g.cand[s.running].diff_passes = 0;
        g.cand[s.running].device_touch = 1;
    }
    gte_replay_side_effects_end();
    psx_cycle_replay_end();
    psx_icache_shadow_abort();
    ls_shadow_abort();
    ++s.escapes;
    // Must come before leave_shadow, which clears native_phase.
    if (s.native_phase) {
        ++s.escapes_native;
        gte_precision_speculative_end();
    }
    g_exec_phase = s.saved_phase;
    g_psx_call_bail = s.saved_call_bail;
    g_debug_current_func_addr = s.saved_func;
    leave_shadow();
}

}  // namespace

bool shadow_active() { return s.in_shadow; }
i32 shadow_running_cand() { return s.running; }

// With no address set, a candidate is selected until it has 32 passes. With one set, the pass
// count is ignored and matching candidates are shadowed on each call.
bool shadow_selects(const Candidate& c, u32 g_addr) {
    if (!s.diff_mode || g_addr < 0x10000u) return false;
    if (!s.diff_address) return c.diff_passes < kPassesToTrust;
    // A candidate matches if it starts at the wanted address, if one of its ranges contains it, or
    // if it shares code with a candidate registered there.
    const u32 want = phys(s.diff_address);
    if (c.address == want || covers(c, want)) return true;
    for (i32 i = hash_find(want); i >= 0; i = g.cand[i].next)
        if (g.cand[i].address == want && ranges_overlap(g.cand[i], c)) return true;
    return false;
}

// The live machine is advanced by the interpreter alone and the native result is thrown away, so 1
// is returned even after a divergence.
int shadow_run(CPUState* cpu, i32 ci, u32 g_addr) {
    Candidate& c = g.cand[ci];
    // Leaves before any shadow state is set, so there is nothing to undo; the caller interprets
    // the call.
    if (psx_get_in_exception()) {
        ++g.n.interior_gated;
        ++g.n.disp_interp;
        return 0;
    }
    // Enter: nested calls interpret and no interrupt is checked from native code.
    s.in_shadow = true;
    s.epoch = psx_exception_setjmp_epoch();
    s.gate = dispatch_gate_quiet();
    s.saved_phase = g_exec_phase;
    s.saved_call_bail = g_psx_call_bail;
    s.saved_func = g_debug_current_func_addr;
    s.sched_bail = false;
    // Record and cycle count must be taken before the interpreter runs, because the replay has to
    // begin from the same point.
    s_start = *cpu;
    const u64 start_cycle = psx_get_cycle_count();

    // The recorded interpreted run on the live machine.
    const int ic = psx_icache_shadow_record_begin();
    const int ls = ic ? ls_shadow_record_begin() : 0;
    bool comparable = ic && ls;
    if (!comparable && ic) psx_icache_shadow_abort();
    // Runs even when recording could not begin: the guest's call still has to happen, it just
    // cannot be compared.
    dirty_ram_dispatch(cpu, g_addr, cpu->gpr[31]);
    i32 trace_ops = 0;
    int exception_seen = 0;
    if (ls && !ls_shadow_record_end(&trace_ops, &exception_seen)) comparable = false;
    ++s.calls;
    // Copied before the replay, so that the comparison uses the state right after the interpreted
    // run.
    s_interp = *cpu;
    const i64 interp_cycles = (i64)(psx_get_cycle_count() - start_cycle);

    // Such a run is neither a pass nor a divergence. The live result stands and the candidate is
    // tried again on a later call.
    if (!comparable || exception_seen) {
        ++s.skipped;
        psx_icache_shadow_abort();
        leave_shadow();
        return 1;
    }

    // The return address comes from the starting record, since the interpreted run may have
    // changed register 31 in the live one.
    const Replay rp = replay_native(c, start_cycle, s_start.gpr[31]);
    // The replay may have changed these globals, for instance by setting the bail flag on a thread
    // switch, so they go back to their entry values.
    g_debug_current_func_addr = s.saved_func;
    g_psx_call_bail = s.saved_call_bail;

    DivergenceRecord r{};
    r.seq = s.calls;
    r.address = c.address;
    r.cycles_native = rp.cycles;
    r.cycles_interp = interp_cycles;
    r.trace_ops = (u32)trace_ops;
    r.replay_ops = (u32)rp.replay_ops;
    r.reg = -1;
    r.ram_offset = -1;
    // A replay that left the recording is reported as such, without comparing records, because its
    // final registers follow from different inputs.
    if (!rp.started || rp.trace_kind != 0) {
        r.kind = 16;
        r.trace_kind = rp.trace_kind < 0 ? 0 : rp.trace_kind;
        r.trace_pc = rp.trace_pc;
        r.trace_address = rp.trace_address;
        r.trace_expected = rp.trace_expected;
        r.trace_actual = rp.trace_actual;
    } else {
        const Difference d = compare_records(s_scratch, s_interp);
        if (d.kind) {
            r.kind = d.kind;
            r.index = d.index;
            r.reg = d.reg;
            if (d.reg >= 0) {
                r.reg_native = d.native;
                r.reg_interp = d.interp;
            }
            r.hi = d.hi;
            r.lo = d.lo;
        } else if (rp.cycles != interp_cycles) {
            r.kind = 15;
        } else if (s.sched_bail) {
            // Even with equal records and cycles, a replay cut short by a thread switch does not
            // count as a pass.
            r.kind = 18;
        }
    }
    // A clean run at 31 passes makes 32, and from then on shadow_selects turns the candidate down
    // unless an address is set.
    if (r.kind) diverged(c, r);
    else if (c.diff_passes < kPassesToTrust) ++c.diff_passes;
    leave_shadow();
    return 1;
}

void shadow_reset() {
    // Also clears the diff mode and address, so shadow_read_switches has to come after this.
    memset(&s, 0, sizeof s);
    // Zero is a valid candidate index, so the memset alone would claim that candidate 0 is
    // running.
    s.running = -1;
}

// Switches that are not given change nothing, so a mode set earlier stays on.
void shadow_read_switches() {
    if (psx_env_given(ENV_PSX_OVERLAY_DIFF)) {
        s.diff_mode = true;
        msg("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (psx_env_given(ENV_PSX_OVERLAY_DIFF_ADDR)) {
        s.diff_address = (u32)psx_env_number(ENV_PSX_OVERLAY_DIFF_ADDR);
        msg("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", s.diff_address);
    }
}

}  // namespace ovl

using namespace ovl;

extern "C" {

// Affects the selection of later calls; a run already in progress finishes as it began.
void overlay_loader_set_diff_mode(int on) { s.diff_mode = on != 0; }

void overlay_loader_get_shadow_summary(u64* shadow_calls, u64* divergences, u32* first_divergence) {
    if (shadow_calls) *shadow_calls = s.calls;
    if (divergences) *divergences = s.divergences;
    if (first_divergence) *first_divergence = s.detail.captured ? s.detail.address : 0;
}

// Pending cycles are flushed before the hook is dropped, or they would be lost. A shadow run that
// began at an epoch below the given one is left in progress.
void overlay_loader_shadow_escape_fixup(u64 epoch) {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = nullptr;
    if (s.in_shadow && s.epoch >= epoch) clean_up_after_escape();
}

// Takes no epoch: this escape leaves every native call, so a shadow run in progress always ends
// here.
void overlay_loader_shadow_scheduler_escape_fixup(void) {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = nullptr;
    dispatch_escape_reset();
    if (s.in_shadow) clean_up_after_escape();
}

// Refuses the switch only inside the replay. The bail flag stops the continuation loop, and
// sched_bail makes shadow_run treat the run as diverged.
i32 overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!s.in_shadow || !s.native_phase) return 0;
    s.sched_bail = true;
    g_psx_call_bail = 1;
    return 1;
}

constexpr const char* kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                       "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                       "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

int overlay_loader_dump_shadow(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    if (size < 3) return 0;
    // The closing brackets always fit: records stop while room for them is left.
    DumpOut o{buf, size - 3, 0};
    // skipped_device prints s.skipped, which counts the runs that could not be recorded or that
    // saw an exception.
    o.add("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
          "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%llu,"
          "\"escapes_native\":%llu,\"records\":[",
          s.diff_mode ? 1 : 0, (unsigned long long)s.calls, (unsigned long long)s.divergences,
          (unsigned long long)s.skipped, (unsigned long long)g.n.interior_gated, s.in_shadow ? 1 : 0,
          dispatch_native_enabled() ? 1 : 0, (unsigned long long)s.escapes,
          (unsigned long long)s.escapes_native);
    // The 200 bytes are only an early stop: a longer record can still overrun, which is why mark
    // remembers where it began.
    for (i32 i = 0; i < s.record_count && o.left() >= 200; ++i) {
        const DivergenceRecord& r = s.records[i];
        const int mark = o.len;
        o.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
              "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
              "\"ram_interp\":\"0x%08X\",\"cycle_native\":%lld,\"cycle_interp\":%lld,\"trace_ops\":%u,"
              "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
              "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
              i ? "," : "", (unsigned long long)r.seq, r.address, r.kind, r.index, r.reg, r.reg_native,
              r.reg_interp, r.hi, r.lo, (long long)r.ram_offset, r.ram_native, r.ram_interp,
              (long long)r.cycles_native, (long long)r.cycles_interp, r.trace_ops, r.replay_ops, r.trace_kind,
              r.trace_pc, r.trace_address, r.trace_expected, r.trace_actual);
        if (o.len > o.size) {  // a record that did not fit is taken back whole
            o.len = mark;
            buf[mark] = 0;
            break;
        }
    }
    if (o.len > o.size) o.len = o.size;  // only the head can have overrun a tiny buffer
    // Gives back the three bytes held in reserve for the two brackets and the terminator: a buffer
    // of 100 takes its records against a size of 97.
    o.size += 3;
    o.add("]}");
    return o.len;
}

// The length is returned uncut, as snprintf does, so a result of size or more tells the caller
// that the text was cut.
int overlay_loader_dump_shadow_detail(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    const Detail& d = s.detail;
    DumpOut o{buf, size, 0};
    o.add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", d.captured ? 1 : 0, d.address);
    bool first = true;
    // Lists only registers that differ, and none before the first capture; hi and lo are printed
    // in either case, equal or not.
    for (int r = 0; r < 32 && d.captured; ++r) {
        if (d.native[r] == d.interp[r]) continue;
        o.add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", first ? "" : ",", r,
              kRegNames[r], d.native[r], d.interp[r]);
        first = false;
    }
    o.add("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":"
          "\"0x%08X\"}}",
          d.native[32], d.interp[32], d.native[33], d.interp[33]);
    return o.len;
}

}  // extern "C"
