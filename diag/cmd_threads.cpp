// Thread, register, probe and function-trace commands: the thread context
// ring and the function-entry trace of the dispatcher are read here and the
// trace's targets armed and cleared. The context-restore, thread-event,
// saved-register and probe traces have no recorder in this build; their
// commands accept their requests and answer empty results.
#include <initializer_list>

#include "diag/debug_commands_exec_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/traps.h"

namespace psx_diag {
namespace {

constexpr u32 kSregCapacity = 262144;
constexpr int kThreadCtxDefault = 64;
// Compared with the reply's text before a record is appended, so a dump can end up to one record
// past this size.
constexpr size_t kFntraceTextCap = 4194048;

void empty_entries(psx::JsonWriter& w) { w.key("entries").begin_array().end_array(); }

// Tests presence only: the value is copied to a scratch buffer and dropped. That lets
// cmd_fntrace_dump tell a bound given as 0 from one that was not given.
bool has_key(const char* line, const char* name) {
    char text[32];
    return json_get_str(line, name, text, sizeof text) != nullptr;
}

// The sequence number comes from the caller because the entry does not hold it; the entry's first
// word, the frame, is written last.
void fntrace_record_json(psx::JsonWriter& w, u64 seq, const PsxFntraceEntry& e) {
    // frame, target, ra, a0, a1, a2, a3, s3, sp
    w.begin_object().key("seq").uint(seq).key("target").hex(e.w[1]).key("ra").hex(e.w[2]);
    w.key("a0").hex(e.w[3]).key("a1").hex(e.w[4]).key("a2").hex(e.w[5]).key("a3").hex(e.w[6]);
    w.key("s3").hex(e.w[7]).key("sp").hex(e.w[8]).key("frame").uint(e.w[0]).end_object();
}

}  // namespace

void cmd_restore_trace(int id, const char* line) {
    json_get_int(line, "count", 0);
    Reply r(id);
    r.w().key("total").uint(0).key("available").uint(0);
    empty_entries(r.w());
    r.send();
}

void cmd_restore_trace_window(int id, const char* line) {
    char text[32];
    // The null test must come first, since text is uninitialised when the key is absent. Only the
    // first character is checked: "12x" passes, while "-5" and "abc" are answered as missing.
    const bool numeric = json_get_str(line, "byte_seq", text, sizeof text) && text[0] >= '0' && text[0] <= '9';
    if (!numeric) return send_error(id, "missing byte_seq");
    const int byte_seq = json_get_int(line, "byte_seq", 0);
    json_get_int(line, "before", 0);
    json_get_int(line, "after", 0);
    Reply r(id);
    r.w().key("total").uint(0).key("available").uint(0).key("byte_seq").sint(byte_seq);
    empty_entries(r.w());
    r.w().key("emitted").uint(0);
    r.send();
}

void cmd_thread_trace(int id, const char* line) {
    json_get_int(line, "count", 0);
    json_get_int(line, "newest", 0);
    for (const char* k : {"seq_lo", "frame_lo", "frame_hi", "kind", "current_tcb", "target_tcb", "tcb"})
        arg_number_text(line, k, 0);
    Reply r(id);
    r.w().key("total").uint(0).key("available").uint(0);
    empty_entries(r.w());
    r.w().key("emitted").uint(0).key("oldest_seq").uint(0);
    r.send();
}

void cmd_thread_ctx_ring(int id, const char* line) {
    int count = json_get_int(line, "count", kThreadCtxDefault);
    // A negative count gives an empty list, and a count above the ring size is cut to it, so the
    // loop below visits no slot twice.
    count = count < 0 ? 0 : count > (int)PSX_THREAD_CTX_ENTRIES ? (int)PSX_THREAD_CTX_ENTRIES : count;
    const u64 total = g_thread_ctx_ring_seq;
    const u64 n = (u64)count < total ? (u64)count : total;
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(total).key("available").uint(total < PSX_THREAD_CTX_ENTRIES ? total : PSX_THREAD_CTX_ENTRIES);
    w.key("entries").begin_array();
    // Walks the newest n records from oldest to newest: with total 100 and count 64 it reads 36 to
    // 99. Since n is at most total, the subtraction cannot wrap.
    for (u64 s = total - n; s < total; ++s) {
        // seq, frame, op, tcb, resume pc, sp, ra, sr, epc
        const u32* e = g_thread_ctx_ring[s % PSX_THREAD_CTX_ENTRIES];
        w.begin_object().key("seq").uint(e[0]).key("frame").uint(e[1]).key("op").string(e[2] ? "restore" : "save");
        w.key("tcb").hex(e[3]).key("resume_pc").hex(e[4]).key("sp").hex(e[5]).key("ra").hex(e[6]);
        w.key("sr").hex(e[7]).key("epc").hex(e[8]).end_object();
    }
    w.end_array();
    r.send();
}

void cmd_sreg_trace_dump(int id, const char* line) {
    arg_count(line, "count", 256, 4096);
    json_get_int(line, "newest", 0);
    for (const char* k : {"seq_lo", "frame_lo", "frame_hi"}) arg_number_text(line, k, 0);
    u32 ignored = 0;
    for (const char* k : {"tcb", "func_lo", "func_hi"}) arg_address(line, k, &ignored);
    Reply r(id);
    r.w().key("total").uint(0).key("available").uint(0).key("oldest_seq").uint(0);
    empty_entries(r.w());
    r.w().key("emitted").uint(0);
    r.send();
}

void cmd_sreg_trace_find(int id, const char*) {
    Reply r(id);
    r.w().key("found");
    json_bool(r.w(), false).key("total").uint(0);
    empty_entries(r.w());
    r.send();
}

void cmd_sreg_trace_stats(int id, const char*) {
    Reply r(id);
    r.w().key("total").uint(0).key("available").uint(0).key("capacity").uint(kSregCapacity);
    r.send();
}

void cmd_probe_trace(int id, const char* line) {
    json_get_int(line, "count", 0);
    // One JSON object goes out in two pieces: this one leaves the array and the object open and
    // the next call closes both, so nothing may be sent between them.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
    debug_server_send_line("]}");
}

void cmd_fntrace_arm(int id, const char* line) {
    u32 target = 0;
    if (!arg_address(line, "target", &target)) return send_error(id, "missing target");
    // Target 0 is a request to disarm everything and gets a plain ok, without the target and armed
    // fields of a normal reply.
    if (target == 0) {
        fntrace_arm_clear();
        return send_ok(id);
    }
    fntrace_arm((i32)target);  // 0xFFFFFFFF switches on record-all
    Reply r(id);
    r.w().key("target").hex(target).key("armed").uint(fntrace_arm_count());
    r.send();
}

void cmd_fntrace_arm_clear(int id, const char*) {
    fntrace_arm_clear();
    send_ok(id);
}

void cmd_fntrace_armed(int id, const char*) {
    const u32 n = fntrace_arm_count();
    Reply r(id);
    r.w().key("count").uint(n).key("targets").begin_array();
    for (u32 i = 0; i < n; ++i) r.w().hex(fntrace_arm_get(i));
    r.w().end_array();
    r.send();
}

void cmd_fntrace_clear(int id, const char*) {
    fntrace_clear();
    send_ok(id);
}

// Has two modes. With seq_lo or seq_hi present it walks that range upwards; with neither it starts
// at the newest record and goes back. Both share the target filter, the count limit and the text
// cap through visit.
void cmd_fntrace_dump(int id, const char* line) {
    const int count = arg_count(line, "count", 256, (int)PSX_FNTRACE_ENTRIES);
    u32 target_lo = 0, target_hi = 0xFFFFFFFFu;
    arg_address(line, "target_lo", &target_lo);
    arg_address(line, "target_hi", &target_hi);
    const bool ranged = has_key(line, "seq_lo") || has_key(line, "seq_hi");
    const u64 total = g_fntrace_seq;
    const u64 available = total < PSX_FNTRACE_ENTRIES ? total : PSX_FNTRACE_ENTRIES;
    u64 lo = 0, hi = 0;
    if (ranged) {
        hi = arg_number_text(line, "seq_hi", 0);
        // seq_hi is exclusive. Absent, 0 or beyond the end all mean up to the newest record: with
        // total 100, a seq_hi of 500 becomes 100.
        if (hi == 0 || hi - 1 >= total) hi = total;
        lo = arg_number_text(line, "seq_lo", 0);
        // Records older than the last ring's worth have been overwritten, so the start moves up to
        // the oldest one still held.
        if (lo < total - available) lo = total - available;
        // Keeps the range from being inverted: seq_lo 40 with seq_hi 10 becomes 10 to 10, which
        // emits nothing.
        if (lo > hi) lo = hi;
    }
    // Taken before the reply is begun, so that reply_text_since measures this reply's text alone.
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    // Without a sequence range both bounds are reported as 0, not as the span that is walked.
    w.key("total").uint(total).key("available").uint(available).key("seq_lo").uint(lo).key("seq_hi").uint(hi);
    w.key("target_lo").hex(target_lo).key("target_hi").hex(target_hi).key("armed").uint(fntrace_arm_count());
    w.key("entries").begin_array();
    int emitted = 0;
    const PsxFntraceEntry* ring = g_fntrace_ring;
    // Returns false to end the walk and true to go on. A null ring ends it at the first call,
    // giving an empty list.
    auto visit = [&](u64 seq) {
        if (emitted >= count || !ring) return false;
        const PsxFntraceEntry& e = ring[seq % PSX_FNTRACE_ENTRIES];
        // The upper bound is exclusive. A filtered record returns true without raising emitted, so
        // count limits the matches and not the records looked at.
        if (e.w[1] < target_lo || e.w[1] >= target_hi) return true;
        if (reply_text_since(start, w) > kFntraceTextCap) return false;
        fntrace_record_json(w, seq, e);
        ++emitted;
        return true;
    };
    if (ranged) {
        // The work happens in the loop condition, which is why the body is empty.
        for (u64 s = lo; s < hi && visit(s); ++s) {
        }
    } else {
        // Counts back from the newest: with total 5 it visits 4, 3, 2, 1, 0. k stays below
        // available, which is at most total, so the index cannot wrap.
        for (u64 k = 0; k < available && visit(total - 1 - k); ++k) {
        }
    }
    w.end_array().key("emitted").sint(emitted);
    r.send();
}

}  // namespace psx_diag
