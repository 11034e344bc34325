// Lockstep verification: the access trace, the bus's record and replay hooks,
// the overlay loader's shadow protocol, frame lockstep and function lockstep.
#include "runtime/core/json_writer_cpp.h"
#include "runtime/exec/interp/lockstep.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/core/state_table_cpp.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/interp/interp_deps_cpp.h"
#include "runtime/exec/interp/interp_internal_cpp.h"

extern "C" {
// Tested only when a new block recording would start; a block already being recorded is still
// replayed at the next leader.
i32 g_ls_dirty_observe = 0;
}

namespace {

// One buffer serves the shadow protocol, frame lockstep and function lockstep, so one recording at
// a time can live in it. The begin and enter probes refuse to start while another user holds it.
LsTraceEntry s_trace[PSX_LS_TRACE_ENTRIES];
// The access trace's cursor and its first mismatch, each listed once
// (state_table_cpp.h): X(type, name, reset value); reset_trace resets them.
#define LS_TRACE_STATE(X)     \
    X(i32, s_count, 0)        \
    X(i32, s_index, 0)        \
    X(u8, s_overflow, 0)      \
    X(u8, s_replay_done, 0)   \
    X(u8, s_mm_flag, 0)       \
    X(i32, s_mm_kind, 0)      \
    X(u32, s_mm_pc, 0)        \
    X(u32, s_mm_addr, 0)      \
    X(u32, s_mm_expected, 0)  \
    X(u32, s_mm_actual, 0)
// Entries 0 to s_count - 1 are valid and s_index is the replay cursor, never beyond s_count.
// s_overflow means the trace is only a prefix of the run; s_replay_done means the replay asked for
// more accesses than were recorded.
LS_TRACE_STATE(PSX_STATE_DEFINE)
u32 s_replay_pc = 0;

// The shadow end calls act only for the owner their own begin call set, so a stray end cannot stop
// another user's recording.
enum { kOwnNone = 0, kOwnRecorder = 1, kOwnReplayer = 2 };
i32 s_shadow_owner = kOwnNone;
u8 s_shadow_exc_seen = 0;

// Frame lockstep.
struct FrameLs {
    // Inclusive frame range; last == 0 turns frame lockstep off.
    u32 first, last;
    int record_only;
    // Set while a block is being recorded; block and saved then hold that block's address and
    // entry registers.
    int prev_valid;
    u32 block;
    CPUState saved;
    // Latches the first divergence: ls_at_leader returns early once it is set, so the fields below
    // keep describing that one.
    u8 found;
    i32 kind;
    u32 frame, div_block, pc, addr;
    u32 interp_value, compiled_value;
    u64 blocks_checked;
    LsTraceEntry trace[PSX_LS_DIVERGE_TRACE];
    i32 trace_count;
    i32 div_idx;
} s_frame;

// Function lockstep.
struct FuncLs {
    u32 first, last;
    int record_only;
    // active spans function entry to exit, while recording starts later, at the first block leader
    // that supplies a register snapshot. irq_taken marks a segment whose trace may hold a
    // handler's accesses.
    u8 active, recording, irq_taken;
    u32 entry, rec_entry, frame;
    CPUState saved;
    i32 found, kind;
    u32 div_frame, div_entry, pc, addr, expected, actual;
    // Index of the differing register for kind 1, -1 for the other kinds.
    i32 reg;
    u64 segments_checked, skipped_irq, skipped_overflow, skipped_unhandled, skipped_conflict,
        skipped_disabled;
    u32 trace_ops, replay_ops, steps;
    LsTraceEntry trace[PSX_LS_DIVERGE_TRACE];
    i32 trace_count;
    i32 div_idx;
} s_func;

// The replay works on this copy, so the registers of the real run are not touched.
CPUState s_replay_cpu;

// Drops the segment bits so that mirrors compare equal: 0x80012340 and 0xA0012340 both become
// 0x00012340.
inline u32 phys(u32 a) { return a & 0x1FFFFFFFu; }
inline u32 current_frame() { return (u32)s_frame_count; }

void reset_trace() { LS_TRACE_STATE(PSX_STATE_RESET) }

// Keeps the first mismatch, since later ones may just follow from it. "Expected" is what the
// replaying run did and "actual" is what the trace holds.
void record_mismatch(i32 kind, u32 addr, u32 expected, u32 actual) {
    if (s_mm_flag)
        return;
    s_mm_flag = 1;
    s_mm_kind = kind;
    s_mm_pc = s_replay_pc;
    s_mm_addr = addr;
    s_mm_expected = expected;
    s_mm_actual = actual;
}

// Copies up to 48 trace entries around the replay index.
i32 copy_trace(LsTraceEntry* out) {
    // Centres the window on the cursor: with s_index 100 it starts at entry 76 and ends at 123, or
    // earlier if the trace does. With s_index 10 it starts at 0.
    i32 start = s_index > (i32)PSX_LS_DIVERGE_TRACE / 2 ? s_index - (i32)PSX_LS_DIVERGE_TRACE / 2 : 0;
    i32 n = 0;
    for (i32 k = start; k < s_count && n < (i32)PSX_LS_DIVERGE_TRACE; k++)
        out[n++] = s_trace[k];
    return n;
}

// Interprets from pc on the replay CPU record in replay mode.
// stop_block: stop when the PC reaches it (low 29 bits); any transfer ends
// the run when stop_on_transfer. Returns the instructions run.
u32 replay_run(u32 pc, u32 stop_pc, u32 cap, bool stop_on_transfer, bool need_consumed,
               bool* unsupported) {
    using namespace psx_interp;
    // The replay goes through the same interpreter globals as the real run, so they are put aside
    // here and put back at the end.
    DirtyRamUnsupported saved_report = g_dirty_ram_unsupported;
    LoadDelaySlot saved_ld = g_ld;
    const int saved_unsupported = g_unsupported_now;
    // The replay starts with an empty load-delay slot; otherwise a load pending in the real run
    // would land in a replay register.
    g_ld.armed = 0;
    g_ld.age = 0;
    i32 saved_mode = g_ls_mode, saved_active = g_ls_replay_active;
    g_ls_mode = PSX_LS_REPLAY;
    g_ls_replay_active = 1;
    // Rewinds the cursor but keeps the trace. The mismatch details are still zero from the
    // reset_trace that began the recording.
    s_index = 0;
    s_replay_done = 0;
    s_mm_flag = 0;
    *unsupported = false;
    u32 n = 0;
    CPUState* cpu = &s_replay_cpu;
    while (n < cap) {
        // With need_consumed, reaching the stop address is not enough: a recursive function can
        // pass its return address several times, so the run goes on until the trace is used up
        // too.
        if (phys(pc) == phys(stop_pc) && (!need_consumed || s_index >= s_count))
            break;
        // The bus hooks set these flags while an instruction executes, so the run stops after the
        // instruction that caused them.
        if (s_mm_flag || s_replay_done)
            break;
        s_replay_pc = pc;
        u32 next = pc + 4;
        g_unsupported_now = 0;
        int r = exec_one_fetched(cpu, pc, fetch_word(phys(pc)), &next);
        n++;
        if (g_unsupported_now) {
            *unsupported = true;
            break;
        }
        // A nonzero result means the instruction left its target in cpu->pc. Storing the PC back
        // at each step leaves the final one there for ls_func_exit to compare.
        pc = r ? cpu->pc : next;
        cpu->pc = pc;
        if (r && stop_on_transfer)
            break;
    }
    // A load still in its delay slot must reach its register before the registers are compared.
    // This has to come before g_ld is put back, because the write takes its data from that global
    // slot.
    if (g_ld.armed)
        ld_write_pending(cpu);
    g_ld = saved_ld;
    g_ls_mode = saved_mode;
    g_ls_replay_active = saved_active;
    g_dirty_ram_unsupported = saved_report;
    g_unsupported_now = saved_unsupported;
    return n;
}

}  // namespace

extern "C" {

// When recording, notes the access and passes the value through; when replaying, returns the
// recorded value in place of the bus's. With the mode off the value passes unchanged.
u32 ls_read_hook(u32 address, u32 size, u32 value) {
    if (g_ls_mode == PSX_LS_RECORD) {
        // A full trace drops the access and sets s_overflow; ls_shadow_record_end,
        // ls_shadow_replay_begin and ls_func_exit then reject the trace.
        if (s_count < (i32)PSX_LS_TRACE_ENTRIES)
            s_trace[s_count++] = LsTraceEntry{0, (u8)size, address, value};
        else
            s_overflow = 1;
        return value;
    }
    if (g_ls_mode != PSX_LS_REPLAY)
        return value;
    if (s_index >= s_count) {
        s_replay_done = 1;
        return 0;
    }
    const LsTraceEntry& e = s_trace[s_index];
    // Kind, size and the unmasked address must all match, so the same word read through another
    // segment counts as a mismatch.
    if (e.kind == 0 && e.size == size && e.address == address) {
        s_index++;
        return e.value;
    }
    // The cursor stays on the entry that did not match. This kind also covers a wrong size, or a
    // read where the trace holds a write.
    record_mismatch(PSX_LS_MISMATCH_READ_ADDR, address, address, e.address);
    return 0;
}

void ls_write_hook(u32 address, u32 size, u32 value) {
    if (g_ls_mode == PSX_LS_RECORD) {
        if (s_count < (i32)PSX_LS_TRACE_ENTRIES)
            s_trace[s_count++] = LsTraceEntry{1, (u8)size, address, value};
        else
            s_overflow = 1;
        return;
    }
    if (g_ls_mode != PSX_LS_REPLAY)
        return;
    if (s_index >= s_count) {
        s_replay_done = 1;
        return;
    }
    const LsTraceEntry& e = s_trace[s_index];
    if (e.kind == 1 && e.size == size && e.address == address) {
        // The cursor moves before the values are compared, so after a value mismatch the offending
        // entry is s_index - 1, whereas after an address mismatch it is s_index.
        s_index++;
        if (e.value != value)
            record_mismatch(PSX_LS_MISMATCH_WRITE_VALUE, address, value, e.value);
        return;
    }
    record_mismatch(PSX_LS_MISMATCH_WRITE_ADDR, address, address, e.address);
}

i32 ls_trace_count(void) { return s_count; }
const LsTraceEntry* ls_trace_entry(i32 index) {
    return index >= 0 && index < s_count ? &s_trace[index] : nullptr;
}
// replay_run sets the PC itself; this setter serves a replay driven from outside, such as the
// shadow protocol's.
void ls_set_replay_pc(u32 pc) { s_replay_pc = pc; }

// Returns 0 and changes nothing while any user of the trace is busy, including a frame or function
// segment in progress.
int ls_shadow_record_begin(void) {
    if (s_shadow_owner != kOwnNone || g_ls_mode || g_ls_replay_active || s_func.active ||
        s_frame.prev_valid)
        return 0;
    reset_trace();
    s_shadow_exc_seen = 0;
    s_shadow_owner = kOwnRecorder;
    g_ls_mode = PSX_LS_RECORD;
    return 1;
}

// The outputs are filled even when the trace overflowed, but the result is then 0. Called without
// a recording in progress, it returns 0 and leaves them alone.
int ls_shadow_record_end(i32* entries, int* exception_seen) {
    if (s_shadow_owner != kOwnRecorder)
        return 0;
    g_ls_mode = PSX_LS_OFF;
    s_shadow_owner = kOwnNone;
    if (entries)
        *entries = s_count;
    if (exception_seen)
        *exception_seen = s_shadow_exc_seen;
    return s_overflow ? 0 : 1;
}

int ls_shadow_replay_begin(void) {
    if (s_shadow_owner != kOwnNone || g_ls_mode || g_ls_replay_active || s_overflow)
        return 0;
    // Only the cursor and the mismatch fields are cleared; reset_trace would also zero s_count and
    // so lose the trace about to be replayed.
    s_index = 0;
    s_mm_flag = 0;
    s_mm_kind = 0;
    s_mm_pc = s_mm_addr = s_mm_expected = s_mm_actual = 0;
    s_replay_done = 0;
    s_replay_pc = 0;
    s_shadow_owner = kOwnReplayer;
    g_ls_replay_active = 1;
    g_ls_mode = PSX_LS_REPLAY;
    return 1;
}

int ls_shadow_replay_end(i32* index, i32* kind, u32* pc, u32* address, u32* expected,
                         u32* actual) {
    if (s_shadow_owner != kOwnReplayer)
        return 0;
    g_ls_mode = PSX_LS_OFF;
    g_ls_replay_active = 0;
    s_shadow_owner = kOwnNone;
    if (index)
        *index = s_index;
    if (kind)
        *kind = s_mm_flag ? s_mm_kind : 0;
    if (pc)
        *pc = s_mm_pc;
    if (address)
        *address = s_mm_addr;
    if (expected)
        *expected = s_mm_expected;
    if (actual)
        *actual = s_mm_actual;
    // Success needs the whole trace consumed, no access beyond it and no mismatch. If 10 accesses
    // were recorded and 9 replayed, the index is 9 and the kind 0, yet the result is 0.
    return (s_index == s_count && !s_replay_done && !s_mm_flag) ? 1 : 0;
}

void ls_shadow_abort(void) {
    g_ls_mode = PSX_LS_OFF;
    g_ls_replay_active = 0;
    s_shadow_owner = kOwnNone;
    s_shadow_exc_seen = 0;
}

// The replay takes no interrupts, so a handler's accesses in the trace would look like a
// divergence; the marks let the users discard such a run.
void ls_note_exception_entry(void) {
    if (s_func.active)
        s_func.irq_taken = 1;
    if (s_shadow_owner == kOwnRecorder)
        s_shadow_exc_seen = 1;
}

// A nesting count, so an inner begin/end pair does not lift an outer suppression. The count stops
// at zero.
void ls_suppress_begin(void) { g_ls_suppress_record++; }
void ls_suppress_end(void) {
    if (g_ls_suppress_record > 0)
        g_ls_suppress_record--;
}

void ls_set_window(u32 first, u32 last) {
    s_frame.first = first;
    s_frame.last = last;
}
void ls_set_record_only(int flag) { s_frame.record_only = flag != 0; }
void ls_func_set_window(u32 first, u32 last) {
    s_func.first = first;
    s_func.last = last;
}
void ls_func_set_record_only(int flag) { s_func.record_only = flag != 0; }

// Each leader ends the previous block's recording, replays that block, and then starts recording
// its own. An active function segment takes precedence and frame lockstep does nothing meanwhile.
void ls_at_leader(u32 block, const CPUState* snapshot) {
    if (s_func.active) {
        // Function lockstep records from the function's first block leader.
        if (!s_func.recording && snapshot && g_ls_mode == PSX_LS_OFF && s_shadow_owner == kOwnNone) {
            s_func.saved = *snapshot;
            // Moves the address into the 0x80000000 segment: 0x00012340 becomes 0x80012340.
            s_func.rec_entry = phys(block) | 0x80000000u;
            reset_trace();
            s_func.recording = 1;
            g_ls_mode = PSX_LS_RECORD;
        }
        return;
    }
    if (!snapshot || s_frame.last == 0 || g_ls_mode == PSX_LS_REPLAY || s_frame.found)
        return;
    u32 frame = current_frame();
    if (frame < s_frame.first || frame > s_frame.last) {
        if (s_frame.prev_valid) {
            // Outside the window a live recording is dropped without a replay.
            g_ls_mode = PSX_LS_OFF;
            s_frame.prev_valid = 0;
        }
        return;
    }
    if (s_frame.prev_valid) {
        // Recording must be off before replay_run, which saves the mode and restores it on return.
        g_ls_mode = PSX_LS_OFF;
        s_frame.prev_valid = 0;
        if (s_frame.record_only) {
            s_frame.blocks_checked++;
        } else {
            s_replay_cpu = s_frame.saved;
            bool unsupported = false;
            // Runs to the new leader, to the first taken transfer or for 512 instructions. Here
            // only the bus accesses are judged; registers are compared by function lockstep.
            replay_run(phys(s_frame.block) | 0x80000000u, block, 512, true, false, &unsupported);
            s_frame.blocks_checked++;
            if (s_mm_flag || s_replay_done) {
                s_frame.found = 1;
                s_frame.kind = !s_mm_flag ? 7
                             : s_mm_kind == PSX_LS_MISMATCH_READ_ADDR ? 5
                             : s_mm_kind == PSX_LS_MISMATCH_WRITE_ADDR ? 6 : 4;
                s_frame.frame = frame;
                s_frame.div_block = s_frame.block;
                s_frame.pc = s_mm_pc;
                s_frame.addr = s_mm_addr;
                s_frame.interp_value = s_mm_expected;
                s_frame.compiled_value = s_mm_actual;
                s_frame.trace_count = copy_trace(s_frame.trace);
                s_frame.div_idx = s_index;
                return;
            }
        }
    }
    u32 p = phys(block);
    // Limits recording to blocks from 64 KB up to the end of the 2 MB RAM, which leaves out the
    // kernel area and the ROM.
    if (p >= 0x10000u && p <= 0x1FFFFFu && g_ls_dirty_observe == 0 && s_shadow_owner == kOwnNone) {
        s_frame.saved = *snapshot;
        s_frame.block = block;
        reset_trace();
        s_frame.prev_valid = 1;
        g_ls_mode = PSX_LS_RECORD;
    }
}

void ls_func_enter(u32 address, int flag) {
    (void)flag;
    if (s_func.last == 0 || s_func.found)
        return;
    if (g_ls_replay_active || g_ls_mode || s_func.active) {
        // A call made inside an active segment also counts here, since segments do not nest.
        s_func.skipped_conflict++;
        return;
    }
    if (psx_get_in_exception()) {
        s_func.skipped_irq++;
        return;
    }
    u32 frame = current_frame();
    if (frame < s_func.first || frame > s_func.last) {
        s_func.skipped_disabled++;
        return;
    }
    // Rounds down to 64 KB before the range test: 0x80012345 gives 0x10000 and is accepted,
    // 0x8000A000 gives 0 and is not.
    u32 blk = phys(address) & ~0xFFFFu;
    if (blk >= 0x10000u && blk <= 0x1F0000u) {
        s_func.entry = address;
        s_func.frame = frame;
        s_func.irq_taken = 0;
        s_func.active = 1;
        s_func.recording = 0;
    }
}

void ls_func_exit(u32 address, CPUState* cpu, int handled) {
    if (!s_func.active)
        return;
    bool was_recording = s_func.recording != 0;
    if (was_recording)
        g_ls_mode = PSX_LS_OFF;
    // Cleared before the tests below, so each early return still ends the segment.
    s_func.active = 0;
    s_func.recording = 0;
    if (phys(address) != phys(s_func.entry)) {
        // The exit belongs to another function than the one entered, for example a nested callee,
        // so the segment is given up.
        s_func.skipped_conflict++;
        return;
    }
    if (!was_recording || !handled || !cpu) {
        s_func.skipped_unhandled++;
        return;
    }
    if (s_func.irq_taken) {
        s_func.skipped_irq++;
        return;
    }
    if (s_overflow) {
        s_func.skipped_overflow++;
        return;
    }
    if (s_func.record_only) {
        s_func.segments_checked++;
        return;
    }
    u32 saved_store_pc = g_debug_last_store_pc, saved_func = g_debug_current_func_addr;
    s_replay_cpu = s_func.saved;
    bool unsupported = false;
    // The stop address is where the compiled call ended, and it counts only once the whole trace
    // has been consumed.
    u32 steps = replay_run(s_func.rec_entry, cpu->pc, 250000, false, true, &unsupported);
    g_debug_last_store_pc = saved_store_pc;
    g_debug_current_func_addr = saved_func;
    s_func.segments_checked++;
    s_func.trace_ops = (u32)s_count;
    s_func.replay_ops = (u32)s_index;
    s_func.steps = steps;

    i32 kind = 0, reg = -1;
    u32 dpc = s_mm_pc, addr = s_mm_addr, expected = s_mm_expected, actual = s_mm_actual;
    const CPUState* r = &s_replay_cpu;
    // Trace faults and early stops are tested before the registers: a replay that broke off would
    // differ there too and hide the real cause.
    if (s_mm_flag) {
        kind = s_mm_kind == PSX_LS_MISMATCH_READ_ADDR ? 6
             : s_mm_kind == PSX_LS_MISMATCH_WRITE_ADDR ? 7 : 5;
    } else if (s_replay_done) {
        kind = 8;
    } else if (steps >= 250000) {
        kind = 10;
    } else if (unsupported) {
        kind = 11;
    } else if (s_index < s_count) {
        kind = 9;
    } else if (phys(r->pc) != phys(cpu->pc)) {
        kind = 4;
        expected = r->pc;
        actual = cpu->pc;
    } else {
        for (int k = 0; k < 32; k++) {
            // Reports the lowest-numbered differing register; hi and lo are compared only when all
            // 32 match.
            if (r->gpr[k] != cpu->gpr[k]) {
                kind = 1;
                reg = k;
                expected = r->gpr[k];
                actual = cpu->gpr[k];
                break;
            }
        }
        if (!kind && r->hi != cpu->hi) {
            kind = 2;
            expected = r->hi;
            actual = cpu->hi;
        } else if (!kind && r->lo != cpu->lo) {
            kind = 3;
            expected = r->lo;
            actual = cpu->lo;
        }
    }
    if (kind && !s_func.found) {
        s_func.found = 1;
        s_func.kind = kind;
        s_func.div_frame = s_func.frame;
        s_func.div_entry = s_func.entry;
        s_func.pc = dpc;
        s_func.addr = addr;
        s_func.expected = expected;
        s_func.actual = actual;
        s_func.reg = reg;
        s_func.trace_count = copy_trace(s_func.trace);
        s_func.div_idx = s_index;
    }
}

}  // extern "C"

namespace {


// "trace": the recorded bus operations as "R4:ADDRESS=VALUE" texts; closes
// the object the caller opened.
void put_trace(psx::JsonWriter& w, const LsTraceEntry* t, i32 n) {
    w.key("trace").begin_array();
    for (i32 k = 0; k < n; k++) {
        // Stops while there is still room, so the array and object can be closed; a small buffer
        // gets a shorter trace.
        if (w.remaining() < 48)
            break;
        w.begin_string().part(t[k].kind ? 'W' : 'R').part_sint(t[k].size).part(":");
        w.part_hex(t[k].address, 8).part("=").part_hex(t[k].value, 8).end_string();
    }
    w.end_array().end_object();
}

const char* const kFrameKinds[10] = {"none", "reg", "hi", "lo", "write-val", "read-addr",
                                     "write-addr", "trace-exhausted", "compiled-extra-ops",
                                     "path-cap"};
// Indexed by s_func.kind, with a numbering unlike the frame table's: 4 is "pc" here but
// "write-val" there.
const char* const kFuncKinds[12] = {"none", "gpr", "hi", "lo", "pc", "write-val", "read-addr",
                                    "write-addr", "trace-exhausted", "trace-leftover",
                                    "path-cap", "unsupported"};

}  // namespace

extern "C" {

// A kind outside the table prints as "none". Registers are not compared per block, hence the fixed
// reg of -1.
size_t ls_get_diverge_json(char* buffer, size_t size) {
    psx::JsonWriter w(buffer, size);
    i32 k = s_frame.kind >= 0 && s_frame.kind < 10 ? s_frame.kind : 0;
    w.begin_object();
    w.key("found").sint(s_frame.found).key("kind").string(kFrameKinds[k]).key("frame").uint(s_frame.frame);
    w.key("block").hex(s_frame.div_block).key("pc").hex(s_frame.pc).key("addr").hex(s_frame.addr);
    w.key("interp_expected").hex(s_frame.interp_value).key("compiled_actual").hex(s_frame.compiled_value);
    w.key("reg").sint(-1).key("blocks_checked").uint(s_frame.blocks_checked);
    w.key("window").begin_array().uint(s_frame.first).uint(s_frame.last).end_array();
    w.key("div_idx").sint(s_frame.div_idx);
    put_trace(w, s_frame.trace, s_frame.trace_count);
    return w.length();
}

size_t ls_get_func_json(char* buffer, size_t size) {
    psx::JsonWriter w(buffer, size);
    i32 k = s_func.kind >= 0 && s_func.kind < 12 ? s_func.kind : 0;
    w.begin_object();
    w.key("found").sint(s_func.found).key("kind").string(kFuncKinds[k]).key("frame").uint(s_func.div_frame);
    w.key("entry").hex(s_func.div_entry).key("pc").hex(s_func.pc).key("addr").hex(s_func.addr);
    w.key("interp_expected").hex(s_func.expected).key("compiled_actual").hex(s_func.actual);
    w.key("reg").sint(s_func.reg).key("segments_checked").uint(s_func.segments_checked);
    w.key("skipped_irq").uint(s_func.skipped_irq).key("skipped_overflow").uint(s_func.skipped_overflow);
    w.key("skipped_unhandled").uint(s_func.skipped_unhandled);
    w.key("skipped_conflict").uint(s_func.skipped_conflict);
    w.key("skipped_disabled").uint(s_func.skipped_disabled);
    w.key("window").begin_array().uint(s_func.first).uint(s_func.last).end_array();
    w.key("trace_ops").uint(s_func.trace_ops).key("replay_ops").uint(s_func.replay_ops).key("steps").uint(s_func.steps);
    w.key("div_idx").sint(s_func.div_idx);
    put_trace(w, s_func.trace, s_func.trace_count);
    return w.length();
}

}  // extern "C"
