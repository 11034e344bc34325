// The parity trace follows one guest thread: at each dispatch and thread
// yield it records where the thread is, the saved state of a watched thread
// control block and up to six watched guest words with their last writers.
// A trigger address freezes it. Off until armed; its rings are allocated
// when it is first configured or armed.
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_reset_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "diag/diag_watch_cpp.h"
#include "runtime/core/diag_ring_cpp.h"

namespace {

constexpr u32 kCurrentThreadPtr = 0x108;  // BIOS word pointing at the current-thread slot
constexpr u32 kDefaultEpcOffset = 136;
// Drops the top three address bits, so 0x80010000, 0xA0010000 and 0x00010000 compare as the same
// word.
constexpr u32 kRamMask = 0x1FFFFFFF;
// Must stay the index of "trigger" in parity_kind_str.
constexpr u32 kKindTrigger = 6;

// The last store to a watched word.
struct Writer {
    u32 pc;
    u64 cycle;
    u32 frame;
    u32 tcb;
};

// Zero switches a setting off: watched_tcb 0 records every thread, trigger 0 never freezes, and a
// watch address of 0 is skipped. last_tcb is the thread seen by the latest parity_trace_record,
// which later writes are credited to.
struct State {
    int armed;
    u8 frozen;
    u32 watched_tcb;
    u32 trigger;
    u32 epc_offset = kDefaultEpcOffset;
    u32 state_offset;
    int watch_count;
    u32 watch[PARITY_TRACE_WATCHES];
    Writer writer[PARITY_TRACE_WATCHES];
    u32 last_tcb;
};

using ParityRing = psx::DiagRing<ParityTraceEvent, PARITY_TRACE_RING>;

State s;
ParityRing s_events;
ParityRing s_reads;

bool ensure_rings() { return s_events.reserve() && s_reads.reserve(); }

void fill_writers(ParityTraceEvent& e) {
    for (int i = 0; i < PARITY_TRACE_WATCHES; ++i) {
        e.writer_pc[i] = s.writer[i].pc;
        e.writer_cycle[i] = s.writer[i].cycle;
        e.writer_frame[i] = s.writer[i].frame;
        e.writer_tcb[i] = s.writer[i].tcb;
    }
}

}  // namespace

extern "C" {

// Leaves the armed and frozen flags and the recorded events alone. The writers are cleared because
// they belong to the previous watch list. A null list counts as empty, and the count is held
// between 0 and PARITY_TRACE_WATCHES.
void parity_trace_config(u32 watched_tcb, u32 trigger, u32 epc_offset, u32 state_offset,
                         const u32* watch, int count) {
    s.watched_tcb = watched_tcb;
    s.trigger = trigger;
    s.epc_offset = epc_offset;
    s.state_offset = state_offset;
    if (count < 0) count = 0;
    if (count > PARITY_TRACE_WATCHES) count = PARITY_TRACE_WATCHES;
    if (!watch) count = 0;
    s.watch_count = count;
    std::memset(s.writer, 0, sizeof s.writer);
    for (int i = 0; i < PARITY_TRACE_WATCHES; ++i) s.watch[i] = i < count ? watch[i] : 0;
    s_reads.restart();
}

void parity_trace_arm(int flag) {
    // Arming succeeds only when both rings could be reserved; the recorders rely on this and test
    // just the flag.
    s.armed = (flag != 0 && ensure_rings()) ? 1 : 0;
    diag_watch_refresh();
}
int parity_trace_is_armed(void) { return s.armed; }
int parity_trace_is_frozen(void) { return s.frozen; }
u64 parity_trace_total(void) { return s_events.total(); }
u64 parity_trace_reads_total(void) { return s_reads.total(); }

// Empties the trace and lifts the freeze but keeps the configuration and the armed flag, so an
// armed trace goes on recording.
void parity_trace_reset(void) {
    s_events.clear();
    s_reads.clear();
    s.frozen = 0;
    std::memset(s.writer, 0, sizeof s.writer);
    s.last_tcb = 0;
}

void parity_trace_record(u32 kind, u32 pc, u32 ra, u32 sp, u32 target,
                         ParityReadWordFn read_word, void* ctx) {
    if (!read_word || !s.armed || s.frozen) return;
    // Two steps lead to the thread: the word at 0x108 gives the address of the slot, and the word
    // there is the thread control block. A null slot gives thread 0.
    u32 slot_ptr = read_word(ctx, kCurrentThreadPtr);
    u32 tcb = slot_ptr ? read_word(ctx, slot_ptr) : 0;
    // Set before the filter, so that writes made while an unwatched thread runs are credited to
    // that thread.
    s.last_tcb = tcb;
    if (s.watched_tcb != 0 && s.watched_tcb != tcb) return;

    auto [slot, seq] = s_events.record();  // armed: the entries exist
    ParityTraceEvent& e = *slot;
    e.seq = seq;
    e.frame = (u32)psx_diag::frame_now();
    e.cycle = psx_diag::cycle_now();
    e.kind = kind;
    e.tcb = tcb;
    e.pc = pc;
    e.ra = ra;
    e.sp = sp;
    e.target = target;
    if (s.watched_tcb != 0) {
        e.watched_epc = read_word(ctx, s.watched_tcb + s.epc_offset);
        e.watched_state = read_word(ctx, s.watched_tcb + s.state_offset);
    } else {
        // The slot may hold an older event, so fields that do not apply are zeroed.
        e.watched_epc = 0;
        e.watched_state = 0;
    }
    for (int i = 0; i < PARITY_TRACE_WATCHES; ++i) {
        e.value[i] = (i < s.watch_count && s.watch[i] != 0) ? read_word(ctx, s.watch[i]) : 0;
    }
    fill_writers(e);
    // The freeze comes after the event is filled, which makes the triggering event the last one in
    // the ring. The target is compared unmasked, and only events that passed the thread filter get
    // here.
    if (s.trigger != 0 && target == s.trigger) {
        e.kind = kKindTrigger;
        s.frozen = 1;
    }
}

void parity_trace_note_write(u32 address, u32 size, u32 writer_pc) {
    if (!s.armed || s.frozen) return;
    if (size == 0) size = 1;
    u32 lo = address & kRamMask;
    u32 hi = lo + size;  // exclusive
    for (int i = 0; i < s.watch_count; ++i) {
        if (s.watch[i] == 0) continue;
        u32 w = s.watch[i] & kRamMask;
        // The store and the four-byte word must overlap. For a watch at 0x10000, a one-byte store
        // at 0x10003 counts (0x10003 < 0x10004 and 0x10000 < 0x10004), but one at 0x10004 does
        // not. A wide store can update several watches.
        if (lo < w + 4 && w < hi) {
            s.writer[i].pc = writer_pc;
            s.writer[i].cycle = psx_diag::cycle_now();
            s.writer[i].frame = (u32)psx_diag::frame_now();
            s.writer[i].tcb = s.last_tcb;
        }
    }
}

// Treats the read as four bytes wide and records one event, for the first watch that overlaps. The
// event reuses fields: watched_epc holds the unmasked address and target the value read. Only
// index i of the arrays is filled, with the value and its last writer.
void parity_trace_note_read(u32 address, u32 value, u32 reader_pc) {
    if (!s.armed || s.frozen) return;
    u32 lo = address & kRamMask;
    for (int i = 0; i < s.watch_count; ++i) {
        if (s.watch[i] == 0) continue;
        u32 w = s.watch[i] & kRamMask;
        if (!(lo < w + 4 && w < lo + 4)) continue;
        auto [slot, seq] = s_reads.record();  // armed: the entries exist
        if (!slot) return;
        ParityTraceEvent& e = *slot;
        std::memset(&e, 0, sizeof e);
        e.seq = seq;
        e.frame = (u32)psx_diag::frame_now();
        e.cycle = psx_diag::cycle_now();
        e.pc = reader_pc;
        e.watched_epc = address;
        e.target = value;
        e.value[i] = value;
        e.writer_pc[i] = s.writer[i].pc;
        e.writer_cycle[i] = s.writer[i].cycle;
        e.writer_frame[i] = s.writer[i].frame;
        e.writer_tcb[i] = s.writer[i].tcb;
        return;
    }
}

u32 parity_trace_get(ParityTraceEvent* out, u32 n) { return s_events.copy_newest(out, n); }

u32 parity_trace_reads_get(ParityTraceEvent* out, u32 n) { return s_reads.copy_newest(out, n); }

const char* parity_kind_str(u32 kind) {
    static const char* const kNames[] = {"dispatch", "changethread", "rfe",    "yield",
                                         "save",     "restore",      "trigger"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

}  // extern "C"

// Unlike parity_trace_reset, this also drops the configuration and disarms, which has to come
// before the rings are released because the recorders trust the flag.
void psx_diag::reset_parity_trace() {
    s = State{};
    s_events.release();
    s_reads.release();
    diag_watch_refresh();
}
