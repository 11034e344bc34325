// The last-run report, the fatal halt and the process signal handlers.
//
// The report is built in a static buffer with the JSON writer and written
// with open/write/close/rename, so a crash handler can produce it without
// allocating, formatting through printf or taking locks. In a crash signal the report reads only plain
// variables of the other modules and leaves out what their functions would
// compute (overlay loader status and the embedded profile blocks).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "diag/crash_trace_cpp.h"
#include "diag/debug_server.h"
#include "diag/freeze_dump.h"
#include "diag/diag_sources_cpp.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/json_writer_cpp.h"

#ifndef PSX_BUILD_REVISION
#define PSX_BUILD_REVISION "unknown"
#endif

namespace {

constexpr size_t kReportCap = 8u << 20;
constexpr size_t kReasonCap = 384;
constexpr size_t kDegradedCap = 640;
constexpr size_t kReentryCap = 8192;
constexpr size_t kStackProfileCap = 24576;
constexpr size_t kXprobeCap = 1u << 20;
constexpr size_t kCeProfileCap = 49152;
constexpr u32 kRecentFnRing = 64;
constexpr u32 kDispatchTailMax = 256;
constexpr u32 kUnknownTailMax = 50;
constexpr u32 kScratchBase = 0x1F800000;
constexpr u32 kScratchSize = 0x400;
constexpr u32 kRamWindowLimit = 0x800000;
constexpr u32 kRamSize = 0x200000;
constexpr u32 kOverlayPeekOffset = 0x165000;  // watched overlay area of the game
constexpr size_t kAltStackSize = 65536;

char s_report[kReportCap];
size_t s_report_len = 0;
char s_reentry[kReentryCap];
char s_stack_profile[kStackProfileCap];
char s_xprobe[kXprobeCap];
char s_ce_profile[kCeProfileCap];
char s_signal_reason[64];
// The report is written under this name first and renamed into place, so a
// full disk or a kill during the write leaves the earlier report whole. It
// has the shared writer's temporary-file form ("<name>.tmp" and six letters
// or digits, here from the process id), so start-up sweeps a leftover away.
char s_report_tmp[sizeof PSX_LAST_RUN_REPORT_FILE + 16];
alignas(16) char s_altstack[kAltStackSize];

const char* volatile s_exit_origin = "unknown";
bool s_installed = false;

// Member and element layouts of the report: top-level members one per line,
// nested records on one line.
constexpr psx::JsonLayout kTopLevel{"\n  ", ",\n  ", ": ", "\n"};
constexpr psx::JsonLayout kPeekLines{"\n    ", ",\n    ", ": ", "\n  "};
constexpr psx::JsonStringRule kReasonText{psx::JsonStringRule::kDrop, kReasonCap - 1};
constexpr psx::JsonStringRule kDegradedText{psx::JsonStringRule::kBlank, kDegradedCap - 1};

// Runs one part of the report; a part that does not fit entirely is left
// out and the report goes on with the next one.
template <typename Part>
void piece(psx::JsonWriter& w, Part&& part) {
    const psx::JsonWriter::Mark m = w.mark();
    part();
    if (w.truncated()) w.rollback(m);
}

// A text member, or `fallback` when the text is empty once cleaned.
void text_member(psx::JsonWriter& w, const char* key, const char* text, const char* fallback) {
    w.key(key);
    if (psx::JsonWriter::escaped_length(text, kReasonText) == 0) w.string(fallback);
    else w.string(text, kReasonText);
}

bool read_guest_word(u32 addr, const u8* ram, const u8* scratchpad, u32* out) {
    const u8* src = nullptr;
    if (psx_diag::crash_peek_source(addr, 4, ram, scratchpad, &src) < 4) return false;
    *out = (u32)src[0] | ((u32)src[1] << 8) | ((u32)src[2] << 16) | ((u32)src[3] << 24);
    return true;
}

void peek(psx::JsonWriter& w, const char* name, u32 addr, u32 len, const u8* ram, const u8* scratchpad) {
    const u8* src = nullptr;
    u32 got = psx_diag::crash_peek_source(addr, len, ram, scratchpad, &src);
    piece(w, [&] {
        w.key(name).begin_object();
        w.key("addr").hex(addr).key("len").uint(got).key("hex").hex_bytes(src, got);
        w.end_object();
    });
}

// A block another module formats, as the value of a top-level member.
void embed(psx::JsonWriter& w, const char* key, int (*producer)(char*, size_t), char* scratch, size_t cap) {
    if (!producer) return;
    int n = producer(scratch, cap);
    if (n <= 0) return;
    size_t len = (size_t)n < cap ? (size_t)n : cap - 1;
    piece(w, [&] { w.key(key).raw_value(scratch, len); });
}

// The re-entry sites, which their producer writes as whole top-level
// members, each indented by two blanks and followed by ",\n".
void embed_reentry(psx::JsonWriter& w) {
    int n = dirty_ram_re954_json(s_reentry, kReentryCap);
    if (n <= 0) return;
    size_t len = (size_t)n < kReentryCap ? (size_t)n : kReentryCap - 1;
    const char* text = s_reentry;
    if (len >= 2 && text[0] == ' ' && text[1] == ' ') text += 2, len -= 2;
    if (len >= 2 && text[len - 2] == ',' && text[len - 1] == '\n') len -= 2;
    piece(w, [&] { w.raw_members(text, len); });
}

// Names the temporary file after this process, with plain digit
// arithmetic, so that a signal handler may do it too.
void prepare_report_tmp() {
    constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    constexpr size_t kUnique = 6;
    psx::TextOut t(s_report_tmp, sizeof s_report_tmp);
    t.put(PSX_LAST_RUN_REPORT_FILE);
    t.put(".tmp");
    char unique[kUnique + 1] = {};
    unsigned long id = (unsigned long)::getpid();
    for (size_t i = kUnique; i-- > 0; id /= 36) unique[i] = kDigits[id % 36];
    t.put(unique);
}

bool write_all(int fd, const char* p, size_t left) {
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        left -= (size_t)w;
    }
    return true;
}

// Writes the report through the temporary file, with async-signal-safe
// calls only. A temporary file an earlier write left (a process killed in
// the middle, or one that had this id before) is removed first, and the new
// one is made afresh, never opened through a link.
void write_report_file() {
    if (!s_report_tmp[0]) prepare_report_tmp();
    ::unlink(s_report_tmp);
    const int fd = ::open(s_report_tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    bool ok = write_all(fd, s_report, s_report_len);
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(s_report_tmp, PSX_LAST_RUN_REPORT_FILE) != 0) ::unlink(s_report_tmp);
}

void header_members(psx::JsonWriter& w, const char* reason, const char* degraded) {
    char stamp[21] = "";
    time_t now = ::time(nullptr);
    if (now != (time_t)-1) psx_diag::crash_format_utc((i64)now, stamp);
    piece(w, [&] {
        text_member(w, "reason", reason, "(unknown)");
        w.key("exit_origin").string(s_exit_origin, kReasonText);
        w.key("autocompile_degraded").uint(degraded ? 1 : 0);
        w.key("autocompile_degraded_reason").string(degraded, kDegradedText);
        w.key("build").string(PSX_BUILD_REVISION " (" __DATE__ " " __TIME__ ")");
        w.key("timestamp").string(stamp);
        w.key("frame").uint(psx_diag::frame_now());
        w.key("dispatch_depth").sint(g_psx_dispatch_depth);
        w.key("last_func_addr").hex(psx_diag::current_func());
        w.key("last_store_pc").hex(psx_diag::last_store_pc());
    });
}

void interp_member(psx::JsonWriter& w) {
    const char* why = g_dirty_ram_last_unsupported_reason;
    piece(w, [&] {
        w.key("interp_unsupported").begin_object(psx::kJsonSpaced);
        w.key("midblock_count").uint(g_dirty_ram_unsupported_midblock);
        w.key("pc").hex(g_dirty_ram_last_unsupported_pc);
        w.key("insn").hex(g_dirty_ram_last_unsupported_insn);
        text_member(w, "reason", why, "(none)");
        w.key("block_entry").hex(g_dirty_ram_last_unsupported_entry);
        w.key("entry_ra").hex(g_dirty_ram_last_unsupported_entry_ra);
        w.key("entry_sp").hex(g_dirty_ram_last_unsupported_entry_sp);
        w.key("insns_into_block").uint(g_dirty_ram_last_unsupported_insns);
        w.end_object();
    });
}

void cpu_member(psx::JsonWriter& w, const CPUState* cpu) {
    piece(w, [&] {
        w.key("cpu");
        if (!cpu) {
            w.null();
            return;
        }
        u32 sr = cpu->cop0[PSX_COP0_SR];
        w.begin_object(psx::kJsonSpaced);
        w.key("pc").hex(cpu->pc).key("hi").hex(cpu->hi).key("lo").hex(cpu->lo).key("sr").hex(sr);
        w.key("cause").hex(cpu->cop0[PSX_COP0_CAUSE]).key("epc").hex(cpu->cop0[PSX_COP0_EPC]);
        w.key("iec").uint(sr & 1).key("im2").uint((sr >> 10) & 1);
        w.key("gpr").begin_array();
        for (int i = 0; i < 32; ++i) w.hex(cpu->gpr[i]);
        w.end_array().end_object();
    });
}

void ram_peeks_member(psx::JsonWriter& w, const CPUState* cpu, const u8* ram, const u8* scratch) {
    const psx::JsonWriter::Mark m = w.mark();
    w.key("ram_peeks").begin_object(kPeekLines);
    u32 ra = cpu ? cpu->gpr[31] : 0;
    u32 s0 = cpu ? cpu->gpr[16] : 0;
    u32 ra_al = ra & ~3u;
    u32 s0_al = s0 & ~3u;
    peek(w, "ra", ra < 32 ? ra_al : ra_al - 32, 64, ram, scratch);
    peek(w, "s0", s0 < 16 ? s0_al : s0_al - 16, 48, ram, scratch);
    bool found = false;
    u32 target = psx_diag::crash_jal_target(ra, ram, scratch, &found);
    // Without a jump target the window is empty at address 0.
    peek(w, "jal_target", found ? target : 0, found ? 64 : 0, ram, scratch);
    peek(w, "overlay_80165000", 0x80000000u | kOverlayPeekOffset, 64, ram, scratch);
    peek(w, "scratchpad", kScratchBase, kScratchSize, ram, scratch);
    w.end_object();
    if (w.truncated()) w.rollback(m);
}

void overlay_member(psx::JsonWriter& w, bool in_signal) {
    int active = 0, valid = 0, checked = 0, file_found = 0;
    u32 last_crc = 0, loads = 0, invalidations = 0, revalidations = 0;
    u64 disp_native = 0, disp_interp = 0, stale = 0;
    u32 inprogress = 0;
    int frozen = 0, resim = 0, registered = 0;
    if (!in_signal) {
        inprogress = psx_diag::overlay_inprogress();
        frozen = overlay_loader_load_frozen();
        resim = g_psx_netplay_hooks->psx_netplay_is_resimulating();
        registered = overlay_loader_registered_count();
        overlay_loader_get_status(&active, &valid, &checked, nullptr, 0, nullptr, 0, nullptr, 0,
                                  nullptr, &last_crc, &file_found);
        overlay_loader_get_counters(&loads, &invalidations, nullptr, &disp_native, &disp_interp,
                                    &stale, nullptr, nullptr, nullptr, nullptr, &revalidations);
    }
    piece(w, [&] {
        w.key("overlay_loader").begin_object(psx::kJsonSpaced);
        w.key("inprogress").hex(inprogress);
        w.key("load_freeze").sint(frozen);
        w.key("resimulating").sint(resim);
        w.key("loads_allowed").uint(!frozen && !resim ? 1 : 0);
        w.key("active").sint(active);
        w.key("valid_count").sint(valid);
        w.key("registered").sint(registered);
        w.key("regions_checked").sint(checked);
        w.key("last_crc").hex(last_crc);
        w.key("last_file_found").sint(file_found);
        w.key("loads").uint(loads);
        w.key("invalidations").uint(invalidations);
        w.key("revalidations").uint(revalidations);
        w.key("stale_blocked").uint(stale);
        w.key("disp_native").uint(disp_native);
        w.key("disp_interp").uint(disp_interp);
        w.end_object();
    });
}

// {"total": T, "count": C, "<list>": [...]}: the head of a tail member.
void tail_head(psx::JsonWriter& w, const char* key, u64 total, u64 count, const char* list) {
    w.key(key).begin_object(psx::kJsonSpaced);
    w.key("total").uint(total).key("count").uint(count).key(list).begin_array();
}

void recent_members(psx::JsonWriter& w) {
    using RecentFn = psx::RingIndex<kRecentFnRing>;
    u32 total = g_psx_recent_fn_i;
    u64 first = RecentFn::tail_start(total, kRecentFnRing);
    piece(w, [&] {
        w.key("recursion_func").hex(g_psx_recursion_func);
        tail_head(w, "recent_fn", total, total - first, "addrs");
        for (u64 s = first; s < total; ++s) w.hex(g_psx_recent_fn[RecentFn::slot(s)]);
        w.end_array().end_object();
    });
}

void dispatch_tail_member(psx::JsonWriter& w) {
    u64 total = crash_trace_dispatch_seq_get();
    u32 count = total < kDispatchTailMax ? (u32)total : kDispatchTailMax;
    piece(w, [&] {
        tail_head(w, "dispatch_tail", total, count, "addrs");
        for (u32 i = 0; i < count; ++i) w.hex(crash_trace_dispatch_ring_get(total - count + i));
        w.end_array().end_object();
    });
}

void unknown_tail_member(psx::JsonWriter& w) {
    u64 total = crash_trace_unknown_seq_get();
    u32 count = total < kUnknownTailMax ? (u32)total : kUnknownTailMax;
    const psx::JsonWriter::Mark m = w.mark();
    tail_head(w, "unknown_dispatch_tail", total, count, "entries");
    for (u32 i = 0; i < count; ++i) {
        UnknownDispatchEntry e;
        crash_trace_unknown_get(&e, total - count + i);
        piece(w, [&] {
            w.begin_object();
            w.key("seq").uint(e.seq).key("addr").hex(e.addr).key("phys").hex(e.phys);
            w.key("ra").hex(e.ra).key("a0").hex(e.a0).key("a1").hex(e.a1).key("frame").uint(e.frame);
            w.end_object();
        });
    }
    w.end_array().end_object();
    if (w.truncated()) w.rollback(m);
}

void dirty_block_member(psx::JsonWriter& w) {
    u64 total = g_dirty_ram_block_log_seq;
    bool have = total > 0;
    piece(w, [&] {
        tail_head(w, "dirty_block_tail", total, have ? 1 : 0, "entries");
        if (have) {
            const DirtyRamBlockLogRecord& r = g_dirty_ram_block_log;
            w.begin_object();
            w.key("seq").uint(r.seq).key("target").hex(r.target).key("ra").hex(r.ra);
            w.key("a0").hex(r.a0).key("a1").hex(r.a1).key("frame").uint(r.frame);
            w.end_object();
        }
        w.end_array().end_object();
    });
}

// Builds and writes the report. in_signal: called from a crash or quit
// signal, so only plain variables of other modules are read.
void build_report(const char* reason, bool in_signal) {
    int saved_errno = errno;
    const CPUState* cpu = debug_cpu_ptr;
    const u8* ram = psx_diag::ram_ptr();
    const u8* scratch = psx_diag::scratchpad_ptr();
    const char* degraded = nullptr;
    if (!in_signal) degraded = autocompile_degraded_reason();

    psx::JsonWriter w(s_report, kReportCap);
    w.begin_object(kTopLevel);
    header_members(w, reason, degraded);
    interp_member(w);
    cpu_member(w, cpu);
    ram_peeks_member(w, cpu, ram, scratch);
    overlay_member(w, in_signal);
    recent_members(w);
    if (!in_signal) {
        embed_reentry(w);
        embed(w, "stack_profile", g_psx_present_hooks->stack_profile_json, s_stack_profile, kStackProfileCap);
        embed(w, "xprobe", dirty_ram_xprobe_json, s_xprobe, kXprobeCap);
    }
    embed(w, "ce_profile", ce_profile_json, s_ce_profile, kCeProfileCap);
    dispatch_tail_member(w);
    unknown_tail_member(w);
    dirty_block_member(w);
    w.end_object().text("\n");
    s_report_len = w.length();
    write_report_file();
    errno = saved_errno;
}

void format_signal_reason(int sig) {
    psx::TextOut t(s_signal_reason, sizeof s_signal_reason);
    t.put("signal_");
    t.put_sint(sig);
}

void write_stderr(const char* s) {
    size_t n = std::strlen(s);
    while (n > 0) {
        ssize_t w = ::write(STDERR_FILENO, s, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        s += w;
        n -= (size_t)w;
    }
}

extern "C" void psx_signal_handler(int sig) {
    format_signal_reason(sig);
    build_report(s_signal_reason, true);
    if (!g_psx_fatal_reason) g_psx_fatal_reason = s_signal_reason;
    freeze_heartbeat_fatal_dump(s_signal_reason);
    // Installed with SA_RESETHAND | SA_NODEFER: the default action is back
    // in place, so raising ends the process the way the signal would have.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

extern "C" void psx_soft_exit_handler(int sig) {
    if (!g_psx_quit_requested) {
        g_psx_quit_requested = 1;
        write_stderr("psx: quit requested, shutting down (send the signal again to stop at once)\n");
        return;
    }
    // Nobody turned the first request into a shutdown: stop now, leaving
    // the report behind. Exit handlers cannot run from a signal handler.
    format_signal_reason(sig);
    if (!g_psx_fatal_reason) build_report(s_signal_reason, true);
    ::_exit(0);
}

// A write to a closed pipe or socket (standard output piped into a program
// that has exited, a debug client gone) then fails with EPIPE and the run
// goes on. Caught rather than ignored: an ignored signal stays ignored in
// the programs the launcher starts, a caught one is back at its default.
extern "C" void psx_broken_pipe_handler(int) {}

extern "C" void psx_atexit_handler(void) {
    if (!g_psx_fatal_reason) build_report("atexit", false);
}

void install(int sig, void (*fn)(int), int flags) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    ::sigaction(sig, &sa, nullptr);
}

}  // namespace

namespace psx_diag {

u32 crash_peek_source(u32 addr, u32 len, const u8* ram, const u8* scratchpad, const u8** src) {
    u32 phys = addr & 0x1FFFFFFF;
    *src = nullptr;
    if (phys >= kScratchBase && phys < kScratchBase + kScratchSize) {
        if (!scratchpad) return 0;
        u32 off = phys - kScratchBase;
        *src = scratchpad + off;
        return len < kScratchSize - off ? len : kScratchSize - off;
    }
    if (phys < kRamWindowLimit) {
        if (!ram) return 0;
        u32 off = phys & (kRamSize - 1);
        *src = ram + off;
        return len < kRamSize - off ? len : kRamSize - off;
    }
    return 0;
}

u32 crash_jal_target(u32 ra, const u8* ram, const u8* scratchpad, bool* found) {
    *found = false;
    if (ra <= 7) return 0;
    u32 at = (ra & ~3u) - 8;
    u32 word = 0;
    if (!read_guest_word(at, ram, scratchpad, &word)) return 0;
    u32 op = word >> 26;
    if (op != 2 && op != 3) return 0;
    *found = true;
    return (at & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
}

void crash_format_utc(i64 seconds, char out[21]) {
    i64 days = seconds / 86400;
    i64 rem = seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    i64 z = days + 719468;
    i64 era = (z >= 0 ? z : z - 146096) / 146097;
    i64 doe = z - era * 146097;
    i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    i64 y = yoe + era * 400;
    i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    i64 mp = (5 * doy + 2) / 153;
    i64 d = doy - (153 * mp + 2) / 5 + 1;
    i64 m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    if (y < 0 || y > 9999) {
        out[0] = '\0';
        return;
    }
    int h = (int)(rem / 3600), mi = (int)(rem % 3600 / 60), s = (int)(rem % 60);
    auto two = [](char* p, int v) {
        p[0] = (char)('0' + v / 10);
        p[1] = (char)('0' + v % 10);
    };
    two(out, (int)(y / 100));
    two(out + 2, (int)(y % 100));
    out[4] = '-';
    two(out + 5, (int)m);
    out[7] = '-';
    two(out + 8, (int)d);
    out[10] = 'T';
    two(out + 11, h);
    out[13] = ':';
    two(out + 14, mi);
    out[16] = ':';
    two(out + 17, s);
    out[19] = 'Z';
    out[20] = '\0';
}

}  // namespace psx_diag

extern "C" {

void psx_crash_trace_set_exit_origin(const char* origin) {
    if (origin) s_exit_origin = origin;
}

void psx_crash_trace_dump(const char* reason) { build_report(reason, false); }

int psx_crash_trace_quit_requested(void) { return g_psx_quit_requested ? 1 : 0; }

void psx_crash_trace_install_handlers(void) {
    if (s_installed) return;
    s_installed = true;
    prepare_report_tmp();
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = s_altstack;
    ss.ss_size = sizeof s_altstack;
    ::sigaltstack(&ss, nullptr);  // lets a stack overflow still be reported
    const int crash_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    install(SIGSEGV, psx_signal_handler, crash_flags);
    install(SIGINT, psx_soft_exit_handler, SA_RESTART);
    install(SIGTERM, psx_soft_exit_handler, SA_RESTART);
    install(SIGUSR1, psx_soft_exit_handler, SA_RESTART);
    install(SIGABRT, psx_signal_handler, crash_flags);
    install(SIGPIPE, psx_broken_pipe_handler, SA_RESTART);
    std::atexit(psx_atexit_handler);
}

void psx_crash_trace_write_fatal_reports(const char* reason) {
    build_report(reason, false);
    freeze_heartbeat_fatal_dump(reason);
}

}  // extern "C"
