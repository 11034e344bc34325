// The last-run report, the fatal halt and the process signal handlers.
//
// The report is built in a static buffer with hand-written formatting and
// written with open/write/close, so a crash handler can produce it without
// allocating or taking locks. In a crash signal the report reads only plain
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
#include "diag/diag_sources_cpp.h"

#ifndef PSX_BUILD_REVISION
#define PSX_BUILD_REVISION "unknown"
#endif

extern "C" {
// One-record interpreter block log of the execution module.
struct DirtyRamBlockLogRecord {
    u64 seq;
    u32 target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
};
PSX_WEAK extern DirtyRamBlockLogRecord g_dirty_ram_block_log;
PSX_WEAK extern u64 g_dirty_ram_block_log_seq;
PSX_WEAK int overlay_loader_registered_count(void);
}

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
alignas(16) char s_altstack[kAltStackSize];

const char* volatile s_exit_origin = "unknown";
volatile sig_atomic_t s_quit_requested = 0;
bool s_installed = false;

// One formatted piece of the report, built on the stack and appended whole
// or not at all.
struct Piece {
    char b[4096];
    size_t n = 0;
    bool over = false;

    void ch(char c) {
        if (n < sizeof b) b[n++] = c;
        else over = true;
    }
    void str(const char* s) {
        while (s && *s) ch(*s++);
    }
    void udec(u64 v) {
        char t[24];
        int i = 0;
        do {
            t[i++] = (char)('0' + v % 10);
            v /= 10;
        } while (v);
        while (i) ch(t[--i]);
    }
    void idec(i64 v) {
        if (v < 0) {
            ch('-');
            udec((u64)0 - (u64)v);
        } else {
            udec((u64)v);
        }
    }
    void hexdigits(u32 v, int digits, bool upper) {
        const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        for (int i = digits - 1; i >= 0; --i) ch(d[(v >> (i * 4)) & 0xF]);
    }
    void hex8q(u32 v) {  // "0x%08X" as a JSON string
        str("\"0x");
        hexdigits(v, 8, true);
        ch('"');
    }
    void quoted(const char* s) {
        ch('"');
        str(s);
        ch('"');
    }
    void key(const char* k) {  // a top-level member: new line, two blanks
        str("  \"");
        str(k);
        str("\": ");
    }
};

void append_raw(const char* s, size_t n) {
    if (n > kReportCap - s_report_len) return;
    std::memcpy(s_report + s_report_len, s, n);
    s_report_len += n;
}

void append(const Piece& p) {
    if (!p.over) append_raw(p.b, p.n);
}

// Copies text escaping '"' and '\\'; control characters are dropped (or
// blanked with blank_below), stopping before the copy reaches cap bytes.
void escape_into(char* out, size_t cap, const char* in, unsigned blank_below, bool drop_controls) {
    size_t n = 0;
    for (; in && *in; ++in) {
        unsigned char c = (unsigned char)*in;
        char buf[2];
        size_t k = 0;
        if (c == '"' || c == '\\') {
            buf[k++] = '\\';
            buf[k++] = (char)c;
        } else if (drop_controls && c < 0x20) {
            continue;
        } else if (c < blank_below) {
            buf[k++] = ' ';
        } else {
            buf[k++] = (char)c;
        }
        if (n + k >= cap) break;
        for (size_t i = 0; i < k; ++i) out[n++] = buf[i];
    }
    out[n] = '\0';
}

bool read_guest_word(u32 addr, const u8* ram, const u8* scratchpad, u32* out) {
    const u8* src = nullptr;
    if (psx_diag::crash_peek_source(addr, 4, ram, scratchpad, &src) < 4) return false;
    *out = (u32)src[0] | ((u32)src[1] << 8) | ((u32)src[2] << 16) | ((u32)src[3] << 24);
    return true;
}

void peek(const char* name, u32 addr, u32 len, const u8* ram, const u8* scratchpad, bool last) {
    const u8* src = nullptr;
    u32 got = psx_diag::crash_peek_source(addr, len, ram, scratchpad, &src);
    Piece p;
    p.str("    \"");
    p.str(name);
    p.str("\": {\"addr\":");
    p.hex8q(addr);
    p.str(",\"len\":");
    p.udec(got);
    p.str(",\"hex\":\"");
    for (u32 i = 0; i < got; ++i) p.hexdigits(src[i], 2, false);
    p.str("\"}");
    p.str(last ? "\n" : ",\n");
    append(p);
}

void embed(const char* key, int (*producer)(char*, size_t), char* scratch, size_t cap) {
    if (!producer) return;
    int n = producer(scratch, cap);
    if (n <= 0) return;
    size_t len = (size_t)n < cap ? (size_t)n : cap - 1;
    Piece p;
    p.key(key);
    append(p);
    append_raw(scratch, len);
    append_raw(",\n", 2);
}

void write_report_file() {
    int fd = ::open(PSX_LAST_RUN_REPORT_FILE, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t off = 0;
    while (off < s_report_len) {
        ssize_t w = ::write(fd, s_report + off, s_report_len - off);
        if (w < 0) {
            if (errno == EINTR) continue;
            break;
        }
        off += (size_t)w;
    }
    ::close(fd);
}

// Builds and writes the report. in_signal: called from a crash or quit
// signal, so only plain variables of other modules are read.
void build_report(const char* reason, bool in_signal) {
    int saved_errno = errno;
    s_report_len = 0;
    const CPUState* cpu = debug_cpu_ptr;
    const u8* ram = psx_diag::ram_ptr();
    const u8* scratch = psx_diag::scratchpad_ptr();

    char esc_reason[kReasonCap];
    escape_into(esc_reason, sizeof esc_reason, reason, 0, true);
    if (!esc_reason[0]) std::strcpy(esc_reason, "(unknown)");

    const char* degraded = nullptr;
    if (!in_signal && autocompile_degraded_reason) degraded = autocompile_degraded_reason();
    char esc_degraded[kDegradedCap];
    escape_into(esc_degraded, sizeof esc_degraded, degraded, 0x21, false);

    char esc_origin[kReasonCap];
    escape_into(esc_origin, sizeof esc_origin, s_exit_origin, 0, true);

    char stamp[21] = "";
    time_t now = ::time(nullptr);
    if (now != (time_t)-1) psx_diag::crash_format_utc((i64)now, stamp);

    {
        Piece p;
        p.str("{\n");
        p.key("reason"); p.quoted(esc_reason); p.str(",\n");
        p.key("exit_origin"); p.quoted(esc_origin); p.str(",\n");
        p.key("autocompile_degraded"); p.udec(degraded ? 1 : 0); p.str(",\n");
        p.key("autocompile_degraded_reason"); p.quoted(esc_degraded); p.str(",\n");
        p.key("build"); p.quoted(PSX_BUILD_REVISION " (" __DATE__ " " __TIME__ ")"); p.str(",\n");
        p.key("timestamp"); p.quoted(stamp); p.str(",\n");
        p.key("frame"); p.udec(psx_diag::frame_now()); p.str(",\n");
        p.key("dispatch_depth");
        p.idec(&g_psx_dispatch_depth ? g_psx_dispatch_depth : 0);
        p.str(",\n");
        p.key("last_func_addr"); p.hex8q(psx_diag::current_func()); p.str(",\n");
        p.key("last_store_pc"); p.hex8q(psx_diag::last_store_pc()); p.str(",\n");
        append(p);
    }
    {
        Piece p;
        char why[kReasonCap];
        const char* r = &g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason
                                                             : nullptr;
        escape_into(why, sizeof why, r, 0, true);
        if (!why[0]) std::strcpy(why, "(none)");
        auto w32 = [](const u32* v) -> u32 { return v ? *v : 0; };
        p.key("interp_unsupported");
        p.str("{\"midblock_count\": ");
        p.udec(&g_dirty_ram_unsupported_midblock ? g_dirty_ram_unsupported_midblock : 0);
        p.str(", \"pc\": "); p.hex8q(w32(&g_dirty_ram_last_unsupported_pc));
        p.str(", \"insn\": "); p.hex8q(w32(&g_dirty_ram_last_unsupported_insn));
        p.str(", \"reason\": "); p.quoted(why);
        p.str(", \"block_entry\": "); p.hex8q(w32(&g_dirty_ram_last_unsupported_entry));
        p.str(", \"entry_ra\": "); p.hex8q(w32(&g_dirty_ram_last_unsupported_entry_ra));
        p.str(", \"entry_sp\": "); p.hex8q(w32(&g_dirty_ram_last_unsupported_entry_sp));
        p.str(", \"insns_into_block\": "); p.udec(w32(&g_dirty_ram_last_unsupported_insns));
        p.str("},\n");
        append(p);
    }
    {
        Piece p;
        p.key("cpu");
        if (cpu) {
            u32 sr = cpu->cop0[PSX_COP0_SR];
            p.str("{\"pc\": "); p.hex8q(cpu->pc);
            p.str(", \"hi\": "); p.hex8q(cpu->hi);
            p.str(", \"lo\": "); p.hex8q(cpu->lo);
            p.str(", \"sr\": "); p.hex8q(sr);
            p.str(", \"cause\": "); p.hex8q(cpu->cop0[PSX_COP0_CAUSE]);
            p.str(", \"epc\": "); p.hex8q(cpu->cop0[PSX_COP0_EPC]);
            p.str(", \"iec\": "); p.udec(sr & 1);
            p.str(", \"im2\": "); p.udec((sr >> 10) & 1);
            p.str(", \"gpr\": [");
            for (int i = 0; i < 32; ++i) {
                if (i) p.ch(',');
                p.hex8q(cpu->gpr[i]);
            }
            p.str("]},\n");
        } else {
            p.str("null,\n");
        }
        append(p);
    }
    {
        Piece p;
        p.key("ram_peeks");
        p.str("{\n");
        append(p);
        u32 ra = cpu ? cpu->gpr[31] : 0;
        u32 s0 = cpu ? cpu->gpr[16] : 0;
        u32 ra_al = ra & ~3u;
        u32 s0_al = s0 & ~3u;
        peek("ra", ra < 32 ? ra_al : ra_al - 32, 64, ram, scratch, false);
        peek("s0", s0 < 16 ? s0_al : s0_al - 16, 48, ram, scratch, false);
        bool found = false;
        u32 target = psx_diag::crash_jal_target(ra, ram, scratch, &found);
        if (found) {
            peek("jal_target", target, 64, ram, scratch, false);
        } else {
            static const char kEmpty[] =
                "    \"jal_target\": {\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"},\n";
            append_raw(kEmpty, sizeof kEmpty - 1);
        }
        peek("overlay_80165000", 0x80000000u | kOverlayPeekOffset, 64, ram, scratch, false);
        peek("scratchpad", kScratchBase, kScratchSize, ram, scratch, true);
        append_raw("  },\n", 5);
    }
    {
        int active = 0, valid = 0, checked = 0, file_found = 0;
        u32 last_crc = 0, loads = 0, invalidations = 0, revalidations = 0;
        u64 disp_native = 0, disp_interp = 0, stale = 0;
        u32 inprogress = 0;
        int frozen = 0, resim = 0, registered = 0;
        if (!in_signal) {
            inprogress = psx_diag::overlay_inprogress();
            if (overlay_loader_load_frozen) frozen = overlay_loader_load_frozen();
            if (psx_netplay_is_resimulating) resim = psx_netplay_is_resimulating();
            if (overlay_loader_registered_count) registered = overlay_loader_registered_count();
            if (overlay_loader_get_status) {
                overlay_loader_get_status(&active, &valid, &checked, nullptr, 0, nullptr, 0,
                                          nullptr, 0, nullptr, &last_crc, &file_found);
            }
            if (overlay_loader_get_counters) {
                overlay_loader_get_counters(&loads, &invalidations, nullptr, &disp_native,
                                            &disp_interp, &stale, nullptr, nullptr, nullptr,
                                            nullptr, &revalidations);
            }
        }
        Piece p;
        p.key("overlay_loader");
        p.str("{\"inprogress\": "); p.hex8q(inprogress);
        p.str(", \"load_freeze\": "); p.idec(frozen);
        p.str(", \"resimulating\": "); p.idec(resim);
        p.str(", \"loads_allowed\": "); p.udec(!frozen && !resim ? 1 : 0);
        p.str(", \"active\": "); p.idec(active);
        p.str(", \"valid_count\": "); p.idec(valid);
        p.str(", \"registered\": "); p.idec(registered);
        p.str(", \"regions_checked\": "); p.idec(checked);
        p.str(", \"last_crc\": "); p.hex8q(last_crc);
        p.str(", \"last_file_found\": "); p.idec(file_found);
        p.str(", \"loads\": "); p.udec(loads);
        p.str(", \"invalidations\": "); p.udec(invalidations);
        p.str(", \"revalidations\": "); p.udec(revalidations);
        p.str(", \"stale_blocked\": "); p.udec(stale);
        p.str(", \"disp_native\": "); p.udec(disp_native);
        p.str(", \"disp_interp\": "); p.udec(disp_interp);
        p.str("},\n");
        append(p);
    }
    {
        Piece p;
        p.key("recursion_func");
        p.hex8q(&g_psx_recursion_func ? g_psx_recursion_func : 0);
        p.str(",\n");
        u32 total = &g_psx_recent_fn_i ? g_psx_recent_fn_i : 0;
        u32 count = total < kRecentFnRing ? total : kRecentFnRing;
        if (!&g_psx_recent_fn) count = 0;
        p.key("recent_fn");
        p.str("{\"total\": "); p.udec(total);
        p.str(", \"count\": "); p.udec(count);
        p.str(", \"addrs\": [");
        for (u32 i = 0; i < count; ++i) {
            if (i) p.ch(',');
            p.hex8q(g_psx_recent_fn[(total - count + i) % kRecentFnRing]);
        }
        p.str("]},\n");
        append(p);
    }
    if (!in_signal) {
        if (dirty_ram_re954_json) {
            int n = dirty_ram_re954_json(s_reentry, kReentryCap);
            if (n > 0) append_raw(s_reentry, (size_t)n < kReentryCap ? (size_t)n : kReentryCap - 1);
        }
        embed("stack_profile", stack_profile_json, s_stack_profile, kStackProfileCap);
        embed("xprobe", dirty_ram_xprobe_json, s_xprobe, kXprobeCap);
    }
    embed("ce_profile", ce_profile_json, s_ce_profile, kCeProfileCap);
    {
        Piece p;
        u64 total = crash_trace_dispatch_seq_get();
        u32 count = total < kDispatchTailMax ? (u32)total : kDispatchTailMax;
        p.key("dispatch_tail");
        p.str("{\"total\": "); p.udec(total);
        p.str(", \"count\": "); p.udec(count);
        p.str(", \"addrs\": [");
        for (u32 i = 0; i < count; ++i) {
            if (i) p.ch(',');
            p.hex8q(crash_trace_dispatch_ring_get(total - count + i));
        }
        p.str("]},\n");
        append(p);
    }
    {
        u64 total = crash_trace_unknown_seq_get();
        u32 count = total < kUnknownTailMax ? (u32)total : kUnknownTailMax;
        Piece p;
        p.key("unknown_dispatch_tail");
        p.str("{\"total\": "); p.udec(total);
        p.str(", \"count\": "); p.udec(count);
        p.str(", \"entries\": [");
        append(p);
        for (u32 i = 0; i < count; ++i) {
            UnknownDispatchEntry e;
            crash_trace_unknown_get(&e, total - count + i);
            Piece q;
            if (i) q.ch(',');
            q.str("{\"seq\":"); q.udec(e.seq);
            q.str(",\"addr\":"); q.hex8q(e.addr);
            q.str(",\"phys\":"); q.hex8q(e.phys);
            q.str(",\"ra\":"); q.hex8q(e.ra);
            q.str(",\"a0\":"); q.hex8q(e.a0);
            q.str(",\"a1\":"); q.hex8q(e.a1);
            q.str(",\"frame\":"); q.udec(e.frame);
            q.ch('}');
            append(q);
        }
        append_raw("]},\n", 4);
    }
    {
        u64 total = &g_dirty_ram_block_log_seq ? g_dirty_ram_block_log_seq : 0;
        bool have = total > 0 && &g_dirty_ram_block_log;
        Piece p;
        p.key("dirty_block_tail");
        p.str("{\"total\": "); p.udec(total);
        p.str(", \"count\": "); p.udec(have ? 1 : 0);
        p.str(", \"entries\": [");
        if (have) {
            const DirtyRamBlockLogRecord& r = g_dirty_ram_block_log;
            p.str("{\"seq\":"); p.udec(r.seq);
            p.str(",\"target\":"); p.hex8q(r.target);
            p.str(",\"ra\":"); p.hex8q(r.ra);
            p.str(",\"a0\":"); p.hex8q(r.a0);
            p.str(",\"a1\":"); p.hex8q(r.a1);
            p.str(",\"frame\":"); p.udec(r.frame);
            p.ch('}');
        }
        p.str("]}\n}\n");
        append(p);
    }
    write_report_file();
    errno = saved_errno;
}

void format_signal_reason(int sig) {
    Piece p;
    p.str("signal_");
    p.idec(sig);
    size_t n = p.n < sizeof s_signal_reason - 1 ? p.n : sizeof s_signal_reason - 1;
    std::memcpy(s_signal_reason, p.b, n);
    s_signal_reason[n] = '\0';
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
    if (!s_quit_requested) {
        s_quit_requested = 1;
        write_stderr("psx: quit requested, shutting down (send the signal again to stop at once)\n");
        return;
    }
    // Nobody turned the first request into a shutdown: stop now, leaving
    // the report behind. Exit handlers cannot run from a signal handler.
    format_signal_reason(sig);
    if (!g_psx_fatal_reason) build_report(s_signal_reason, true);
    ::_exit(0);
}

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

int psx_crash_trace_quit_requested(void) { return s_quit_requested ? 1 : 0; }

void psx_crash_trace_install_handlers(void) {
    if (s_installed) return;
    s_installed = true;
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
    std::atexit(psx_atexit_handler);
}

void psx_crash_trace_write_fatal_reports(const char* reason) {
    build_report(reason, false);
    if (freeze_heartbeat_fatal_dump) freeze_heartbeat_fatal_dump(reason);
}

}  // extern "C"
