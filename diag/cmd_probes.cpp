// Device probe, trace and load-timing commands: the PC probe table, the I/O
// register traces (not kept in this build: their dumps are empty), the
// movie decoder and FMV state, the device event ring, CD-ROM reads and load
// acceleration. The presenter's load figures (turbo loads, the audio sink,
// load transitions) are its own commands, installed by the presenter.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "diag/debug_commands_cpp.h"
#include "diag/debug_commands_exec_cpp.h"
#include "diag/diag_reset_cpp.h"
#include "diag/diag_files_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "diag/frame_recorder.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/dma.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/input/sio.h"
#include "runtime/mdec/mdec.h"

namespace psx_diag {
namespace {

// Serves the PC probe table, the register-trace commands, the movie decoder's state and events,
// the device event ring and the CD-ROM's read log, bursts and timing. Most data belongs to those
// modules and is copied and printed on request. Kept here are only the list of read-trace ranges
// and the freeze frame: cmd_rtrace_arm and cmd_capture_freeze change them, the range, stats and
// freeze replies show them, and reset_probe_commands puts their starting values back.
constexpr int kProbeSampleDefault = 32;
constexpr int kProbeSampleMax = 64;
constexpr int kTraceDumpDefault = 65536;
constexpr int kMmioTraceMax = 262144;
constexpr int kGp1DumpDefault = 4096;
constexpr int kGp1TraceMax = 524288;
constexpr int kReadRangesMax = 8;
// Clears the top three address bits, so the same location named through different segments is
// stored alike: 0x9F801800 and 0xBF801800 both become 0x1F801800.
constexpr u32 kPhysMask = 0x1FFFFFFFu;
constexpr u32 kMdecTraceDefault = 256;
constexpr int kMdecTraceMax = 4096;
// How far back the decoder's events are taken to reach. kMdecTraceMax has the same value but
// limits the size of one reply.
constexpr u32 kMdecKept = 4096;
constexpr int kEventTailDefault = 64;
constexpr int kEventTailMax = 4000;
constexpr int kCdReadTailDefault = 256;
constexpr int kCdReadMaxEntries = 65536;
// Limits how many log entries are looked at; "max_entries" separately limits how many of them are
// listed.
constexpr u32 kCdReadLimit = 65536;
constexpr int kBurstsDefault = 32;
constexpr int kBurstsMax = 128;
constexpr size_t kTimingBuf = 2048;
constexpr char kEventRingDefault[] = "event_ring.json";

// The read-trace ranges: the two defaults a server start installs.
struct ReadRange {
    u32 lo, hi;
};
// Already in the masked form that cmd_rtrace_arm stores, so default and added ranges can be
// compared directly.
constexpr ReadRange kStartReadRanges[] = {{0x1F801800, 0x1F801804}, {0x1F801070, 0x1F801078}};
// Must equal the number of entries above, because reset_probe_commands copies the whole table and
// then sets this as the count.
constexpr int kStartReadRangeCount = 2;
ReadRange s_read_ranges[kReadRangesMax] = {kStartReadRanges[0], kStartReadRanges[1]};
int s_read_range_count = kStartReadRangeCount;
// 0 means that no freeze frame is set, so frame 0 itself cannot be chosen as one.
u32 s_freeze_frame = 0;

// The position in the table is the decoder's event number: 1 is "reset" and 11 is
// "read_underflow". Number 0 and anything from 12 up read "unknown".
const char* mdec_event_kind(u32 k) {
    static const char* const kNames[] = {"unknown",       "reset",        "ctrl_write",  "cmd_begin",
                                         "cmd_done",      "decode_done",  "dma_in_start", "dma_in_end",
                                         "dma_out_start", "dma_out_end",  "output_drained", "read_underflow"};
    return k < sizeof kNames / sizeof kNames[0] ? kNames[k] : "unknown";
}

// The dumps of the I/O-register traces, which hold nothing in this build.
// Their stores belong to the server's start: before it, the dump says so.
void empty_register_trace(int id, const char* line, int def, int max, const char* not_started) {
    if (!trace_stores_started()) return send_error(id, not_started);
    u32 ignored = 0;
    arg_address(line, "addr", &ignored);
    json_get_int(line, "frame_lo", -1);
    json_get_int(line, "frame_hi", -1);
    json_get_int(line, "newest", 0);
    arg_count(line, "count", def, max);
    // The reply keeps the members a client expects from a trace dump, with zero counts and an
    // empty list, whichever address or frame limits the request names.
    Reply r(id);
    r.w().key("total").uint(0).key("available").uint(0).key("entries").begin_array().end_array();
    r.w().key("emitted").uint(0);
    r.send();
}

void probe_slot(psx::JsonWriter& w, const PcProbeSlot& s) {
    w.begin_object().key("pc").hex(s.pc).key("count").uint(s.count).key("t0_zero").uint(s.t0_zero);
    w.key("t0_nonzero").uint(s.t0_nonzero).key("last_t0").hex(s.last_t0).key("last_fp").hex(s.last_fp);
    w.key("last_v0").hex(s.last_v0).key("last_mode").hex(s.last_mode).key("last_depth").hex(s.last_depth);
    w.key("last_ot_base").hex(s.last_ot_base).key("last_ot_index").hex(s.last_ot_index);
    w.key("last_frame").uint(s.last_frame).end_object();
}

}  // namespace

// Rebuilds the probe table from scratch: it is cleared, the sample limit is set, the preset and
// the listed addresses are entered, and arming comes last. The order matters, since the refusal
// for an empty table relies on the count starting from the clear.
void cmd_pc_probe_arm(int id, const char* line) {
    pc_probe_clear();
    PcProbeTable* t = pc_probe_table();
    int n = json_get_int(line, "n", kProbeSampleDefault);
    // Holds the limit between 1 and 64: -3, 0 and 1 all give 1, while 500 gives 64. Negative
    // numbers are gone before the cast to unsigned.
    t->sample_max = (u32)(n < 2 ? 1 : n > kProbeSampleMax ? kProbeSampleMax : n);
    const int intro = json_get_int(line, "tolv_intro", 0);
    // A preset and an explicit list may be given together; both are applied to the same table,
    // preset first.
    if (intro != 0) pc_probe_apply_preset(intro);
    char pcs[512];
    if (arg_text(line, "pcs", pcs, sizeof pcs)) pc_probe_parse_list(pcs);
    if (t->count == 0) return send_error(id, "pc_probe_arm needs pcs=... and/or tolv_intro=1..5");
    // Set only once the table holds at least one address, so a refused request never reaches this
    // point.
    t->armed = 1;
    Reply r(id);
    r.w().key("armed").sint(1).key("n_pcs").sint(t->count).key("sample_max").uint(t->sample_max);
    r.w().key("tolv_intro").sint(intro);
    r.send();
}

void cmd_pc_probe_dump(int id, const char*) {
    const PcProbeTable* t = pc_probe_table();
    Reply r(id);
    r.w().key("armed").sint(t->armed).key("n_pcs").sint(t->count).key("sample_max").uint(t->sample_max);
    // No single samples are listed: samples_n is 0 and "samples" below is empty. What the probes
    // gathered is in the tallies and last values of each slot.
    r.w().key("samples_n").sint(0).key("slots").begin_array();
    for (int i = 0; i < t->count; ++i) probe_slot(r.w(), t->slots[i]);
    r.w().end_array().key("samples").begin_array().end_array();
    r.send();
}

void cmd_pc_probe_clear(int id, const char*) {
    pc_probe_clear();
    send_ok(id);
}

void cmd_mmio_dump(int id, const char* line) {
    empty_register_trace(id, line, kTraceDumpDefault, kMmioTraceMax, "mmio trace not initialized");
}
void cmd_mmio_clear(int id, const char*) { send_ok(id); }
void cmd_rtrace_dump(int id, const char* line) {
    empty_register_trace(id, line, kTraceDumpDefault, kMmioTraceMax, "rtrace not initialized");
}
void cmd_rtrace_clear(int id, const char*) { send_ok(id); }
void cmd_gp1_dump(int id, const char* line) {
    // The GP1 dump has its own default and maximum; the other two register traces share theirs.
    empty_register_trace(id, line, kGp1DumpDefault, kGp1TraceMax, "gp1 trace not initialized");
}

void cmd_capture_freeze(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    // A missing or negative "frame" leaves the setting alone and only reports it, while frame=0
    // removes the freeze.
    if (frame >= 0) s_freeze_frame = (u32)frame;
    const u32 cur = (u32)frame_now();
    Reply r(id);
    r.w().key("freeze_frame").uint(s_freeze_frame).key("cur_frame").uint(cur);
    // Turns 1 on the chosen frame itself: with a freeze frame of 600, frame 599 reports 0 and
    // frame 600 reports 1.
    r.w().key("frozen").sint(s_freeze_frame != 0 && s_freeze_frame <= cur ? 1 : 0);
    r.send();
}

void cmd_rtrace_arm(int id, const char* line) {
    // Tested before the addresses are parsed, so a full table is the first thing reported. With
    // the two defaults in place, six more ranges fit.
    if (s_read_range_count >= kReadRangesMax) return send_error(id, "max ranges reached");
    u32 lo = 0, hi = 0;
    if (!arg_address(line, "lo", &lo)) return send_error(id, "missing lo");
    if (!arg_address(line, "hi", &hi)) return send_error(id, "missing hi");
    // The slot is taken only after both addresses were read; claiming it earlier would leave a
    // half-filled range in the list after a refusal.
    const int slot = s_read_range_count++;
    s_read_ranges[slot] = ReadRange{lo & kPhysMask, hi & kPhysMask};
    Reply r(id);
    r.w().key("slot").sint(slot).key("lo").hex(s_read_ranges[slot].lo).key("hi").hex(s_read_ranges[slot].hi);
    r.send();
}

void cmd_rtrace_ranges(int id, const char*) {
    Reply r(id);
    r.w().key("count").sint(s_read_range_count).key("ranges").begin_array();
    for (int i = 0; i < s_read_range_count; ++i)
        r.w().begin_object().key("slot").sint(i).key("lo").hex(s_read_ranges[i].lo).key("hi").hex(s_read_ranges[i].hi).end_object();
    r.w().end_array();
    r.send();
}

void cmd_rtrace_stats(int id, const char*) {
    Reply r(id);
    // The capacity is the constant limit of the trace dumps, and the zero counters agree with what
    // cmd_rtrace_dump returns. Only the range count reflects live state.
    r.w().key("total").uint(0).key("capacity").uint(kMmioTraceMax).key("oldest_seq").uint(0).key("newest_seq").uint(0);
    r.w().key("ranges").sint(s_read_range_count);
    r.send();
}

void cmd_mdec_state(int id, const char*) {
    MdecDebugState s;
    mdec_debug_get_state(&s);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("command").hex(s.command).key("expected_halfwords").uint(s.expected_halfwords);
    w.key("input_count").uint(s.input_count).key("output_size").uint(s.output_size).key("output_pos").uint(s.output_pos);
    w.key("output_depth").uint(s.output_depth).key("output_signed").uint(s.output_signed);
    w.key("output_bit15").uint(s.output_bit15).key("busy").uint(s.busy).key("input_full").uint(s.input_full);
    w.key("enable_dma_in").uint(s.enable_dma_in).key("enable_dma_out").uint(s.enable_dma_out);
    w.key("last_status").hex(s.last_status).key("decode_macroblocks").uint(s.decode_macroblocks);
    w.key("decode_blocks").uint(s.decode_blocks).key("decode_stop_reason").uint(s.decode_stop_reason);
    w.key("decode_input_pos").uint(s.decode_input_pos).key("decode_input_end").uint(s.decode_input_end);
    w.key("dma_in_words").uint(s.dma_in_words).key("dma_out_words").uint(s.dma_out_words);
    // The event total is asked for separately and is not part of the snapshot taken above.
    w.key("dma_read_underflows").uint(s.dma_read_underflows).key("trace_total").uint(mdec_debug_get_event_total());
    r.send();
}

void cmd_mdec_trace(int id, const char* line) {
    const u64 total = mdec_debug_get_event_total();
    // Presence is tested through the text because 0 is a valid sequence number and could not serve
    // as a sign for "not given".
    const bool has_lo = [&] {
        char t[32];
        return arg_text(line, "seq_lo", t, sizeof t);
    }();
    char t[32];
    const bool has_hi = arg_text(line, "seq_hi", t, sizeof t);
    // Without bounds the window is the newest 256 events: a total of 1000 gives 744 to 1000. The
    // test against the total keeps the unsigned subtraction from wrapping when there are fewer
    // events.
    u64 lo = has_lo ? arg_number_text(line, "seq_lo", 0) : (total < kMdecTraceDefault ? 0 : total - kMdecTraceDefault);
    u64 hi = has_hi ? arg_number_text(line, "seq_hi", 0) : total;
    if (hi > total) hi = total;
    const u64 oldest = total < kMdecKept ? 0 : total - kMdecKept;
    // Moves the start up to the oldest event still counted as kept: with a total of 5000 that is
    // 904, so seq_lo=10 becomes 904.
    if (lo < oldest) lo = oldest;
    const int count = arg_count(line, "count", (int)kMdecTraceDefault, kMdecTraceMax);
    MdecDebugEvent* events = static_cast<MdecDebugEvent*>(std::malloc(sizeof(MdecDebugEvent) * (size_t)count));
    if (!events) return send_error(id, "oom");
    // An empty or reversed window copies nothing. With a total of 1000, seq_lo=2000 meets an end
    // cut to 1000 and yields an empty list, not an error.
    const u32 copied = lo < hi ? mdec_debug_copy_events(lo, hi, events, (u32)count) : 0;
    Reply r(id);
    // The bounds shown are those left after clamping, so a client can tell that its request was
    // narrowed.
    r.w().key("total").uint(total).key("oldest").uint(oldest).key("seq_lo").uint(lo).key("seq_hi").uint(hi);
    r.w().key("entries").begin_array();
    for (u32 i = 0; i < copied; ++i) {
        const MdecDebugEvent& e = events[i];
        r.w().begin_object().key("seq").uint(e.seq).key("frame").uint(e.frame).key("kind").string(mdec_event_kind(e.kind));
        r.w().key("value").hex(e.value).key("command").hex(e.command).key("input_count").uint(e.input_count);
        r.w().key("expected_halfwords").uint(e.expected_halfwords).key("output_size").uint(e.output_size);
        r.w().key("output_pos").uint(e.output_pos).key("macroblocks").uint(e.macroblocks).key("blocks").uint(e.blocks);
        r.w().key("stop_reason").uint(e.stop_reason).key("underruns").uint(e.underruns).end_object();
    }
    r.w().end_array().key("emitted").uint(copied);
    r.send();
    std::free(events);
}

void cmd_mdec_trace_clear(int id, const char*) {
    mdec_debug_clear();
    send_ok(id);
}

void cmd_event_ring_dump(int id, const char* line) {
    char path[256];
    // The default name is 15 characters long and fits the 256-byte buffer.
    if (!arg_text(line, "path", path, sizeof path)) std::strcpy(path, kEventRingDefault);
    DiagOut out;
    if (const char* refused = diag_out_begin(path, &out)) return send_error(id, refused);
    const int entries = event_ring_dump_file(out.temp_path);
    // The temporary output must be given up before answering. -1 stands for a file that could not
    // be opened, any other negative number for a failed write.
    if (entries < 0) {
        diag_out_abort(&out);
        return send_error(id, entries == -1 ? "event_ring file open failed" : "event_ring file write failed");
    }
    if (const char* err = diag_out_commit(&out, "event_ring file open failed")) return send_error(id, err);
    Reply r(id);
    r.w().key("file").string(path).key("entries").sint(entries);
    r.send(true);
}

void cmd_event_ring_tail(int id, const char* line) {
    const int n = arg_count(line, "n", kEventTailDefault, kEventTailMax);
    // Allows 512 bytes for each event and 1024 for the text around them: the default of 64 events
    // gives 33792 bytes.
    const size_t size = (size_t)n * 512 + 1024;
    char* buf = static_cast<char*>(std::malloc(size));
    if (!buf) return send_error(id, "alloc failed");
    const int len = event_ring_dump_json(buf, size, n);
    Reply r(id);
    // If the length reported reaches the buffer size, it is cut to size - 1, so the splice never
    // reads past the allocation.
    r.w().key("ring").raw_value(buf, (size_t)len < size ? (size_t)len : size - 1);
    r.send();
    std::free(buf);
}

void cmd_event_ring_clear(int id, const char*) {
    event_ring_clear();
    Reply r(id);
    r.w().key("cleared");
    json_bool(r.w(), true);
    r.send(true);
}

void cmd_cd_read_log(int id, const char* line) {
    // A negative "tail" becomes a huge unsigned number and so selects the whole log, up to
    // kCdReadLimit.
    const u32 tail = (u32)json_get_int(line, "tail", kCdReadTailDefault);
    const int lba_lo = json_get_int(line, "lba_lo", -1);
    // The default of -1 becomes 0xFFFFFFFF, which no sector number exceeds, so a missing "lba_hi"
    // means no upper bound.
    const u32 lba_hi = (u32)json_get_int(line, "lba_hi", -1);
    const int max_entries = json_get_int(line, "max_entries", kCdReadMaxEntries);
    const u32 total = cd_dma_log_get_total();
    u32 count = total < tail ? total : tail;
    if (count > kCdReadLimit) count = kCdReadLimit;
    Reply r(id);
    // "count" is the number of log entries examined; after filtering, the list may be shorter.
    r.w().key("total").uint(total).key("count").sint((i32)count).key("entries").begin_array();
    int listed = 0;
    // Runs from older to newer: a total of 1000 with a tail of 256 visits 744 to 999. When
    // "max_entries" stops the loop early, it is therefore the newest matches that are left out.
    for (u32 i = total - count; i < total && listed < max_entries; ++i) {
        i32 lba = -1;
        u32 dest = 0, size = 0;
        cd_dma_log_get_entry(i, &lba, &dest, &size);
        // `lba` is preset to -1, so an entry the log does not fill in is skipped. Testing for a
        // negative value first also keeps the unsigned comparison with `lba_hi` meaningful.
        if (lba < 0 || lba < lba_lo || (u32)lba > lba_hi) continue;
        r.w().begin_object().key("lba").sint(lba).key("dest").hex(dest).key("size").uint(size).end_object();
        ++listed;
    }
    r.w().end_array();
    r.send(true);
}

void cmd_cdrom_instant_rate(int id, const char* line) {
    const int n = json_get_int(line, "n", 0);
    // Only a positive "n" changes the rate; otherwise the command is a plain query. The reply asks
    // the controller for the rate in either case, so it shows what is in force.
    if (n > 0) cdrom_set_instant_rate(n);
    Reply r(id);
    r.w().key("instant_max_per_frame").sint(cdrom_get_instant_rate());
    r.send(true);
}

void cmd_cd_overwrite(int id, const char*) {
    // The controller keeps no overwrite counters in this build.
    Reply r(id);
    r.w().key("overwrites").uint(0);
    for (const char* k : {"first", "last"})
        r.w().key(k).begin_object().key("prev_int").uint(0).key("new_int").uint(0).key("frame").uint(0).end_object();
    r.send(true);
}

void cmd_cdrom_bursts(int id, const char* line) {
    const int count = arg_count(line, "count", kBurstsDefault, kBurstsMax);
    // Its size is the limit passed to arg_count; raising one without the other would let the copy
    // overrun.
    CdromBurst bursts[kBurstsMax];
    const int n = cdrom_get_bursts(bursts, count);
    Reply r(id);
    r.w().key("total").uint(cdrom_get_burst_total()).key("instant_max_per_frame").sint(cdrom_get_instant_rate());
    r.w().key("bursts").begin_array();
    for (int i = 0; i < n; ++i) {
        const CdromBurst& b = bursts[i];
        r.w().begin_object().key("start_frame").uint(b.first_frame).key("end_frame").uint(b.last_frame);
        // Both end frames count, hence the + 1: a burst from frame 100 to 103 lasted 4 frames. The
        // time is a plain difference, so a burst whose two stamps are equal shows 0 ms.
        r.w().key("frames").uint(b.last_frame - b.first_frame + 1).key("ms").uint(b.last_ms - b.start_ms);
        r.w().key("sectors").uint(b.sectors).key("rate").uint(b.sectors_per_frame).key("divisor").uint((u32)b.divisor);
        r.w().end_object();
    }
    r.w().end_array();
    r.send(true);
}

void cmd_cdrom_timing(int id, const char* line) {
    // The reset needs exactly 1 and comes before the figures are collected, so the same reply
    // already shows the cleared state.
    if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
    char members[kTimingBuf] = "";
    cdrom_timing_stats_json(members, (int)sizeof members);
    send_members(id, members, true);
}

void reset_probe_commands() {
    // Wipes the whole array first, because the copy below covers only the two defaults and ranges
    // added by cmd_rtrace_arm would otherwise remain in the later slots. The probe table, decoder
    // events and event ring are not touched here.
    std::memset(s_read_ranges, 0, sizeof s_read_ranges);
    std::memcpy(s_read_ranges, kStartReadRanges, sizeof kStartReadRanges);
    s_read_range_count = kStartReadRangeCount;
    s_freeze_frame = 0;
}

}  // namespace psx_diag
