// The frame latency ring: per host frame, when input was sampled, when
// pacing released the frame and when the buffer swap began and ended, and
// the latency statistics over the newest frames. The ring (160 KiB) is
// allocated by the first frame.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "diag/diag_reset_cpp.h"
#include "diag/telemetry.h"
#include "runtime/core/diag_ring_cpp.h"

namespace {

constexpr int kDefaultSummaryFrames = 240;
constexpr int kDefaultDumpFrames = 120;
// latency_ring_dump_json stops adding frames once fewer than this many bytes are left, to keep
// space for the closing bracket.
constexpr size_t kDumpStopRoom = 128;
constexpr size_t kBackendMax = 15;

psx::DiagRing<LatencyRingEntry, LATENCY_RING_SLOTS> s_ring;
char s_backend[kBackendMax + 1] = "?";
int s_present_mode = 1;
// Scratch space that write_stat overwrites on each call, so two summaries must not run at the same
// time.
double s_samples[LATENCY_RING_SLOTS];

u64 default_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000000000ull + (u64)ts.tv_nsec;
}

u64 (*s_now)() = default_now;
u64 s_frequency = 1000000000ull;

// The entry of frame f when the ring still holds it.
const LatencyRingEntry* held(u64 f) {
    // A slot is reused by later frames, so the frame number stored in it has to match before its
    // stamps count.
    const LatencyRingEntry* e = s_ring.at(f);
    return e && e->frame == f ? e : nullptr;
}

LatencyRingEntry* current() { return s_ring.total() == 0 ? nullptr : s_ring.newest(); }

// For example, 16667000 ticks at 1000000000 per second give 16667.0 us. A frequency of 0 counts as
// one tick per second, which avoids the division by zero.
double to_us(u64 ticks) {
    return s_frequency == 0 ? (double)ticks * 1000000.0 : (double)ticks * 1000000.0 / (double)s_frequency;
}

// Appends formatted text, keeping the buffer terminated; returns false once
// it no longer fits.
struct Out {
    char* buf;
    size_t size;
    size_t len;
    bool put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        // One byte stays reserved for the terminator. After an overflow len is size - 1, so this
        // test also turns away later pieces and nothing is appended after cut-off text.
        if (len + 1 >= size) return false;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(buf + len, size - len, fmt, ap);
        va_end(ap);
        if (n < 0) return false;
        // vsnprintf returns the length the whole text needs, without the terminator, so a result
        // equal to the remaining space was already cut.
        if ((size_t)n >= size - len) {
            len = size - 1;
            return false;
        }
        len += (size_t)n;
        return true;
    }
};

enum Stat { kFramePeriod, kInputToSwap, kSwapBlock, kInputToPaced };

// Gives the ticks between two stamps of a frame, or false when there is no usable pair. The frame
// period runs from the previous frame's input to this one's, so frame 0 has none, while the first
// frame of a window can still use the one before it.
bool sample(const LatencyRingEntry& e, u64 f, Stat stat, u64* ticks) {
    u64 from = 0, to = 0;
    switch (stat) {
        case kFramePeriod: {
            const LatencyRingEntry* prev = f > 0 ? held(f - 1) : nullptr;
            if (!prev) return false;
            from = prev->input;
            to = e.input;
            break;
        }
        case kInputToSwap: from = e.input, to = e.swap_begin; break;
        case kSwapBlock: from = e.swap_begin, to = e.swap_end; break;
        case kInputToPaced: from = e.input, to = e.paced; break;
    }
    // A stamp of 0 was not taken. An end before its start, as after a late input restamp, would
    // wrap around in the unsigned subtraction.
    if (from == 0 || to == 0 || to < from) return false;
    *ticks = to - from;
    return true;
}

// Frames without a usable sample are left out, so n can differ between the statistics of one
// summary.
void write_stat(Out& o, const char* name, Stat stat, u64 first, u64 head) {
    int n = 0;
    for (u64 f = first; f < head && n < (int)LATENCY_RING_SLOTS; ++f) {
        const LatencyRingEntry* e = held(f);
        u64 ticks = 0;
        if (e && sample(*e, f, stat, &ticks)) s_samples[n++] = to_us(ticks);
    }
    std::sort(s_samples, s_samples + n);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += s_samples[i];
    const double mean = n ? sum / n : 0.0, lo = n ? s_samples[0] : 0.0, hi = n ? s_samples[n - 1] : 0.0;
    // The percentiles are picked by rank from the sorted samples: with n = 10, p50 is index 5 and
    // p95 is index 9, the largest. Without samples every figure is 0.
    const double p50 = n ? s_samples[(int)(0.5 * n)] : 0.0, p95 = n ? s_samples[(int)(n * 0.95)] : 0.0;
    o.put("\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}", name,
          mean, lo, hi, p50, p95, n);
}

// A missing stamp shows as -1.0. Stamps before the base are subtracted the other way round and
// negated, since u64 cannot go below zero.
double relative_us(u64 stamp, u64 base) {
    if (stamp == 0) return -1.0;
    return stamp >= base ? to_us(stamp - base) : -to_us(base - stamp);
}

}  // namespace

extern "C" {

// Starts a frame with its input stamp. The other stamps are written as 0, so none survive from the
// frame that used the slot before.
void latency_ring_frame_begin(void) {
    auto [e, seq] = s_ring.record();
    if (!e) return;
    *e = LatencyRingEntry{s_now(), 0, 0, 0, seq};
}

// Stamps the newest frame, so it must follow that frame's latency_ring_frame_begin. Before the
// first frame, or with an unknown stamp, it does nothing; a repeated mark replaces the earlier
// time.
void latency_ring_mark(int stamp) {
    LatencyRingEntry* e = current();
    if (!e) return;
    switch (stamp) {
        case LATENCY_MARK_PACED: e->paced = s_now(); break;
        case LATENCY_MARK_SWAP_BEGIN: e->swap_begin = s_now(); break;
        case LATENCY_MARK_SWAP_END: e->swap_end = s_now(); break;
        default: break;
    }
}

void latency_ring_restamp_input(void) {
    if (LatencyRingEntry* e = current()) e->input = s_now();
}

void latency_ring_set_backend(const char* name) {
    if (name) std::snprintf(s_backend, sizeof s_backend, "%s", name);
}

void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

u64 latency_ring_frames(void) { return s_ring.total(); }

// A null clock restores the monotonic one and ignores the given frequency. The ring keeps raw
// ticks, so stamps taken before a change are converted with the new frequency.
void latency_ring_set_clock(u64 (*now)(void), u64 frequency) {
    s_now = now ? now : default_now;
    s_frequency = now ? frequency : 1000000000ull;
}

void latency_ring_reset(void) { s_ring.clear(); }

int latency_ring_summary_json(char* buf, size_t size, int n) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    if (n < 1) n = kDefaultSummaryFrames;
    const u64 head = s_ring.total();
    // With 1000 frames begun and n = 240, the window is frames 760 to 999; with fewer than n
    // frames it starts at 0.
    const u64 first = head > (u64)n ? head - (u64)n : 0;
    Out o{buf, size, 0};
    o.put("{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend, s_present_mode,
          (unsigned long long)head);
    write_stat(o, "frame_period", kFramePeriod, first, head);
    o.put(",");
    write_stat(o, "input_to_swap", kInputToSwap, first, head);
    o.put(",");
    write_stat(o, "swap_block", kSwapBlock, first, head);
    o.put(",");
    write_stat(o, "input_to_paced", kInputToPaced, first, head);
    o.put("}");
    return (int)o.len;
}

int latency_ring_dump_json(char* buf, size_t size, int n) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    if (n <= 0) n = kDefaultDumpFrames;
    const u64 head = s_ring.total();
    const u64 first = head > (u64)n ? head - (u64)n : 0;
    Out o{buf, size, 0};
    o.put("[");
    bool any = false;
    u64 base = 0;
    for (u64 f = first; f < head; ++f) {
        const LatencyRingEntry* e = held(f);
        if (!e) continue;
        // Times are relative to the input of the oldest frame written, so that frame's own input
        // reads 0.0.
        if (!any) base = e->input;
        o.put("%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}", any ? "," : "",
              (unsigned long long)f, relative_us(e->input, base), relative_us(e->paced, base),
              relative_us(e->swap_begin, base), relative_us(e->swap_end, base));
        any = true;
        if (size - o.len < kDumpStopRoom) break;
    }
    o.put("]");
    return (int)o.len;
}

}  // extern "C"

void psx_diag::reset_latency_ring() {
    s_ring.release();
    std::snprintf(s_backend, sizeof s_backend, "?");
    s_present_mode = 1;
    latency_ring_set_clock(nullptr, 0);
}
