// Dispatch statistics, the function entry/exit trace and the fallback
// interpreter's diagnostic controls. The entry and exit rings have no
// recorder in this build (their dumps are empty) but their filter is kept;
// the instruction gate, the freeze target and snapshot, the s3-smear watch
// and the ra-load watch are stored and reported, and nothing fills their
// captured fields. The freeze counter and the call/return watch are the
// interpreter's own and live.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "diag/debug_commands_exec_cpp.h"
#include "runtime/core/env_switch.h"
#include "diag/debug_helpers.h"
#include "diag/diag_reset_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "runtime/exec/call_entry.h"

namespace psx_diag {
namespace {

// Answers debug-server commands about dispatch, the function trace and the interpreter's watches.
// Each handler takes its arguments from the request line, updates a setting where it has one, and
// sends a JSON reply. The trace commands share one filter, which fn_filter() loads on first use,
// while the freeze, gate and call/return commands write globals that live outside these handlers.
// The s3-smear and ra-load watches and the freeze snapshot are kept here as records.
// reset_interp_commands puts the filter back to unread and clears the records and the freeze and
// call/return globals.
constexpr u32 kFnRingCapacity = 262144;
// Clears the top three address bits, so the cached and uncached views of one location compare
// equal: 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr u32 kPhysMask = 0x1FFFFFFFu;
// The position is the register number, and regs_object pairs name i with gpr[i], so the order must
// not change.
constexpr const char* kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                       "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                       "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

struct FnFilter {
    bool loaded;  // PSX_FN_FILTER read
    int active;
    u32 lo, hi;
};
// With loaded false, the next fn_filter() call reads the environment again. Both the first start
// and a reset rely on this.
constexpr FnFilter kFnFilterUnread = {false, 0, 0, 0xFFFFFFFFu};
FnFilter s_fn_filter = kFnFilterUnread;

// Captured records that nothing in this build fills: all zero.
struct FreezeSnapshot {
    u32 valid, pc, insn, tcb;
    u32 gpr[32];
};
FreezeSnapshot s_freeze_snap;
struct S3SmearWatch {
    // These three are the settings of cmd_s3_smear_watch; the fields below are the captured part.
    u32 lo, hi, excl;
    u32 pc, insn, old_value, new_value, target, frame, valid;
};
S3SmearWatch s_s3_smear;
struct RaLoadWatch {
    u32 watch;
    u32 valid, pc, insn, before_ra, src_addr;
    u32 gpr[32];
};
RaLoadWatch s_ra_load;

// The filter as the server's start leaves it: inactive over the whole
// space, or the PSX_FN_FILTER range ("lo,hi", also '-', ':' or ';').
FnFilter& fn_filter() {
    if (s_fn_filter.loaded) return s_fn_filter;
    // Set before parsing, so an absent or malformed text is tried once and the inactive default
    // then stands.
    s_fn_filter.loaded = true;
    const char* v = psx_env_text(ENV_PSX_FN_FILTER);
    if (!v || !*v) return s_fn_filter;
    char* end = nullptr;
    // Base 0 accepts 0x-prefixed hexadecimal, octal with a leading 0, and decimal. No digits at
    // all leaves end at v, which the next line rejects.
    const u32 lo = (u32)std::strtoul(v, &end, 0);
    if (end == v) return s_fn_filter;
    while (*end == ' ' || *end == '\t') ++end;
    // strchr also finds the terminating zero of its search string, so the end of the text needs
    // its own test. Without it a lone "0x80010000" would pass as having a separator and ++end
    // would step beyond the text.
    if (!std::strchr(",-:;", *end) || *end == '\0') return s_fn_filter;
    ++end;
    while (*end == ' ' || *end == '\t') ++end;
    const u32 hi = (u32)std::strtoul(end, nullptr, 0);
    // "0x80010000-0x80020000" activates that range. An upper bound without digits parses as 0,
    // fails this test and leaves the filter inactive over the whole space. The true keeps loaded
    // set.
    if (hi > lo) s_fn_filter = FnFilter{true, 1, lo, hi};
    return s_fn_filter;
}

// Adds a "regs" member to the object the caller has open; gpr must point to 32 words.
void regs_object(psx::JsonWriter& w, const u32* gpr) {
    w.key("regs").begin_object();
    for (int i = 0; i < 32; ++i) w.key(kRegNames[i]).hex(gpr[i]);
    w.end_object();
}

// Shared by the entry and exit dumps. The request is parsed in full, but only seq_lo goes back to
// the client; the other parsed values have no effect on the reply.
void empty_fn_dump(int id, const char* line) {
    if (!trace_stores_started()) return send_error(id, "not initialized");
    u64 seq_lo = 0, seq_hi = 0;
    u32 addr_lo = 0, addr_hi = 0;
    int count = 0;
    fn_dump_parse(line, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
    Reply r(id);
    r.w().key("total").uint(0).key("oldest").uint(0).key("seq_lo").uint(seq_lo).key("seq_hi").uint(0);
    r.w().key("entries").begin_array().end_array().key("emitted").uint(0);
    r.send();
}

// Writes one call as an object: keys ending in _b hold registers before the call, those ending in
// _a after it. r29 is sp, r31 ra, r16 s0, r19 s3 and r2 v0.
void callret_record(psx::JsonWriter& w, const CallRetEntry& e) {
    w.begin_object().key("cyc").uint(e.cycle).key("f").uint(e.frame).key("pc").hex(e.jalr_pc).key("tgt").hex(e.target);
    w.key("path").uint(e.outcome).key("sp_b").hex(e.r29_before).key("ra_b").hex(e.r31_before);
    w.key("s0_b").hex(e.r16_before).key("s3_b").hex(e.r19_before).key("pc_a").hex(e.pc_after);
    w.key("ra_a").hex(e.r31_after).key("sp_a").hex(e.r29_after).key("s0_a").hex(e.r16_after);
    w.key("s3_a").hex(e.r19_after).key("v0_a").hex(e.r2_after).key("bail").uint(e.bail).key("rfe").uint(e.rfe_pending);
    w.key("esc").uint(e.exc_reason).key("in_exc").uint(e.in_exception).key("dstatic").uint(e.d_static_hits);
    w.key("dblocks").uint(e.d_blocks_run).key("dexc").uint(e.d_exc_entries).key("last_func").hex(e.func_addr);
    w.end_object();
}

// Adds the armed flag and both bounds to an object that is already open. cmd_callret_watch uses it
// for its disarm, error and dump replies.
void callret_window(psx::JsonWriter& w) {
    w.key("armed");
    json_bool(w, callret_armed() != 0).key("lo").hex(g_callret_lo).key("hi").hex(g_callret_hi);
}

}  // namespace

void cmd_dispatch_stats(int id, const char*) {
    u32 unique = 0;
    crash_trace_unknown_tally(&unique);
    Reply r(id);
    r.w().key("static_hits").uint(g_dispatch_static_hits).key("miss_total").uint(crash_trace_unknown_seq_get());
    r.w().key("miss_unique").sint(unique);
    r.send();
}

void cmd_dispatch_check(int id, const char* line) {
    const u32 addr = (u32)arg_number_text(line, "addr", 0);
    // The dispatch trace ring records nothing, and its unused slots hold 0.
    Reply r(id);
    r.w().key("addr").hex(addr).key("found");
    json_bool(r.w(), addr == 0).key("total").uint(0);
    r.send(true);
}

// Builds its reply by hand in two sends: the first leaves the addrs array open and the second
// closes it and ends the line, so they must stay together and in this order.
void cmd_dispatch_tail(int id, const char* line) {
    char ignored[32];
    json_get_str(line, "count", ignored, sizeof ignored);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[", id);
    debug_server_send_line("]}\n");
}

void cmd_card_mgr_trace(int id, const char* line) {
    for (const char* k : {"count", "newest", "before"}) json_get_int(line, k, 0);
    Reply r(id);
    r.w().key("total").uint(0).key("oldest").uint(0).key("entries").begin_array().end_array();
    r.send();
}

void cmd_fn_filter(int id, const char* line) {
    // Going through fn_filter() first matters: values stored while loaded is still false could be
    // overwritten by the environment range at the next call.
    FnFilter& f = fn_filter();
    arg_address(line, "lo", &f.lo);
    arg_address(line, "hi", &f.hi);
    f.active = 1;
    Reply r(id);
    r.w().key("lo").hex(f.lo).key("hi").hex(f.hi).key("active").sint(1);
    r.send(true);
}

void cmd_fn_disable(int id, const char*) {
    // Only the flag changes; lo and hi stay, and cmd_fn_stats goes on reporting them.
    fn_filter().active = 0;
    Reply r(id);
    r.w().key("active").sint(0);
    r.send(true);
}

// The rings hold nothing to zero.
void cmd_fn_clear(int id, const char*) { send_ok(id); }

void cmd_fn_stats(int id, const char*) {
    const FnFilter& f = fn_filter();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    for (const char* k : {"entry_total", "exit_total", "stack_top", "unmatched_returns", "stack_overflows", "tail_calls"})
        w.key(k).uint(0);
    w.key("entry_capacity").uint(kFnRingCapacity).key("exit_capacity").uint(kFnRingCapacity);
    w.key("filter_lo").hex(f.lo).key("filter_hi").hex(f.hi).key("active").sint(f.active);
    w.key("direct_seen").uint(0).key("direct_no_cpu").uint(0).key("direct_filtered").uint(0);
    r.send(true);
}

void cmd_fn_entry_dump(int id, const char* line) { empty_fn_dump(id, line); }
void cmd_fn_exit_dump(int id, const char* line) { empty_fn_dump(id, line); }

void cmd_fn_entry_tail(int id, const char* line) {
    if (!trace_stores_started()) return send_error(id, "not initialized");
    arg_count(line, "count", 64, 256);
    Reply r(id);
    r.w().key("total").uint(0).key("entries").begin_array().end_array().key("emitted").uint(0);
    r.send();
}

void cmd_dirty_insn_gate(int id, const char* line) {
    arg_address(line, "lo", &g_insn_gate_lo);
    arg_address(line, "hi", &g_insn_gate_hi);
    Reply r(id);
    r.w().key("gate_lo").hex(g_insn_gate_lo).key("gate_hi").hex(g_insn_gate_hi);
    r.send(true);
}

void cmd_insn_freeze(int id, const char* line) {
    u32 addr = 0;
    // Stored in physical form, so the reply to 0x80012340 shows 0x00012340. Without addr the
    // earlier target stays, but the lines below still restart the count.
    if (arg_address(line, "addr", &addr)) g_insn_freeze_addr = addr & kPhysMask;
    g_insn_freeze_nth = (u32)json_get_int(line, "nth", 1);
    // Starts from zero so that hits counted for the earlier setting don't add to the new nth.
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    Reply r(id);
    r.w().key("freeze_addr").hex(g_insn_freeze_addr).key("nth").uint(g_insn_freeze_nth);
    r.send(true);
}

void cmd_insn_freeze_status(int id, const char*) {
    Reply r(id);
    r.w().key("freeze_addr").hex(g_insn_freeze_addr).key("nth").uint(g_insn_freeze_nth);
    r.w().key("count").uint(g_insn_freeze_count).key("frozen").sint(g_insn_log_frozen);
    r.w().key("insn_log_seq").uint(g_dirty_ram_insn_log_seq);
    r.send(true);
}

void cmd_insn_freeze_target(int id, const char* line) {
    u32 target = 0;
    // Kept with all its bits, unlike the masked address in cmd_insn_freeze. The global is signed,
    // so the reply casts it back to u32 before printing it as hexadecimal.
    if (arg_address(line, "target", &target)) g_insn_freeze_on_target = (i32)target;
    g_insn_log_frozen = 0;
    // Marks the snapshot as empty without touching its other fields. This and the line above run
    // even when no target is given.
    s_freeze_snap.valid = 0;
    Reply r(id);
    r.w().key("freeze_on_target").hex((u32)g_insn_freeze_on_target);
    r.send(true);
}

void cmd_s3_smear_watch(int id, const char* line) {
    S3SmearWatch& s = s_s3_smear;
    u32 lo = 0;
    // Only lo starts a new setting; hi or excl without it are ignored and the request just reports
    // the state.
    if (arg_address(line, "lo", &lo)) {
        s.lo = lo;
        // Cleared first so that bounds from an earlier setting can't carry over: a lone lo ends
        // with hi 0 and reads as not armed.
        s.hi = 0;
        s.excl = 0;
        arg_address(line, "hi", &s.hi);
        arg_address(line, "excl", &s.excl);
        s.valid = 0;
    }
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("armed");
    // Armed is worked out from the range, not stored: lo 0x1000 with hi 0x2000 is armed, while
    // equal bounds, or the initial 0 and 0, are not.
    json_bool(w, s.lo < s.hi).key("lo").hex(s.lo).key("hi").hex(s.hi).key("excl").hex(s.excl);
    w.key("valid").sint(s.valid).key("pc").hex(s.pc).key("insn").hex(s.insn).key("s3_old").hex(s.old_value);
    w.key("s3_new").hex(s.new_value).key("call_target").hex(s.target).key("frame").uint(s.frame);
    r.send(true);
}

// Tries four cases in order: disarm, arm with both bounds, refuse a lone lo, and otherwise dump
// the ring. A request with only hi also reaches the dump and changes nothing.
void cmd_callret_watch(int id, const char* line) {
    char text[32];
    // "true" or any number other than 0 disarms; "false" parses as 0 and doesn't.
    const bool disarm = json_get_str(line, "disarm", text, sizeof text) &&
                        (std::strcmp(text, "true") == 0 || std::strtol(text, nullptr, 0) != 0);
    u32 lo = 0, hi = 0;
    const bool has_lo = arg_address(line, "lo", &lo);
    const bool has_hi = arg_address(line, "hi", &hi);
    // A lone lo of 0 is the older way to disarm. With hi present, lo 0 is an ordinary lower bound.
    if (disarm || (has_lo && !has_hi && lo == 0)) {
        g_callret_lo = g_callret_hi = 0;
        // Resetting the sequence is enough to empty the ring for readers, since the dump below
        // takes its range from it; the old entries stay in place.
        g_callret_seq = 0;
        Reply r(id);
        callret_window(r.w());
        if (!disarm) r.w().key("note").string("disarmed (legacy lo=0 spelling; prefer disarm=true)");
        return r.send(true);
    }
    // The window is stored even when it is empty; the reply then says armed false and adds a note.
    if (has_lo && has_hi) {
        g_callret_lo = lo;
        g_callret_hi = hi;
        g_callret_seq = 0;
        Reply r(id);
        r.w().key("lo").hex(lo).key("hi").hex(hi).key("armed");
        json_bool(r.w(), callret_armed() != 0);
        if (!callret_armed()) r.w().key("note").string("empty window (hi <= lo) - NOT recording");
        return r.send(true);
    }
    if (has_lo) {
        // Written in a local buffer rather than through Reply because this answer carries ok false
        // together with the unchanged window. lo can't be 0 here, as that case returned above.
        char buf[512];
        psx::JsonWriter w(buf, sizeof buf);
        w.begin_object().key("id").sint(id).key("ok");
        json_bool(w, false).key("error").string("lo without hi");
        callret_window(w);
        w.key("note").string("pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged");
        w.end_object().text("\n");
        return debug_server_send_line(buf);
    }
    const u64 total = g_callret_seq;
    const u64 n = total < PSX_CALLRET_RING_SIZE ? total : PSX_CALLRET_RING_SIZE;
    // Taken before the Reply is built, so the size limit below is measured from the start of the
    // reply and not from its first record.
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    callret_window(w);
    w.key("total").uint(total).key("entries").begin_array();
    // Limits the reply text to 512 bytes per record less 88, so 424 for one record and 936 for
    // two. The 88 is left out for n = 0, where the unsigned subtraction would wrap.
    const size_t cap = (size_t)n * 512 - (n ? 88 : 0);
    // Runs from the oldest kept record to the newest. Once total is 3 above the ring size, the
    // first s is 3 and reads slot 3. The limit is tested before each record, so the last one may
    // pass it.
    for (u64 s = total - n; s < total && reply_text_since(start, w) < cap; ++s)
        callret_record(w, g_callret_ring[s % PSX_CALLRET_RING_SIZE]);
    w.end_array();
    r.send(true);
}

void cmd_insn_freeze_snapshot(int id, const char*) {
    const FreezeSnapshot& s = s_freeze_snap;
    Reply r(id);
    r.w().key("valid").sint(s.valid).key("pc").hex(s.pc).key("insn").hex(s.insn).key("tcb").hex(s.tcb);
    // Comes from the live global and not from the snapshot, so it shows the current setting.
    r.w().key("target").hex((u32)g_insn_freeze_on_target);
    regs_object(r.w(), s.gpr);
    r.send(true);
}

void cmd_ra_load_watch(int id, const char* line) {
    RaLoadWatch& s = s_ra_load;
    u32 value = 0;
    // A new value marks the capture as empty; without one the command only reports.
    if (arg_address(line, "value", &value)) {
        s.watch = value;
        s.valid = 0;
    }
    Reply r(id);
    r.w().key("watch").hex(s.watch).key("valid").sint(s.valid).key("load_pc").hex(s.pc).key("insn").hex(s.insn);
    r.w().key("before_ra").hex(s.before_ra).key("src_addr").hex(s.src_addr);
    regs_object(r.w(), s.gpr);
    r.send(true);
}

void reset_interp_commands() {
    // Back to unread, not merely inactive, so the environment range applies again at the next use.
    s_fn_filter = kFnFilterUnread;
    s_freeze_snap = FreezeSnapshot{};
    s_s3_smear = S3SmearWatch{};
    s_ra_load = RaLoadWatch{};
    // The interpreter's watches these commands arm.
    g_insn_freeze_addr = 0;
    g_insn_freeze_nth = 0;
    g_insn_freeze_count = 0;
    g_insn_freeze_on_target = 0;
    g_insn_log_frozen = 0;
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
}

}  // namespace psx_diag
