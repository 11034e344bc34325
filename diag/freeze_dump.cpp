// The freeze dump and the dump policy.
//
// The dump streams through a static buffer to a plain file descriptor with
// the JSON writer, so it can be written from a crash signal handler: no
// allocation, no stdio, no locks. A second writer (a crash during the dump)
// returns at once.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "diag/crash_trace_cpp.h"
#include "diag/debug_server.h"
#include "diag/diag_present_hooks.h"
#include "diag/diag_sources_cpp.h"
#include "diag/frame_recorder.h"
#include "diag/freeze_dump.h"
#include "runtime/core/json_writer_cpp.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/input/sio_diag.h"

namespace {

// Longest backend name kept, not counting the terminator, so s_backend below takes 32 bytes.
constexpr size_t kBackendMax = 31;
// Holds the longest name freeze_dump_format_path can build here: 16 characters of prefix, 31 of
// backend, 20 of epoch, 10 of sequence, two underscores and ".json" make 84, plus the terminator.
constexpr size_t kPathMax = 128;
constexpr size_t kStreamBuf = 65536;
constexpr u32 kScratchSize = 0x400;
constexpr u32 kOverlayPeek = 0x80165000;  // watched overlay area of the game
// Counts healthy observations, not time: how long an episode takes to end depends on how often the
// policy is called.
constexpr u32 kQuietToEndEpisode = 20;
constexpr u32 kFailuresToGiveUp = 3;

// Entry caps of the trace members.
constexpr u32 kCapWtraceAll = 262144;
constexpr u32 kCapWtrace = 65536;
// This cap and kCapDirtyBlock are passed to member writers; the other caps are only reported in
// the "caps" object, as their arrays are written empty.
constexpr u32 kCapFrames = 3600;
constexpr u32 kCapSioPc = 65536;
constexpr u32 kCapThread = 65536;
constexpr u32 kCapRestore = 65536;
constexpr u32 kCapFnEntry = 65536;
constexpr u32 kCapDirtyBlock = 262144;

// Used for the outermost object only, which puts each top-level member on its own line; nested
// objects and arrays take the writer's default layout.
constexpr psx::JsonLayout kLines{"\n  ", ",\n  ", ": ", "\n"};

char s_backend[kBackendMax + 1] = "psx-runtime";
// Set on the first fatal dump and never cleared, so a process makes one attempt at most, even if
// that attempt fails.
bool s_fatal_dumped = false;
std::atomic<bool> s_in_progress{false};
u32 s_sequence = 0;
// Static because a crash handler may run on a small alternate stack, which a 64 KiB local would
// overrun. s_in_progress keeps it to one writer at a time.
char s_stream[kStreamBuf];

struct FdSink {
    int fd;
    bool failed;
};

// The JSON writer's output callback. write() may take only part of the text, so the loop goes on
// with the rest. Once failed is set it stays set, and later calls write nothing and report false.
bool fd_sink(void* ctx, const char* text, size_t len) {
    FdSink* s = static_cast<FdSink*>(ctx);
    while (len > 0 && !s->failed) {
        ssize_t n = ::write(s->fd, text, len);
        // A signal that interrupts the call before any byte is written is no error, so the same
        // bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 counts as failure too; otherwise the loop could spin forever without
        // progress.
        if (n <= 0) {
            s->failed = true;
            break;
        }
        text += n;
        len -= (size_t)n;
    }
    return !s->failed;
}

// ---- Members ----

void frame_history_member(psx::JsonWriter& w, u32 cap) {
    w.begin_array();
    const FrameHistoryRecord* h = frame_history();
    const u64 count = frame_history_count();
    if (h && cap > 0 && count > 0) {
        // Takes the last cap frames, oldest first. With count 40000 and cap 3600 this starts at
        // frame 36400. With cap 38000 it would start at 2000, but the ring holds only 36000 slots,
        // so the next line raises the start to 4000.
        u64 first = count > cap ? count - cap : 0;
        if (count > FRAME_HISTORY_SLOTS && first < count - FRAME_HISTORY_SLOTS) first = count - FRAME_HISTORY_SLOTS;
        for (u64 f = first; f < count; ++f) {
            const FrameHistoryRecord& r = h[f % FRAME_HISTORY_SLOTS];
            // The frame counter can advance without a record being stored (the FMV-quiet mode),
            // which leaves an older frame in the slot. Such slots are skipped, so the array can
            // have gaps and hold fewer than cap entries.
            if (r.frame != (u32)f) continue;
            w.begin_object();
            w.key("frame").uint(r.frame).key("verify").sint(r.verify);
            w.key("sr").hex(r.sr).key("cause").hex(r.cause).key("epc").hex(r.epc);
            w.key("i_stat").hex(r.i_stat).key("i_mask").hex(r.i_mask);
            w.key("pad").hex(r.pad, 4).key("sio_stat").hex(r.sio_stat, 4).key("sio_ctrl").hex(r.sio_ctrl, 4);
            w.key("dispatch_count").uint(r.dispatch_count).key("total_dispatches").uint(r.total_dispatches);
            w.key("disp").begin_object();
            w.key("x").uint(r.disp_x).key("y").uint(r.disp_y).key("w").uint(r.disp_w).key("h").uint(r.disp_h);
            w.key("off").uint(r.disp_off);
            w.end_object();
            w.key("last_func").string(r.last_func);
            w.end_object();
        }
    }
    w.end_array();
}

void dirty_block_member(psx::JsonWriter& w, u32 cap) {
    w.begin_array();
    // Only the latest block record exists, not a ring, so the array has one entry at most; cap
    // merely decides whether it is written.
    if (g_dirty_ram_block_log_seq > 0 && cap >= 1) {
        const DirtyRamBlockLogRecord& r = g_dirty_ram_block_log;
        w.begin_object();
        w.key("seq").uint(r.seq).key("target").hex(r.target).key("ra").hex(r.ra);
        w.key("a0").hex(r.a0).key("a1").hex(r.a1).key("a2").hex(r.a2).key("a3").hex(r.a3);
        w.key("t0").hex(r.t0).key("t1").hex(r.t1).key("sp").hex(r.sp).key("frame").uint(r.frame);
        w.end_object();
    }
    w.end_array();
}

void peek(psx::JsonWriter& w, const char* name, u32 addr, u32 len, const u8* ram, const u8* scratch) {
    const u8* src = nullptr;
    // The length written is what the lookup grants, not what was asked for, so "len" always
    // matches the bytes in "hex".
    const u32 got = psx_diag::crash_peek_source(addr, len, ram, scratch, &src);
    w.key(name).begin_object();
    w.key("addr").hex(addr).key("len").uint(got).key("hex").hex_bytes(src, got);
    w.end_object();
}

// A null CPU record yields zeros rather than missing keys, so the dump keeps the same shape
// whatever state the runtime was in.
void cpu_members(psx::JsonWriter& w) {
    const CPUState* cpu = debug_cpu_ptr;
    const u8* ram = psx_diag::ram_ptr();
    const u8* scratch = psx_diag::scratchpad_ptr();
    const u32 sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
    w.key("cpu").begin_object();
    w.key("pc").hex(cpu ? cpu->pc : 0).key("hi").hex(cpu ? cpu->hi : 0).key("lo").hex(cpu ? cpu->lo : 0);
    w.key("sr").hex(sr).key("cause").hex(cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0);
    w.key("epc").hex(cpu ? cpu->cop0[PSX_COP0_EPC] : 0);
    // Bit 0 of SR is the current interrupt enable and bit 10 the mask bit for hardware interrupts;
    // an SR of 0x401 gives 1 for both.
    w.key("iec").uint(sr & 1).key("im2").uint((sr >> 10) & 1);
    w.key("gpr").begin_array();
    for (int i = 0; i < 32; ++i) w.hex(cpu ? cpu->gpr[i] : 0);
    w.end_array().end_object();
    w.key("scratchpad").hex_bytes(scratch, scratch ? kScratchSize : 0);

    const u32 ra = cpu ? cpu->gpr[31] : 0;
    const u32 s0 = cpu ? cpu->gpr[16] : 0;
    const u32 ra_al = ra & ~3u, s0_al = s0 & ~3u;
    w.key("ram_peeks").begin_object();
    // Shows 32 bytes before the return address and 32 from it on: ra 0x80010008 gives a window
    // from 0x8000FFE8. Below 32 the subtraction would wrap around, so the window then starts at
    // the aligned address itself.
    peek(w, "ra", ra < 32 ? ra_al : ra_al - 32, 64, ram, scratch);
    peek(w, "s0", s0 < 16 ? s0_al : s0_al - 16, 48, ram, scratch);
    bool found = false;
    const u32 target = psx_diag::crash_jal_target(ra, ram, scratch, &found);
    // When no target is found, the member is still written, with address 0 and a requested length
    // of 0.
    peek(w, "jal_target", found ? target : 0, found ? 64 : 0, ram, scratch);
    peek(w, "overlay_80165000", kOverlayPeek, 64, ram, scratch);
    w.end_object();
}

// The locals start at zero and are filled by the two getters before any key is written. The epoch
// is passed in so that the member matches the one in the file name.
void header_members(psx::JsonWriter& w, long long epoch) {
    u64 total_checks = 0, exc_entries = 0, reentry_blocks = 0;
    u32 dispatch_count = 0, in_exc = 0, cooldown = 0;
    psx_get_freeze_diag(&total_checks, &dispatch_count, &in_exc, &cooldown, &exc_entries, &reentry_blocks);
    u32 pending = 0, countdown = 0, card_active = 0;
    u16 sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&pending, &countdown, &sio_stat, &sio_ctrl, &card_active);

    w.key("backend").string(s_backend);
    w.key("wall_clock_epoch").sint(epoch);
    w.key("frame_count").uint(psx_diag::frame_now());
    w.key("psx_cycle_count").uint(psx_diag::cycle_now());
    w.key("current_func").hex(psx_diag::current_func());
    w.key("last_store_pc").hex(psx_diag::last_store_pc());
    w.key("total_checks").uint(total_checks);
    w.key("dispatch_count").uint(dispatch_count);
    w.key("in_exception").uint(in_exc);
    w.key("exception_entries").uint(exc_entries);
    w.key("exception_reentry_blocks").uint(reentry_blocks);
    w.key("sio_stat").hex(sio_stat, 4);
    w.key("sio_ctrl").hex(sio_ctrl, 4);
    w.key("sio_card_active").uint(card_active);
    w.key("i_stat").hex(psx_diag::istat_now());
    w.key("i_mask").hex(psx_diag::imask_now());
    w.key("mc_max_state").uint(sio_get_mc_max_state());
    w.key("tx_writes").uint(sio_get_tx_writes());
    w.key("dirty_ram_blocks").uint(g_dirty_ram_blocks_run);
    w.key("dirty_ram_insns").uint(g_dirty_ram_insns_run);
    w.key("dirty_pump_max_gap_insns").uint(g_dirty_pump_max_gap_insns);
    w.key("dirty_pump_count").uint(g_dirty_pump_count);
    w.key("tcp_send_stall_ms").uint(debug_server_get_tcp_stall_ms());
    w.key("tcp_clients_dropped").uint(debug_server_get_tcp_drops());
    w.key("bail_first").uint(g_psx_bail_first);
    w.key("bail_resolved").uint(g_psx_bail_resolved);
    w.key("bail_flattened").uint(g_psx_bail_flattened);
    w.key("bail_anomaly").uint(g_psx_bail_anomaly);
    w.key("present_slow_count").sint(g_psx_diag_present_hooks->present_slow_count());
    w.key("present_vsync_disabled").sint(g_psx_diag_present_hooks->present_vsync_disabled());
    // Constant because this writer is reached only through the fatal dump.
    w.key("wedge_kind").uint(FREEZE_WEDGE_FATAL);
    w.key("wedge_kind_name").string("fatal");
    w.key("caps").begin_object();
    w.key("wtrace_all").uint(kCapWtraceAll).key("wtrace").uint(kCapWtrace).key("frames").uint(kCapFrames);
    w.key("sio_pc").uint(kCapSioPc).key("thread").uint(kCapThread).key("restore").uint(kCapRestore);
    w.key("fn_entry").uint(kCapFnEntry).key("dirty_block").uint(kCapDirtyBlock);
    w.end_object();
}

// Traces that are not kept still appear as empty arrays, so a reader finds each key. The order
// here is the order in the file, which matters if a later member faults: what was already flushed
// precedes it.
void write_dump(psx::JsonWriter& w, long long epoch) {
    w.begin_object(kLines);
    header_members(w, epoch);
    w.key("heartbeat_ring").begin_array().end_array();
    // The traces this build does not keep.
    for (const char* name : {"wtrace_all", "wtrace"}) w.key(name).begin_array().end_array();
    w.key("frame_history");
    frame_history_member(w, kCapFrames);
    for (const char* name : {"sio_pc_trace", "thread_trace", "restore_trace", "fn_entry"})
        w.key(name).begin_array().end_array();
    w.key("dirty_block");
    dirty_block_member(w, kCapDirtyBlock);
    w.key("main_stack").begin_array().end_array();
    cpu_members(w);
    w.end_object().text("\n");
}

// A member writer onto a stdio file: 1 when the member was handed to the
// stream and the stream reports no error. The file is the caller's, so what
// its buffer still holds is the caller's to flush and check.
template <typename Body>
int to_file(FILE* f, Body body) {
    if (!f) return 0;
    char buf[4096];
    psx::JsonWriter w(buf, sizeof buf, psx::text_out_file_sink, f);
    body(w);
    // The flush must come before the ferror test, since the last buffered text reaches the stream
    // only here.
    const bool handed = w.flush();
    return handed && !std::ferror(f) ? 1 : 0;
}

int empty_array(FILE* f) {
    return to_file(f, [](psx::JsonWriter& w) { w.begin_array().end_array(); });
}

}  // namespace

extern "C" {

// Only stores the name used in the dump and its file name; it starts nothing. A null or empty name
// keeps the current one, and a longer one is cut to 31 bytes.
void freeze_heartbeat_start(const char* name) {
    if (!name || !*name) return;
    size_t n = std::strlen(name);
    if (n > kBackendMax) n = kBackendMax;
    std::memcpy(s_backend, name, n);
    s_backend[n] = '\0';
}

// Built by hand rather than with snprintf, which is not listed as
// signal-safe: the fatal dump names its file with this.
int freeze_dump_format_path(char* buf, size_t size, const char* backend, long long epoch, u32 seq) {
    if (!buf || size == 0 || !backend) return 0;
    psx::TextOut t(buf, size);
    t.put("psx_freeze_dump_");
    t.put(backend);
    t.put('_');
    t.put_sint(epoch);
    t.put('_');
    t.put_uint(seq);
    t.put(".json");
    return t.truncated() ? 0 : 1;
}

void freeze_heartbeat_fatal_dump(const char* reason) {
    (void)reason;
    if (s_fatal_dumped) return;
    s_fatal_dumped = true;
    const long long epoch = (long long)::time(nullptr);
    if (s_in_progress.exchange(true)) return;
    // Restored at the end, because code interrupted by a signal may still be about to read errno.
    const int saved_errno = errno;
    char path[kPathMax];
    if (!freeze_dump_format_path(path, sizeof path, s_backend, epoch, s_sequence++)) {
        s_in_progress = false;
        return;
    }
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        FdSink sink{fd, false};
        psx::JsonWriter w(s_stream, sizeof s_stream, fd_sink, &sink);
        write_dump(w, epoch);
        const bool flushed = w.flush();
        const bool closed = ::close(fd) == 0;
        // The flush pushes out what s_stream still holds, and close can report a late write error,
        // so all three results count. An incomplete file is removed rather than left as broken
        // JSON.
        if (!flushed || sink.failed || !closed) ::unlink(path);
    }
    errno = saved_errno;
    s_in_progress = false;
}

// Returns 1 when the caller should write a dump, then report its outcome through
// freeze_dump_policy_record_result. A non-zero busy leaves the whole state untouched, the quiet
// count included.
int freeze_dump_policy_observe(FreezeDumpPolicy* p, u32 kind, int busy) {
    if (!p || busy) return 0;
    if (kind == FREEZE_WEDGE_HEALTHY) {
        if (p->in_episode && ++p->quiet_count >= kQuietToEndEpisode) {
            p->quiet_count = 0;
            p->episode_kind = 0;
            p->in_episode = 0;
        }
        return 0;
    }
    if (kind != 1 && kind != 2 && kind != 3 && kind != 5) return 0;
    // Quiet observations must add up without a freeze in between: 19 healthy ones followed by a
    // kind 2 start again from zero.
    p->quiet_count = 0;
    if (p->in_episode) {
        // Only a kind-1 freeze arriving in another kind's episode goes on.
        if (!(kind == 1 && p->episode_kind != 1)) return 0;
    }
    p->in_episode = 1;
    p->episode_kind = kind;
    // Kind 1 has its own latch and failure count; kinds 2, 3 and 5 share the other, so a dump for
    // one of these also suppresses later episodes of the other two.
    const int cls = kind == 1 ? 1 : 0;
    if (p->latched[cls]) {
        ++p->suppressed;
        return 0;
    }
    p->pending_kind = kind;
    return 1;
}

// Without a pending kind this does nothing, so a repeated report is not counted twice.
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok) {
    if (!p || p->pending_kind == 0) return;
    const int cls = p->pending_kind == 1 ? 1 : 0;
    if (ok) {
        p->latched[cls] = 1;
        ++p->dumps_ok;
    } else {
        ++p->dumps_failed;
        if (++p->failures[cls] >= kFailuresToGiveUp) p->latched[cls] = 1;
        // Closing the episode lets the next observation of the same freeze ask again at once. If
        // kind 2 keeps failing, three requests are made; the third failure latches the class and
        // the fourth observation is only counted as suppressed.
        p->in_episode = 0;
        p->episode_kind = 0;
        p->quiet_count = 0;
    }
    p->pending_kind = 0;
}

// The cap has no effect on these six: each writes "[]" and returns 1 unless the file is null or
// the write fails.
int debug_server_freeze_dump_wtrace_all_json(FILE* f, u32) { return empty_array(f); }
int debug_server_freeze_dump_wtrace_json(FILE* f, u32) { return empty_array(f); }
int debug_server_freeze_dump_sio_pc_json(FILE* f, u32) { return empty_array(f); }
int debug_server_freeze_dump_thread_trace_json(FILE* f, u32) { return empty_array(f); }
int debug_server_freeze_dump_restore_trace_json(FILE* f, u32) { return empty_array(f); }
int debug_server_freeze_dump_fn_entry_json(FILE* f, u32) { return empty_array(f); }

// Here the caller's cap replaces kCapFrames; a cap of 0 gives an empty array and still counts as
// success.
int debug_server_freeze_dump_frame_history_json(FILE* f, u32 cap) {
    return to_file(f, [cap](psx::JsonWriter& w) { frame_history_member(w, cap); });
}

int debug_server_freeze_dump_dirty_block_json(FILE* f, u32 cap) {
    return to_file(f, [cap](psx::JsonWriter& w) { dirty_block_member(w, cap); });
}

}  // extern "C"
