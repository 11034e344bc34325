// Profiling, verification and switch commands: the phase sampler, the
// speed-up switches of the CD-ROM and execution subsystems, the lockstep
// verifiers, the parity and device traces, the latency ring and the JSON
// reports other subsystems write.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "config/game_options_store.h"
#include "diag/debug_commands_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "diag/frame_recorder.h"
#include "diag/telemetry.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/call_memo.h"
#include "runtime/exec/vsync_query_hle.h"
#include "runtime/exec/interp/lockstep.h"
#include "xlate/text_xlate.h"

namespace psx_diag {
namespace {

// Answers debug commands that switch, read and dump the runtime's own measuring tools. The switch
// commands apply what the request line gave them before they read the state back, so their replies
// show the setting now in force. Short replies are written member by member into a Reply, while
// long reports are written by their subsystem into a buffer and embedded as ready JSON. The two
// trace dumps first copy records out of their ring and then filter or fold that copy.
constexpr int kPhaseWindowDefault = 10;
constexpr int kPhaseWindowMax = 62;
constexpr int kPhaseTopDefault = 20;
constexpr int kPhaseTopMax = 64;
constexpr int kStarvCountDefault = 128;
constexpr int kStarvCountMax = 2048;
// The upper limit is the ring size, and cmd_parity_dump also takes it as the default, so a plain
// dump asks for the whole ring.
constexpr int kParityCountMax = (int)PARITY_TRACE_RING;
constexpr int kDeviceCountDefault = 65536;
constexpr int kDeviceCountMax = (int)DEVICE_TRACE_RING;
// The dumps stop adding entries once their text passes these lengths, so
// that a dump of the whole ring stays a reply of about 12 MiB (a parity
// record takes well under 2 KiB, a device record under 256 bytes).
constexpr size_t kParityTextCap = 12580864;
constexpr size_t kDeviceTextCap = 12582656;
constexpr int kLatencyWindowDefault = 240;
constexpr int kLatencyRawDefault = 120;
// The buffer sizes from here on are passed to the report writers together with the buffer. A
// report that grows needs a larger constant here.
constexpr size_t kLatencySummaryBuf = 2048;
constexpr size_t kLatencyRawBuf = 16384;
constexpr size_t kXlateBuf = 1u << 20;
constexpr size_t kGameOptionsBuf = 3072;
constexpr size_t kStackProfileBuf = 24576;
constexpr size_t kXprobeBuf = 56000;
constexpr size_t kLockstepBuf = 4096;
constexpr size_t kLockstepFuncBuf = 8192;
constexpr size_t kWarmRouteBuf = 512;
constexpr size_t kDataShardsBuf = 1024;
constexpr size_t kVsyncQueryBuf = 512;
// Limit in characters for the address list of cmd_xprobe_watch, measured from the start of the
// list and not of the reply.
constexpr size_t kXprobeListCap = 744;
constexpr char kNoTargetsNote[] =
    "no targets watched - the xprobe watched dump will be empty regardless of what the game calls; pass "
    "targets=0x... to watch";

// Whole seconds on the monotonic clock, which setting the wall clock does not move.
// cmd_phase_profile compares the result with the stamps in the sampler's buckets, so both sides
// must count on the same clock. The result is rounded down: 12 s and 999999999 ns give 12999 ms
// and then 12.
u64 monotonic_second() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ((u64)ts.tv_sec * 1000u + (u64)ts.tv_nsec / 1000000u) / 1000u;
}


// A whole of 0 gives 0.0 instead of a division by zero. A report without samples thus holds plain
// numbers and no NaN, which JSON cannot express.
double share(u64 part, u64 whole) { return whole ? (double)part / (double)whole : 0.0; }

// Writes a count and its part of the total as two members. For example, 5 of 20 samples give the
// count 5 and the share 0.25.
void count_share(psx::JsonWriter& w, const char* count_key, const char* share_key, u64 n, u64 total) {
    w.key(count_key).uint(n).key(share_key);
    json_fixed(w, share(n, total), 4);
}

// Sends a report another subsystem wrote as the value of one member.
void embedded(int id, const char* key, const char* text, int len, bool extra_lf = false) {
    Reply r(id);
    // The text goes in as it is, so it must already be one complete JSON value. A negative length
    // counts as 0.
    r.w().key(key).raw_value(text, len > 0 ? (size_t)len : 0);
    r.send(extra_lf);
}

// Calls fill(buffer, size) on a heap buffer and embeds what it wrote.
template <typename Fill>
void embed_report(int id, const char* key, size_t size, Fill fill) {
    // The zeroed buffer makes a writer that leaves it untouched show up as length 0 below, which
    // is answered with null instead of a member without a value.
    char* buf = static_cast<char*>(std::calloc(1, size));
    if (!buf) return send_error(id, "oom");
    fill(buf, size);
    // The search for the terminator stops at size, so a text that fills the whole buffer is not
    // read past its end.
    const size_t len = strnlen(buf, size);
    if (len == 0) {
        Reply r(id);
        r.w().key(key).null();
        r.send();
    } else {
        // embedded builds and sends its own Reply, which is why the one for null lives in the
        // other branch. The buffer must stay allocated until this call returns.
        embedded(id, key, buf, (int)len);
    }
    std::free(buf);
}

// Writes one trace record. reps is the length of the run it stands for, and is 1 when
// cmd_parity_dump does not fold. The arrays are written in index order, with cycles and frames in
// decimal and the other values in hex.
void parity_record(psx::JsonWriter& w, const ParityTraceEvent& e, u32 reps) {
    w.begin_object();
    w.key("seq").uint(e.seq).key("frame").uint(e.frame).key("cycle").uint(e.cycle).key("reps").uint(reps);
    w.key("kind").string(parity_kind_str(e.kind)).key("cur_tcb").hex(e.tcb).key("pc").hex(e.pc);
    w.key("ra").hex(e.ra).key("sp").hex(e.sp).key("epc").hex(e.watched_epc).key("state").hex(e.watched_state);
    w.key("target").hex(e.target);
    w.key("w").begin_array();
    for (u32 v : e.value) w.hex(v);
    w.end_array().key("wwpc").begin_array();
    for (u32 v : e.writer_pc) w.hex(v);
    w.end_array().key("wwcy").begin_array();
    for (u64 v : e.writer_cycle) w.uint(v);
    w.end_array().key("wwf").begin_array();
    for (u32 v : e.writer_frame) w.uint(v);
    w.end_array().key("wwt").begin_array();
    for (u32 v : e.writer_tcb) w.hex(v);
    w.end_array().end_object();
}

// Two dispatch records that a transitions dump folds into one run.
bool same_state(const ParityTraceEvent& a, const ParityTraceEvent& b) {
    // The pc, ra, sp, cycle and frame are not compared, so records that differ only there still
    // join a run. A single changed word in value ends it.
    return a.kind == 0 && b.kind == 0 && a.watched_epc == b.watched_epc && a.watched_state == b.watched_state &&
           std::memcmp(a.value, b.value, sizeof a.value) == 0;
}

}  // namespace

// Sums the sampler's one-second buckets over the last complete seconds. With now at 100 and a
// window of 10 it reads seconds 99 down to 90. Second 100 is left out because it is still filling.
// Without a sampler the sums stay 0.
void cmd_phase_profile(int id, const char* line) {
    const int window = arg_count(line, "window", kPhaseWindowDefault, kPhaseWindowMax);
    const PhaseSampler* p = phase_sampler();
    const u64 now = monotonic_second();
    u64 total = 0, interp = 0, native = 0, compiled = 0, gpu = 0, exc = 0;
    // The test against now keeps the unsigned subtraction below from wrapping when the clock has
    // run for less than the window.
    for (int i = 1; p && i <= window && (u64)i <= now; ++i) {
        const PhaseBucket& b = p->buckets[(now - (u64)i) % PHASE_BUCKETS];
        // Buckets are reused in a circle, so a slot may still hold an older second. Its stamp then
        // differs and the slot adds nothing, while window_s still reports the full window.
        if (b.second != now - (u64)i) continue;
        total += b.total, interp += b.interp, native += b.native, compiled += b.compiled, gpu += b.gpu, exc += b.exc;
    }
    // exc is not subtracted, because it is reported beside the five classes and not as one of
    // them. With 100 samples, of which 30 interp, 40 native, 10 compiled and 5 gpu, other is 15,
    // whatever exc is. The subtraction is unsigned and relies on the four classes being counted in
    // total as well.
    const u64 other = total - interp - native - compiled - gpu;
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("window_s").sint(window).key("samples").uint(total);
    count_share(w, "interp_samples", "interp_share", interp, total);
    count_share(w, "native_samples", "native_share", native, total);
    count_share(w, "static_samples", "static_share", compiled, total);
    count_share(w, "gpu_samples", "gpu_share", gpu, total);
    count_share(w, "other_samples", "other_share", other, total);
    count_share(w, "exc_samples", "exc_share", exc, total);
    w.key("samples_total").uint(p ? p->samples_total : 0).key("interp_total").uint(p ? p->interp_total : 0);
    r.send();
}

void cmd_starv_ring(int id, const char* line) {
    // Both arguments are read and their values dropped, so they do not change the reply.
    arg_count(line, "count", kStarvCountDefault, kStarvCountMax);
    json_get_int(line, "kind", -1);
    // The starvation ring keeps nothing in this build.
    Reply r(id);
    r.w().key("total").uint(starvation_ring_total()).key("returned").sint(0).key("entries").begin_array().end_array();
    r.send();
}

void cmd_data_shards(int id, const char* line) {
    int on = 0;
    // Without the argument the setting stays as it is and the command is a plain query.
    if (arg_switch(line, "enable", &on)) ds_set_enabled(on);
    char members[kDataShardsBuf] = "";
    ds_stats_json(members, sizeof members);
    send_members(id, members);
}

void cmd_vsync_query_hle(int id, const char* line) {
    // The three switches are independent, and one that is not given is left alone. The shared
    // variable is read only after arg_switch has reported a value.
    int on = 0;
    if (arg_switch(line, "enable", &on)) psx_vsync_query_hle_set_enabled(on);
    if (arg_switch(line, "horizon", &on)) psx_vsync_query_hle_set_horizon_enabled(on);
    if (arg_switch(line, "extra", &on)) psx_vsync_query_hle_set_extra_horizon_enabled(on);
    char members[kVsyncQueryBuf] = "";
    psx_vsync_query_hle_stats_json(members, sizeof members);
    send_members(id, members);
}

void cmd_warm_cd_route(int id, const char* line) {
    int on = 0;
    if (arg_switch(line, "enable", &on)) cdrom_warm_route_set_enabled(on);
    char members[kWarmRouteBuf] = "";
    cdrom_warm_route_stats_json(members, (int)sizeof members);
    send_members(id, members, true);
}

// Lists the most sampled addresses of one hot table. The arrays below hold kPhaseTopMax entries
// and the code looks at entry kept - 1, so top must lie between 1 and that limit.
void cmd_phase_hot(int id, const char* line) {
    const int top = arg_count(line, "top", kPhaseTopDefault, kPhaseTopMax);
    char set[16] = "native";
    arg_text(line, "set", set, sizeof set);
    // The first letter alone decides: a set that starts with s picks the compiled table, and other
    // text picks the native one.
    const bool compiled = set[0] == 's';
    const PhaseSampler* p = phase_sampler();
    const PhaseHotTable* t = p ? (compiled ? &p->compiled_hot : &p->native_hot) : nullptr;
    const u64 total = p ? (compiled ? p->compiled_total : p->native_total) : 0;
    // Keep the `top` largest counts, descending; ties keep the lower slot first.
    u32 keep_addr[kPhaseTopMax];
    u64 keep_count[kPhaseTopMax];
    int kept = 0;
    for (u32 s = 0; t && s < PHASE_HOT_SLOTS; ++s) {
        // Address 0 marks an unused slot.
        if (t->addr[s] == 0) continue;
        const u64 c = t->count[s];
        // With the list full, a count that does not beat the smallest kept one cannot enter. An
        // equal count is refused too, which favours the lower slot.
        if (kept == top && c <= keep_count[kept - 1]) continue;
        // A full list gives up its last place. With top 3 and counts 9, 7, 4, a new 7 starts at
        // place 2, stops behind the equal 7 and leaves 9, 7, 7.
        int at = kept < top ? kept : top - 1;
        while (at > 0 && keep_count[at - 1] < c) {
            keep_addr[at] = keep_addr[at - 1];
            keep_count[at] = keep_count[at - 1];
            --at;
        }
        keep_addr[at] = t->addr[s];
        keep_count[at] = c;
        if (kept < top) ++kept;
    }
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("set").string(compiled ? "static" : "native").key("phase_samples_total").uint(total);
    w.key("hash_drops").uint(t ? t->drops : 0).key("top").begin_array();
    for (int i = 0; i < kept; ++i) {
        w.begin_object().key("addr").hex(keep_addr[i]).key("samples").uint(keep_count[i]).key("share");
        // The share is taken of the table's whole total and not of the listed entries, so the
        // listed shares may add up to less than 1.
        json_fixed(w, share(keep_count[i], total), 4);
        w.end_object();
    }
    w.end_array();
    r.send();
}

void cmd_idle_skip(int id, const char* line) {
    int on = 0;
    if (arg_switch(line, "enable", &on)) g_idle_skip_enabled = on;
    Reply r(id);
    r.w().key("enabled").sint(g_idle_skip_enabled).key("skips").uint(g_idle_skip_count);
    r.w().key("cycles_skipped").uint(g_idle_skip_cycles).key("last_pc").hex(g_idle_skip_last_pc);
    r.w().key("last_quantum").uint(g_idle_skip_last_quantum);
    r.send();
}

// Shared body of the two lockstep commands, which differ in reply key, buffer size and the
// functions they call. Settings are applied before the report is written, and -1 stands for an
// argument that was not given.
template <typename RecordOnly, typename Window, typename Json>
void lockstep_command(int id, const char* line, const char* key, size_t size, RecordOnly record_only, Window window,
                      Json json) {
    const int lo = json_get_int(line, "lo", -1);
    const int hi = json_get_int(line, "hi", -1);
    const int ro = json_get_int(line, "record_only", -1);
    if (ro >= 0) record_only(ro);
    // The window changes only when both ends are given and not negative. A request with lo alone
    // leaves the earlier window in place.
    if (lo >= 0 && hi >= 0) window((u32)lo, (u32)hi);
    embed_report(id, key, size, [&](char* buf, size_t n) { json(buf, n); });
}

void cmd_lockstep(int id, const char* line) {
    lockstep_command(id, line, "lockstep", kLockstepBuf, ls_set_record_only, ls_set_window, ls_get_diverge_json);
}

void cmd_lockstep_func(int id, const char* line) {
    lockstep_command(id, line, "lockstep_func", kLockstepFuncBuf, ls_func_set_record_only, ls_func_set_window,
                     ls_get_func_json);
}

// sub picks the report and is handed on unchecked, with stats as the default.
void cmd_xlate(int id, const char* line) {
    char sub[32] = "stats";
    arg_text(line, "sub", sub, sizeof sub);
    embed_report(id, "xlate", kXlateBuf, [&](char* buf, size_t n) { text_xlate_debug_json(sub, buf, (i32)n); });
}

// Dumps the newest parity records, folding equal neighbours when transitions is set. In the reply,
// count is the number fetched from the ring and emitted the number written after folding and the
// length cap.
void cmd_parity_dump(int id, const char* line) {
    const int count = arg_count(line, "count", kParityCountMax, kParityCountMax);
    const bool transitions = json_get_int(line, "transitions", 0) != 0;
    ParityTraceEvent* events = static_cast<ParityTraceEvent*>(std::malloc(sizeof(ParityTraceEvent) * (size_t)count));
    if (!events) return send_error(id, "oom");
    const u32 n = parity_trace_get(events, (u32)count);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(parity_trace_total()).key("armed").sint(parity_trace_is_armed());
    w.key("frozen").sint(parity_trace_is_frozen()).key("count").uint(n).key("entries").begin_array();
    u32 emitted = 0;
    // The length is tested before a record is added, so the text can pass the cap by one record.
    for (u32 i = 0; i < n && w.wanted() <= kParityTextCap; ++i) {
        u32 reps = 1;
        // The index moves to the end of the run, so the record written is the last of its run.
        // Records A, A, A, B give the third A with reps 3, then B with reps 1.
        if (transitions) {
            while (i + 1 < n && same_state(events[i], events[i + 1])) ++i, ++reps;
        }
        parity_record(w, events[i], reps);
        ++emitted;
    }
    w.end_array().key("emitted").uint(emitted);
    r.send(true);
    std::free(events);
}

void cmd_parity_ctl(int id, const char* line) {
    // The reset comes before the arm switch, so a single request can clear the trace and then
    // start it.
    if (json_get_int(line, "reset", 0) != 0) parity_trace_reset();
    int on = 0;
    if (arg_switch(line, "arm", &on)) parity_trace_arm(on);
    Reply r(id);
    r.w().key("armed").sint(parity_trace_is_armed()).key("frozen").sint(parity_trace_is_frozen());
    r.w().key("total").uint(parity_trace_total());
    r.send(true);
}

void cmd_devtrace_dump(int id, const char* line) {
    const int count = arg_count(line, "count", kDeviceCountDefault, kDeviceCountMax);
    // The bounds are read as 64-bit numbers because cycle counts outgrow an int. The defaults
    // leave both ends open.
    const u64 cyc_lo = arg_number_text(line, "cyc_lo", 0);
    const u64 cyc_hi = arg_number_text(line, "cyc_hi", ~0ull);
    const int src = json_get_int(line, "src", -1);
    DeviceTraceEvent* events = static_cast<DeviceTraceEvent*>(std::malloc(sizeof(DeviceTraceEvent) * (size_t)count));
    if (!events) return send_error(id, "oom");
    const u32 n = device_trace_get(events, (u32)count);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(device_trace_total()).key("armed").sint(device_trace_is_armed()).key("count").uint(n);
    w.key("events").begin_array();
    u32 emitted = 0;
    for (u32 i = 0; i < n && w.wanted() <= kDeviceTextCap; ++i) {
        const DeviceTraceEvent& e = events[i];
        // The range includes cyc_lo and excludes cyc_hi, so 1000 to 2000 keeps cycle 1999 and
        // drops 2000. The filters see only the fetched records, so a match older than the newest
        // count records needs a larger count.
        if (e.cycle < cyc_lo || e.cycle >= cyc_hi || (src >= 0 && e.source != (u32)src)) continue;
        w.begin_object().key("seq").uint(e.seq).key("cycle").uint(e.cycle).key("frame").uint(e.frame);
        w.key("srcn").uint(e.source).key("src").string(device_source_str(e.source)).key("detail").uint(e.value);
        w.end_object();
        ++emitted;
    }
    w.end_array().key("emitted").uint(emitted);
    r.send(true);
    std::free(events);
}

void cmd_devtrace_ctl(int id, const char* line) {
    if (json_get_int(line, "reset", 0) != 0) device_trace_reset();
    int on = 0;
    if (arg_switch(line, "arm", &on)) device_trace_arm(on);
    Reply r(id);
    r.w().key("armed").sint(device_trace_is_armed()).key("total").uint(device_trace_total());
    r.send(true);
}

void cmd_latency(int id, const char* line) {
    const int window = json_get_int(line, "window", kLatencyWindowDefault);
    const bool raw = json_get_int(line, "raw", 0) != 0;
    const int count = json_get_int(line, "count", kLatencyRawDefault);
    char summary[kLatencySummaryBuf];
    // The result is used as the length of the summary, so the writer must return what it really
    // put in the buffer.
    const int n = latency_ring_summary_json(summary, sizeof summary, window);
    char* frames = raw ? static_cast<char*>(std::malloc(kLatencyRawBuf)) : nullptr;
    // This return comes before the Reply is built, so the request gets a single answer.
    if (raw && !frames) return send_error(id, "oom");
    Reply r(id);
    r.w().key("summary").raw_value(summary, (size_t)n);
    if (raw) {
        const int m = latency_ring_dump_json(frames, kLatencyRawBuf, count);
        r.w().key("frames").raw_value(frames, (size_t)m);
    }
    r.send();
    // Without raw the pointer is null, which free accepts.
    std::free(frames);
}

void cmd_game_options(int id, const char*) {
    embed_report(id, "go", kGameOptionsBuf, [](char* buf, size_t n) { game_options_debug_json(buf, n); });
}

// The report comes through the present hook table, which must be installed before this command
// runs.
void cmd_stack_profile(int id, const char*) {
    embed_report(id, "sp", kStackProfileBuf,
                 [](char* buf, size_t n) { g_psx_present_hooks->stack_profile_json(buf, n); });
}

void cmd_xprobe(int id, const char*) {
    embed_report(id, "xprobe", kXprobeBuf, [](char* buf, size_t n) { dirty_ram_xprobe_json(buf, n); });
}

// Arguments that are not given are passed on as 0. The reply repeats the requested values and does
// not read them back from the probe.
void cmd_xprobe_arm(int id, const char* line) {
    const int trip = json_get_int(line, "frame_trip", 0);
    const int kb = json_get_int(line, "stk_kb", 0);
    const int warmup = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(trip, kb, warmup);
    Reply r(id);
    r.w().key("frame_trip").sint(trip).key("stk_kb").sint(kb).key("warmup").sint(warmup);
    r.send();
}

void cmd_xprobe_watch(int id, const char* line) {
    char targets[512];
    // Without targets the watch list is left alone and the command just shows it.
    if (arg_text(line, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
    const int count = dirty_ram_xprobe_watch_count();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("count").sint(count).key("watching").begin_array();
    // Only the list's own text counts against the cap. A long list is cut off there, while count
    // still gives the full number of watched addresses.
    const size_t start = w.wanted();
    for (int i = 0; i < count && w.wanted() - start < kXprobeListCap; ++i) {
        u32 a = 0;
        if (dirty_ram_xprobe_watch_get(i, &a)) w.hex(a);
    }
    w.end_array();
    if (count == 0) w.key("note").string(kNoTargetsNote);
    r.send();
}

void cmd_ce_profile(int id, const char*) {
    char buf[256];
    const int n = ce_profile_json(buf, sizeof buf);
    // A result of 0 or less is embedded with length 0, and a positive one must not exceed the
    // buffer.
    embedded(id, "ce", buf, n);
}

}  // namespace psx_diag
