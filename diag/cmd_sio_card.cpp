// SIO and memory-card diagnostic commands: the port's byte trace and
// interrupt history, the acknowledge audit, the byte pacing, card
// transactions, the card read summary and data writes, the interrupt-mask
// write trace and the card hand-off log. The traces this build does not
// keep (chain, per-PC, control register, card trace) answer empty.
#include <cstdlib>
#include <cstring>

#include "diag/debug_commands_cpp.h"
#include "diag/debug_helpers.h"
#include "diag/telemetry.h"
#include "runtime/core/memory.h"
#include "runtime/input/sio.h"
#include "runtime/input/sio_diag.h"

namespace psx_diag {
namespace {

// Reports what the serial port and memory-card code has recorded, reading its rings in place
// through getters that hand out a pointer and a write position. A dump takes the smaller of the
// requested count and the recorded number, steps back that far from the write position and walks
// forward, so entries come out oldest first. The window commands instead pick records around the
// sequence number of one byte. Filters run after that choice, so a filtered dump can list fewer
// entries than it looked at.
constexpr int kTraceDefault = 64;
constexpr int kTraceMax = (int)SIO_BYTE_TRACE_ENTRIES;
constexpr int kWindowBefore = 8;
constexpr int kWindowAfter = 16;
constexpr int kCardTraceDefault = 200;
constexpr int kCardTraceMax = 65536;
constexpr int kTxnDefault = 16;
constexpr int kTxnMax = (int)SIO_CARD_TXN_ENTRIES;
constexpr int kDataWritesDefault = 256;
constexpr int kDataWritesMax = (int)CARD_DATA_WRITES_RING;
constexpr int kImaskDefault = 64;
constexpr int kHandoffDefault = 64;
// Masking replaces the modulo for the byte and interrupt rings, which works only while their sizes
// are powers of two. The transaction, data write, mask and hand-off rings use % and do not need
// that.
constexpr u32 kBytesMask = SIO_BYTE_TRACE_ENTRIES - 1;
constexpr u32 kIrqMask = SIO_IRQ_RING_ENTRIES - 1;

// Writes the counters and last register values of one device class. cmd_sio_arm_audit calls it for
// card, pad and none, so the three objects share one layout.
void audit_block(psx::JsonWriter& w, const char* key, const SioArmAuditBlock& b) {
    w.key(key).begin_object();
    w.key("tx_total").uint(b.transfers).key("armed").uint(b.ack_armed).key("no_ack").uint(b.no_ack);
    w.key("no_ackirqen").uint(b.ack_without_irq_enable).key("ctrl_last").hex(b.control, 4);
    w.key("stat_pre_last").hex(b.status_before, 4).key("stat_post_last").hex(b.status_after, 4);
    w.end_object();
}

// Writes one byte exchange, with the card and device states as pairs from before and after it.
// cmd_sio_trace and cmd_sio_trace_window share it, so their entries look alike.
void byte_record(psx::JsonWriter& w, const SioByteTraceRecord& e) {
    w.begin_object().key("seq").uint(e.seq).key("tx").hex(e.sent, 2).key("rx").hex(e.answer, 2);
    w.key("mc_pre").sint(e.card_state_before).key("mc_post").sint(e.card_state_after);
    w.key("dev_pre").sint(e.device_before).key("dev_post").sint(e.device_after).key("ctrl").hex(e.control, 4);
    w.key("func").hex(e.guest_function).key("abort").sint(e.abort_flag).key("irq_cd").sint(e.irq_countdown);
    w.key("in_exc").sint(e.in_exception).key("ctr").sint(e.ram_7514).key("sr").hex(e.guest_sr);
    w.key("slot0").sint(e.context0_state).key("slot1").sint(e.context1_state).end_object();
}

const char* irq_source(u8 s) { return s == 1 ? "card" : s == 2 ? "pad" : "unknown"; }

// Writes one interrupt record. Its byte_seq names the byte it belongs to and is the value
// cmd_sio_irq_window selects by.
void irq_record(psx::JsonWriter& w, const SioIrqRecord& e) {
    w.begin_object().key("seq").uint(e.seq).key("src").string(irq_source(e.source)).key("slot").uint(e.slot);
    w.key("delay").uint(e.delay).key("byte_seq").uint(e.byte_seq).key("mc_state").uint(e.card_state);
    w.key("active_device").uint(e.active_device).key("ctrl").hex(e.control, 4).key("func").hex(e.guest_function);
    w.key("counter_7514").uint(e.ram_7514).key("i_stat_before").hex(e.istat_before);
    w.key("i_stat_after").hex(e.istat_after).end_object();
}

const char* handoff_kind(u8 k) {
    // The position in the table is the kind number, so a new name belongs at the end, in step with
    // the code that records the kinds. Kind 4 gives tx and kind 10 gives b7_hold, while 11 and
    // above fall back to the question mark.
    static const char* const kNames[] = {"?",         "probe_abort", "b7_set", "b7_clear", "tx",    "card_ack",
                                         "unstick",   "select_flush_ack", "ack_deferred_istat7", "nest_irq_pulse",
                                         "b7_hold"};
    return k < sizeof kNames / sizeof kNames[0] ? kNames[k] : "?";
}

// "before" and "after" below 1 count as 0.
u32 window_arg(const char* line, const char* name, int def) {
    const int v = json_get_int(line, name, def);
    // The clamp has to come before the cast, since -1 cast directly would become 4294967295 and
    // widen the window to everything.
    return v < 1 ? 0u : (u32)v;
}

// Sends the reply of a trace that holds nothing, keeping the members a client expects. A null
// seq_key leaves out the sequence member, and with_emitted adds the closing count that the window
// commands send.
void empty_trace(int id, bool with_emitted, const char* seq_key, int seq) {
    Reply r(id);
    r.w().key("total").uint(0).key("available").uint(0);
    if (seq_key) r.w().key(seq_key).sint(seq);
    r.w().key("entries").begin_array().end_array();
    if (with_emitted) r.w().key("emitted").uint(0);
    r.send();
}

}  // namespace

void cmd_sio_arm_audit(int id, const char*) {
    SioArmAudit a;
    // Clearing the struct first makes a field that the getter does not fill read as 0.
    std::memset(&a, 0, sizeof a);
    sio_get_card_arm_audit(&a);
    Reply r(id);
    // The cast to a signed type lets a countdown below zero show as a negative number.
    r.w().key("countdown_after_last_card").sint((i32)sio_get_card_arm_countdown_after());
    r.w().key("by_device").begin_object();
    audit_block(r.w(), "card", a.card);
    audit_block(r.w(), "pad", a.pad);
    audit_block(r.w(), "none", a.none);
    r.w().end_object();
    r.send();
}

void cmd_sio_burst_stats(int id, const char*) {
    // The getter fills the array by position: the first eight values match kKeys in order, and
    // v[8] is the reason the last burst ended. The order here and in the getter must change
    // together, as the compiler cannot notice a swap.
    u64 v[10];
    sio_get_burst_stats(v);
    static const char* const kKeys[8] = {"calls",       "iters_total",      "iter_max",       "break_idle",
                                         "break_mode_clear", "break_capped", "fires_in_burst", "last_iters"};
    Reply r(id);
    for (int i = 0; i < 8; ++i) r.w().key(kKeys[i]).uint(v[i]);
    const u64 reason = v[8];
    // A reason outside 1 to 3 is shown as n/a.
    r.w().key("last_break_reason").string(reason == 1 ? "idle" : reason == 2 ? "mode_clear" : reason == 3 ? "capped" : "n/a");
    r.send();
}

void cmd_pace_state(int id, const char*) {
    // As with the burst counters, a value's meaning is its position in the array. v[0] selects the
    // model name and v[7] the bus owner, while timing_active comes from a global and not from the
    // array.
    u64 v[16];
    sio_get_pace_state(v);
    const char* owner = v[7] == 0 ? "none" : v[7] == 1 ? "card" : v[7] == 2 ? "pad" : "unknown";
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("sio_model").string(v[0] ? "cycle_paced" : "access_legacy").key("sio_quantum_cycles").uint(v[1]);
    w.key("timing_active").sint(g_sio_timing_active).key("shift_active").uint(v[2]).key("shift_remaining").uint(v[3]);
    w.key("tx_buffered").uint(v[4]).key("ack_active").uint(v[5]).key("ack_remaining").uint(v[6]);
    w.key("bus_owner").string(owner).key("bus_byte_index").uint(v[8]).key("tx_writes_buffered").uint(v[9]);
    w.key("tx_writes_dropped_busy").uint(v[10]).key("tx_writes_dropped_cross_device").uint(v[11]);
    w.key("tx_buffer_promoted").uint(v[12]).key("tx_buffer_promoted_during_card").uint(v[13]);
    w.key("pad_byte_processed_in_card_data").uint(v[14]).key("cross_device_pad_during_card").uint(v[15]);
    r.send();
}

void cmd_chain_trace(int id, const char* line) {
    json_get_int(line, "count", 0);
    empty_trace(id, false, nullptr, 0);
}

// Dumps the newest byte records, at most count of them. Without a ring the count drops to 0 and
// the list is empty.
void cmd_sio_trace(int id, const char* line) {
    const int count = arg_count(line, "count", kTraceDefault, kTraceMax);
    void* ring_v = nullptr;
    i32 index = 0;
    const u32 total = sio_get_trace(&ring_v, &index);
    const SioByteTraceRecord* ring = static_cast<const SioByteTraceRecord*>(ring_v);
    const u32 n = ring ? ((u32)count < total ? (u32)count : total) : 0;
    Reply r(id);
    r.w().key("total").uint(total).key("count").sint((i32)n).key("entries").begin_array();
    // index is the slot that will be written next, so the newest record sits just before it. The
    // subtraction may wrap below zero, which the mask repairs: in a ring of 8 with index 2 and n
    // 5, the slots read are 5, 6, 7, 0 and 1.
    for (u32 i = 0; i < n; ++i) byte_record(r.w(), ring[((u32)index - n + i) & kBytesMask]);
    r.w().end_array();
    r.send();
}

// Shows the byte records around one sequence number. With seq 100 and the default margins it
// covers 92 to 116, or 92 to 109 if 110 bytes have been recorded so far.
void cmd_sio_trace_window(int id, const char* line) {
    const int seq = json_get_int(line, "seq", -1);
    const u32 before = window_arg(line, "before", kWindowBefore);
    const u32 after = window_arg(line, "after", kWindowAfter);
    if (seq < 0) return send_error(id, "missing seq");
    void* ring_v = nullptr;
    const u32 total = sio_get_trace(&ring_v, nullptr);
    const SioByteTraceRecord* ring = static_cast<const SioByteTraceRecord*>(ring_v);
    // Once the ring has filled, each new byte overwrites the oldest one, so just the last
    // SIO_BYTE_TRACE_ENTRIES sequence numbers can still be found.
    const u32 oldest = total >= SIO_BYTE_TRACE_ENTRIES ? total - SIO_BYTE_TRACE_ENTRIES : 0;
    const u32 s = (u32)seq;
    // The comparison keeps the unsigned difference from wrapping when the window reaches back past
    // byte 0.
    u32 lo = before > s ? 0 : s - before;
    if (lo < oldest) lo = oldest;
    const u64 hi_want = (u64)s + after;
    Reply r(id);
    r.w().key("total").uint(total).key("oldest").uint(oldest).key("seq").sint(seq).key("entries").begin_array();
    int emitted = 0;
    // The test for a total above 0 matters because total - 1 would otherwise wrap to a huge upper
    // end.
    if (ring && total > 0) {
        const u64 hi = hi_want < (u64)total - 1 ? hi_want : (u64)total - 1;
        for (u64 q = lo; q <= hi; ++q) {
            const SioByteTraceRecord& e = ring[q & kBytesMask];
            // A slot is trusted only if its record carries the wanted number; otherwise it holds a
            // different byte and is skipped.
            if (e.seq != (u32)q) continue;
            byte_record(r.w(), e);
            ++emitted;
        }
    }
    r.w().end_array().key("emitted").sint(emitted);
    r.send();
}

void cmd_sio_pc_trace(int id, const char* line) {
    json_get_int(line, "count", 0);
    empty_trace(id, false, nullptr, 0);
}

// The sequence number is still required and repeated in the reply, although the list is empty.
void cmd_sio_pc_window(int id, const char* line) {
    const int seq = json_get_int(line, "byte_seq", -1);
    if (seq < 0) return send_error(id, "missing byte_seq");
    empty_trace(id, true, "byte_seq", seq);
}

// The control register trace answers just like the per-PC trace, down to the error for an absent
// byte_seq.
void cmd_sio_ctrl_reg_trace(int id, const char* line) { cmd_sio_pc_trace(id, line); }
void cmd_sio_ctrl_reg_window(int id, const char* line) { cmd_sio_pc_window(id, line); }
// There is nothing to clear, so the command just confirms.
void cmd_sio_ctrl_reg_clear(int id, const char*) { send_ok(id); }

void cmd_card_trace_dump(int id, const char* line) {
    int count = json_get_int(line, "count", kCardTraceDefault);
    if (count > kCardTraceMax) count = kCardTraceMax;
    char text[32];
    // Only the presence of an address bound matters. The text itself is not used, so both lookups
    // can share one buffer.
    const bool filtered = arg_text(line, "addr_lo", text, sizeof text) || arg_text(line, "addr_hi", text, sizeof text);
    Reply r(id);
    r.w().key("total").uint(0).key("count").sint(count).key("filtered").sint(filtered ? 1 : 0);
    r.w().key("entries").begin_array().end_array();
    r.send();
}

// Dumps closed card transactions, followed by the one still in progress. The reply is sent in
// pieces, so after the header there must be no early return, or the JSON would stay unclosed.
void cmd_card_txn_dump(int id, const char* line) {
    const int count = arg_count(line, "count", kTxnDefault, kTxnMax);
    const int slot = json_get_int(line, "slot", -1);
    void* ring_v = nullptr;
    i32 index = 0, open = 0;
    const u32 closed = sio_get_card_txns(&ring_v, &index, &open);
    const SioCardTxnRecord* ring = static_cast<const SioCardTxnRecord*>(ring_v);
    const SioCardTxnRecord* live = sio_get_card_txn_live();
    const u32 n = ring ? ((u32)count < closed ? (u32)count : closed) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,"
                          "\"entries\":[",
                          id, closed, open ? "true" : "false", slot, (int)n);
    int emitted = 0;
    for (u32 i = 0; i < n; ++i) {
        // Adding the ring size before the modulo brings a position below zero back into range. In
        // a ring of 16 with index 2 and n 5, the first slot is 2 - 5 + 16 = 13.
        const SioCardTxnRecord& t = ring[((u32)index - n + i + SIO_CARD_TXN_ENTRIES) % SIO_CARD_TXN_ENTRIES];
        if (slot >= 0 && t.slot != (u32)slot) continue;
        // The counter is tested before it grows, so the first entry gets no comma in front and
        // later ones do, whichever entries the slot filter removed.
        if (emitted++) debug_server_send_fmt(",");
        emit_card_txn_json(&t, 0);
    }
    // The open transaction passes the same slot filter but is not part of count, so emitted can be
    // one higher than count. The 1 passed below sets it apart from the closed ones.
    if (live && (slot < 0 || live->slot == (u32)slot)) {
        if (emitted++) debug_server_send_fmt(",");
        emit_card_txn_json(live, 1);
    }
    debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

void cmd_card_read_summary(int id, const char*) {
    const CardReadSummaryEntry* e = nullptr;
    const u32 n = card_read_summary_get(&e);
    Reply r(id);
    r.w().key("count").uint(n).key("cap").uint(CARD_READ_SUMMARY_MAX).key("entries").begin_array();
    for (u32 i = 0; i < n; ++i) {
        // Room for 16 bytes at two hex digits each, plus the terminator.
        char peek[33];
        // The size of 3 covers two digits and a terminator, which the next byte overwrites. Bytes
        // 4D and 43 at the start give a text that begins with 4D43.
        for (int b = 0; b < 16; ++b) std::snprintf(peek + 2 * b, 3, "%02X", e[i].data[b]);
        r.w().begin_object().key("seq").uint(e[i].seq).key("cyc").uint(e[i].cycle).key("slot").uint(e[i].slot);
        r.w().key("cmd").hex(e[i].cmd, 2).key("sector").uint(e[i].sector).key("checksum").hex(e[i].checksum, 2);
        r.w().key("data_idx").uint(e[i].data_index).key("current_func").hex(e[i].func);
        r.w().key("last_store_pc").hex(e[i].store_pc).key("dest_ram").hex(e[i].dest).key("data_peek").string(peek);
        r.w().end_object();
    }
    r.w().end_array();
    r.send();
}

void cmd_card_read_summary_reset(int id, const char*) {
    card_read_summary_reset();
    send_ok(id);
}

// Dumps the newest recorded writes of card data. total_seq counts the writes recorded so far,
// avail those the ring can still show, and count the part of them that was asked for.
void cmd_card_data_writes(int id, const char* line) {
    const int count = arg_count(line, "count", kDataWritesDefault, kDataWritesMax);
    const CardDataWriteEntry* ring = nullptr;
    u64 total = 0;
    u32 head = 0;
    const u32 avail = card_data_writes_get(&ring, &total, &head);
    const u32 n = (u32)count < avail ? (u32)count : avail;
    Reply r(id);
    r.w().key("total_seq").uint(total).key("avail").uint(avail).key("count").sint((i32)n).key("entries").begin_array();
    for (u32 i = 0; ring && i < n; ++i) {
        // head is the next slot to be written. With head at 0 and n at 3, the last three slots of
        // the ring are read, ending with the newest.
        const CardDataWriteEntry& e = ring[(head - n + i + CARD_DATA_WRITES_RING) % CARD_DATA_WRITES_RING];
        r.w().begin_object().key("seq").uint(e.seq).key("cyc").uint(e.cycle).key("addr").hex(e.ram_offset);
        r.w().key("value").hex(e.value).key("width").uint(e.width).key("mc_state").uint(e.card_state);
        r.w().key("mc_idx").uint(e.data_index).key("slot").uint(e.slot).key("store_pc").hex(e.store_pc);
        r.w().key("func").hex(e.func).end_object();
    }
    r.w().end_array();
    r.send();
}

void cmd_card_data_writes_reset(int id, const char*) {
    card_data_writes_reset();
    send_ok(id);
}

// Dumps the newest interrupt records. shown is the number looked at and emitted the number that
// passed the src filter, so src 1 with count 64 lists the card interrupts among the last 64 and
// does not search further back.
void cmd_sio_irq_dump(int id, const char* line) {
    const int count = arg_count(line, "count", kTraceDefault, kTraceMax);
    const int src = json_get_int(line, "src", -1);
    void* ring_v = nullptr;
    i32 index = 0;
    const u32 total = sio_get_irq_ring(&ring_v, &index);
    const SioIrqRecord* ring = static_cast<const SioIrqRecord*>(ring_v);
    const u32 n = ring ? ((u32)count < total ? (u32)count : total) : 0;
    Reply r(id);
    r.w().key("total").uint(total).key("shown").sint((i32)n).key("src_filter").sint(src).key("entries").begin_array();
    int emitted = 0;
    for (u32 i = 0; i < n; ++i) {
        const SioIrqRecord& e = ring[((u32)index - n + i) & kIrqMask];
        if (src >= 0 && e.source != (u32)src) continue;
        irq_record(r.w(), e);
        ++emitted;
    }
    r.w().end_array().key("emitted").sint(emitted);
    r.send();
}

// Finds the interrupts that belong to bytes around byte_seq. Interrupt records are not numbered by
// byte, so the command scans everything the ring still holds instead of computing a slot.
void cmd_sio_irq_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    const u32 before = window_arg(line, "before", kWindowBefore);
    const u32 after = window_arg(line, "after", kWindowAfter);
    const int src = json_get_int(line, "src", -1);
    if (byte_seq < 0) return send_error(id, "missing byte_seq");
    void* ring_v = nullptr;
    i32 index = 0;
    const u32 total = sio_get_irq_ring(&ring_v, &index);
    const SioIrqRecord* ring = static_cast<const SioIrqRecord*>(ring_v);
    const u32 available = ring ? (total < SIO_IRQ_RING_ENTRIES ? total : SIO_IRQ_RING_ENTRIES) : 0;
    const u32 b = (u32)byte_seq;
    Reply r(id);
    r.w().key("total").uint(total).key("available").uint(available).key("byte_seq").sint(byte_seq);
    r.w().key("src_filter").sint(src).key("entries").begin_array();
    int emitted = 0;
    for (u32 i = 0; i < available; ++i) {
        const SioIrqRecord& e = ring[((u32)index - available + i) & kIrqMask];
        // Both ends are included: byte_seq 100 with the defaults keeps 92 to 116. When before
        // reaches past byte 0 there is no lower limit, so byte_seq 5 keeps 0 to 21. The sum cannot
        // wrap, as each part comes from a non-negative int.
        if (e.byte_seq > b + after || (b > before && e.byte_seq < b - before)) continue;
        if (src >= 0 && e.source != (u32)src) continue;
        irq_record(r.w(), e);
        ++emitted;
    }
    r.w().end_array().key("emitted").sint(emitted);
    r.send();
}

// Dumps the newest writes to the interrupt mask, with totals of how often bit 7 was set and
// cleared. On the PlayStation that bit is the controller and memory card interrupt.
void cmd_imask_trace(int id, const char* line) {
    const int count = json_get_int(line, "count", kImaskDefault);
    const bool only_b7c = json_get_int(line, "only_b7c", 0) != 0;
    u32 index = 0, total = 0;
    const ImaskTraceEntry* ring = memory_get_imask_trace(&index, &total);
    int n = count < (int)total ? count : (int)total;
    // At least one entry is visited, even with a total of 0 or a count below 1.
    if (n < 1) n = 1;
    if (n > (int)PSX_IMASK_TRACE_SIZE) n = (int)PSX_IMASK_TRACE_SIZE;
    Reply r(id);
    r.w().key("bit7_sets").sint((i32)memory_get_imask_bit7_set_count());
    r.w().key("bit7_clears").sint((i32)memory_get_imask_bit7_clear_count());
    r.w().key("total").sint((i32)total).key("count").sint(n).key("entries").begin_array();
    // Stands in for an entry when the getter returns no ring, so the loop needs no separate path.
    static const ImaskTraceEntry kZero = {};
    for (int i = 0; i < n; ++i) {
        const ImaskTraceEntry& e = ring ? ring[(index - (u32)n + (u32)i + PSX_IMASK_TRACE_SIZE) % PSX_IMASK_TRACE_SIZE] : kZero;
        // The filter does not lower count, which stays the number of entries looked at.
        if (only_b7c && !e.bit7_clear) continue;
        r.w().begin_object().key("old").hex(e.old_mask, 3).key("new").hex(e.new_mask, 3).key("func").hex(e.func);
        r.w().key("pc").hex(e.pc).key("w").sint(e.width).key("b7s").sint(e.bit7_set).key("b7c").sint(e.bit7_clear);
        r.w().key("exc").sint(e.in_exception).end_object();
    }
    r.w().end_array();
    r.send();
}

void cmd_card_handoff(int id, const char* line) {
    const int count = json_get_int(line, "count", kHandoffDefault);
    i32 index = 0, total = 0;
    const SioHandoffRecord* log = sio_get_card_handoff(&index, &total);
    // The log's capacity is known only at run time, so it limits n here and serves as the modulus
    // below.
    const u32 cap = sio_card_handoff_cap();
    int n = count < total ? count : total;
    if (n > (int)cap) n = (int)cap;
    // With no log or a negative count the loop does not run, so neither the pointer nor the modulo
    // by cap is touched.
    if (n < 0 || !log) n = 0;
    Reply r(id);
    r.w().key("armed").sint(sio_card_handoff_armed()).key("total").sint(total).key("count").sint(n);
    r.w().key("entries").begin_array();
    for (int i = 0; i < n; ++i) {
        // Since n is at most cap, adding cap first keeps the position from falling below zero.
        // With cap 32, index 1 and n 4, the slots are 29, 30, 31 and 0.
        const SioHandoffRecord& e = log[(cap + (u32)index - (u32)n + (u32)i) % cap];
        r.w().begin_object().key("kind").string(handoff_kind(e.kind)).key("byte").hex(e.value, 2);
        r.w().key("imask").hex(e.imask, 3).key("pc").hex(e.store_pc).key("func").hex(e.guest_function);
        r.w().key("a6c10").hex(e.w1).key("b4e30").hex(e.w2).key("b4e38").hex(e.w3).key("cyc").uint(e.cycle);
        r.w().end_object();
    }
    r.w().end_array();
    r.send();
}

}  // namespace psx_diag
