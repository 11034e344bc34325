// Frame-loop diagnostics: the runtime perf report and bench window, the
// load-transition ring and the stack profile. Nothing here runs or
// allocates until its switch is on; all of it runs on the main thread,
// inside the vblank callback (plain data only: the guest may leave by
// longjmp around it).
#include "present/frame_diag.h"

#include <SDL2/SDL.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "overlay/overlay_loader.h"
#include "present/audio_pump.h"
#include "present/frame_pacing.h"
#include "present/gpu_gl_renderer.h"
#include "runtime/audio/audio_trace.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/interp/dirty_ram_interp.h"

extern "C" {

// All-zero is the "not set up" state: a zero initialised makes the next runtime_perf_frame_begin
// call perf_setup, and a zero host_work_end means no frame has ended yet.
RuntimePerf g_runtime_perf = {};
u32 g_stack_frame_now = 0;
u32 g_stack_prof_seq = 0;

}  // extern "C"

namespace {

constexpr u32 kDefaultIntervalMs = 5000;
constexpr u32 kMinIntervalMs = 250, kMaxIntervalMs = 600000;
// Covers one worst-case sample and the closing of the document: a comma, two ten-digit numbers and
// their keys take 33 bytes, "]}" takes 2 and the terminator 1, so 36 in all.
constexpr size_t kStackJsonTailRoom = 48;

// ---- Runtime perf ----

// The cadence report's baseline.
struct CadenceBase {
    // False until the first cadence_tick, which only stores a baseline; a line is printed from the
    // second report on, once there is something to subtract.
    bool valid = false;
    RuntimePerfSample sample{};
    u64 spu_frames = 0, underruns = 0, overflows = 0;
    // Running totals in the order the cadence line uses them: upload calls, rectangles and pixels,
    // then three times in clock ticks.
    u64 gl[6] = {};
    u64 load_total_us = 0;
};
CadenceBase s_cadence;

// A whole decimal number (digits only) that fits an unsigned long long.
bool whole_decimal(const char* text, unsigned long long* out) {
    if (!text || !*text) return false;
    // The digits are checked first because strtoull itself accepts leading blanks and a sign, and
    // would turn "-1" into a huge positive number.
    for (const char* p = text; *p; p++)
        if (*p < '0' || *p > '9') return false;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure. On overflow the output is still written; callers use
    // it only after a true result.
    errno = 0;
    *out = std::strtoull(text, nullptr, 10);
    return errno == 0;
}

// "start:end" with start >= 1 and end > start.
bool parse_bench_window(const char* text, u64* start, u64* end) {
    const char* colon = text ? std::strchr(text, ':') : nullptr;
    if (!colon) return false;
    // The start needs its own terminated copy because whole_decimal reads to the end of the
    // string. An empty start, or one of 32 characters or more, is refused.
    char head[32];
    const size_t n = (size_t)(colon - text);
    if (n == 0 || n >= sizeof head) return false;
    std::memcpy(head, text, n);
    head[n] = 0;
    unsigned long long a = 0, b = 0;
    // "100:400" gives 100 and 400, while "0:5", "5:5", "5:" and "1:2:3" are refused. The outputs
    // are written only after both halves have passed.
    if (!whole_decimal(head, &a) || !whole_decimal(colon + 1, &b) || a < 1 || b <= a) return false;
    *start = a;
    *end = b;
    return true;
}

void perf_setup() {
    RuntimePerf& p = g_runtime_perf;
    // Marked before the switch is read, so that with diagnostics off the environment is still
    // consulted once and not on every frame.
    p.initialised = 1;
    p.enabled = psx_env_on(ENV_PSX_RUNTIME_PERF_DIAG) ? 1 : 0;
    p.interval_ms = kDefaultIntervalMs;
    const u64 f = host_clock_frequency();
    // ticks_ms and the cadence rates divide by this, so a clock reporting zero is replaced by 1.
    p.frequency = f ? f : 1;
    if (!p.enabled) return;
    if (const char* ms = psx_env_text(ENV_PSX_RUNTIME_PERF_DIAG_MS)) {
        unsigned long long v = 0;
        // The clamp works on the wide value before it is narrowed to 32 bits, so a huge number
        // ends at the maximum instead of wrapping. "100" becomes 250, "900000" becomes 600000, and
        // "5s" is reported and leaves 5000 in place.
        if (whole_decimal(ms, &v))
            p.interval_ms = (u32)(v < kMinIntervalMs ? kMinIntervalMs : v > kMaxIntervalMs ? kMaxIntervalMs : v);
        else
            std::fprintf(stderr, "quorvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
    }
    // A malformed window turns off only the bench; the cadence report goes on with its interval.
    if (const char* bench = psx_env_text(ENV_PSX_BENCH_WINDOW)) {
        if (parse_bench_window(bench, &p.bench_start, &p.bench_end))
            p.bench_enabled = 1;
        else
            std::fprintf(stderr,
                         "quorvane: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > "
                         "start)\n",
                         bench);
    }
    std::printf("quorvane: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench_enabled) std::printf(", bench=%llu:%llu", (unsigned long long)p.bench_start, (unsigned long long)p.bench_end);
    std::printf("\n");
    std::fflush(stdout);
}

// Reads mostly running totals without resetting the ones kept here. A sample means little alone:
// bench_tick and cadence_tick each subtract an older sample from a newer one.
RuntimePerfSample take_sample() {
    const RuntimePerf& p = g_runtime_perf;
    RuntimePerfSample s{};
    s.counter = host_clock_counter();
    s.frame = s_frame_count;
    s.guest_work = p.guest_work;
    s.pacer = p.pacer;
    s.autocapture = p.autocapture;
    s.provider_poll = p.provider_poll;
    s.dirty_insns = g_dirty_ram_insns_run;
    s.dirty_dispatches = g_dirty_window_dispatches;
    overlay_loader_get_counters(&s.overlay_loads, &s.overlay_invalidations, &s.overlay_unregistered,
                                &s.overlay_native, &s.overlay_interp, &s.overlay_stale, nullptr, nullptr, nullptr,
                                nullptr, &s.overlay_revalidations);
    // cadence_tick prints this address and count as they stand, without subtracting the previous
    // sample, unlike the totals around them. The first divergence and the last dispatch delta are
    // printed that way too.
    overlay_loader_take_hot_native(&s.hot_native_addr, &s.hot_native_calls);
    overlay_loader_get_shadow_summary(&s.shadow_runs, &s.shadow_divergences, &s.shadow_first_divergence);
    overlay_autocapture_get_status(nullptr, &s.capture_triggers, &s.capture_last_dispatch_delta);
    s.capture_blocks = overlay_capture_count();
    return s;
}

// Takes ticks of the installed host clock: at 24,000,000 ticks per second, 12,000,000 ticks are
// 500 ms. Anything accumulated for the report must therefore be measured with host_clock_counter.
double ticks_ms(u64 ticks) { return (double)ticks * 1000.0 / (double)g_runtime_perf.frequency; }

// Samples once at each end of the window and prints the difference. Both ends are matched by
// equality with the frame counter, so a window of 100:400 is sampled as frames 100 and 400 begin
// and covers 300 frames.
void bench_tick() {
    RuntimePerf& p = g_runtime_perf;
    if (!p.bench_enabled || p.bench_done) return;
    if (!p.bench_started && s_frame_count == p.bench_start) {
        p.bench_base = take_sample();
        p.bench_started = 1;
        return;
    }
    if (!p.bench_started || s_frame_count != p.bench_end) return;
    // runtime_perf_frame_begin has already added the guest time leading up to this frame, so the
    // totals run right up to the window's edge.
    const RuntimePerfSample now = take_sample();
    const RuntimePerfSample& b = p.bench_base;
    std::printf(
        "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f autocapture_main_ms=%.3f "
        "provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu overlay_native=+%llu overlay_interp=+%llu "
        "overlay_loads=+%u overlay_invalidations=+%u overlay_unregistered=+%u overlay_stale=+%llu "
        "overlay_revalidations=+%u capture_triggers=+%u capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
        (unsigned long long)p.bench_start, (unsigned long long)p.bench_end,
        (unsigned long long)(p.bench_end - p.bench_start), ticks_ms(now.counter - b.counter),
        ticks_ms(now.guest_work - b.guest_work), ticks_ms(now.pacer - b.pacer),
        ticks_ms(now.autocapture - b.autocapture), ticks_ms(now.provider_poll - b.provider_poll),
        (unsigned long long)(now.dirty_insns - b.dirty_insns),
        (unsigned long long)(now.dirty_dispatches - b.dirty_dispatches),
        (unsigned long long)(now.overlay_native - b.overlay_native),
        (unsigned long long)(now.overlay_interp - b.overlay_interp), now.overlay_loads - b.overlay_loads,
        now.overlay_invalidations - b.overlay_invalidations, now.overlay_unregistered - b.overlay_unregistered,
        (unsigned long long)(now.overlay_stale - b.overlay_stale),
        now.overlay_revalidations - b.overlay_revalidations, (u32)(now.capture_triggers - b.capture_triggers),
        (int)(now.capture_blocks - b.capture_blocks), (unsigned long long)now.capture_last_dispatch_delta);
    std::fflush(stdout);
    // Keeps the result to one line per set-up; only runtime_perf_reset clears it.
    p.bench_done = 1;
}

// The periodic cadence line (runtime_perf_diag_tick).
void cadence_tick() {
    const RuntimePerf& p = g_runtime_perf;
    const u64 now_counter = host_clock_counter();
    // The product is formed in 64 bits and divided last: 5000 ms at 1,000,000,000 ticks per second
    // is 5,000,000,000 ticks after the division, already too large for 32 bits.
    if (s_cadence.valid && now_counter - s_cadence.sample.counter < (u64)p.interval_ms * p.frequency / 1000) return;
    // The new baseline is filled completely before anything is printed, then replaces the old one
    // at the end. The next interval thus starts from exactly the figures this line ended with, and
    // no counts fall between two reports.
    CadenceBase next;
    next.valid = true;
    next.sample = take_sample();
    AudioTraceStats audio;
    audio_trace_get_stats(&audio);
    next.spu_frames = audio.tap_frames[AUDIO_TAP_SPU_OUT];
    // The resampling ring's figures, or the legacy queue's when it is in use
    // or the ring does not exist yet.
    double fill_ms = 0.0, correction = 0.0;
    // Underruns and overflows are totals to be differenced; the fill level and the correction are
    // printed as they are at this moment.
    psx_audio_out_stats(&fill_ms, nullptr, &next.underruns, &next.overflows, &correction, nullptr, nullptr);
    gl_renderer_runtime_diag(next.gl);
    u64 load_max = 0, load_last = 0;
    // Only the total load time is differenced; the maximum and the last are printed as returned.
    // All three arrive in microseconds and are shown in milliseconds.
    overlay_loader_get_load_timing(&next.load_total_us, &load_max, &load_last);
    if (s_cadence.valid) {
        const RuntimePerfSample& a = s_cadence.sample;
        const RuntimePerfSample& b = next.sample;
        const double secs = (double)(b.counter - a.counter) / (double)p.frequency;
        // Multiplying a difference by this gives a rate per second: 300 frames in 5 seconds give
        // 300 * 0.2 = 60 Hz. If no time has passed the factor is 0, so the rates print as zero
        // rather than infinity.
        const double per = secs > 0.0 ? 1.0 / secs : 0.0;
        const u64* g0 = s_cadence.gl;
        const u64* g1 = next.gl;
        std::printf(
            "quorvane: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
            "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
            "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s "
            "%.0f dispatch/s; overlay native=+%llu interp=+%llu hot_native=0x%08X/+%llu shadow=+%llu div=+%llu "
            "first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture "
            "triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
            (double)(b.frame - a.frame) * per, (double)(next.spu_frames - s_cadence.spu_frames) * per, fill_ms,
            (unsigned long long)(next.underruns - s_cadence.underruns),
            (unsigned long long)(next.overflows - s_cadence.overflows), correction, (double)(g1[0] - g0[0]) * per,
            (double)(g1[1] - g0[1]) * per, (double)(g1[2] - g0[2]) * per / 1e6, ticks_ms(g1[3] - g0[3]) * per,
            ticks_ms(g1[4] - g0[4]) * per, ticks_ms(g1[5] - g0[5]) * per, ticks_ms(b.guest_work - a.guest_work) * per,
            ticks_ms(b.pacer - a.pacer) * per, ticks_ms(b.autocapture - a.autocapture) * per,
            ticks_ms(b.provider_poll - a.provider_poll) * per, (double)(b.dirty_insns - a.dirty_insns) * per,
            (double)(b.dirty_dispatches - a.dirty_dispatches) * per,
            (unsigned long long)(b.overlay_native - a.overlay_native),
            (unsigned long long)(b.overlay_interp - a.overlay_interp), b.hot_native_addr,
            (unsigned long long)b.hot_native_calls, (unsigned long long)(b.shadow_runs - a.shadow_runs),
            (unsigned long long)(b.shadow_divergences - a.shadow_divergences), b.shadow_first_divergence,
            b.overlay_loads - a.overlay_loads, b.overlay_revalidations - a.overlay_revalidations,
            (double)(next.load_total_us - s_cadence.load_total_us) / 1000.0, (double)load_max / 1000.0,
            (double)load_last / 1000.0, (u32)(b.capture_triggers - a.capture_triggers),
            (int)(b.capture_blocks - a.capture_blocks), (unsigned long long)b.capture_last_dispatch_delta);
        std::fflush(stdout);
    }
    // Also reached on the first call, where storing the baseline is the whole effect.
    s_cadence = next;
}

// ---- Load transitions ----

psx::DiagRing<LoadTransition, LOAD_TRANSITION_RING_CAPACITY> s_load_ring;
// -1 equals neither 0 nor 1, the values load_transition_note compares, so a fresh or reset state
// counts as a change.
int s_prev_read = -1, s_prev_load = -1, s_prev_turbo = -1;

// ---- Stack profile ----

struct StackSample {
    u32 frame, kb;
};
// Used as a ring: the slot is g_stack_prof_seq modulo the capacity, so sample 512 overwrites
// sample 0.
StackSample s_stack_prof[STACK_PROFILE_CAPACITY];

}  // namespace

extern "C" {

// The order matters: set-up first, then the guest time is added, and only then do the two reports
// take their samples, so both include the stretch that has just ended.
void runtime_perf_frame_begin(void) {
    RuntimePerf& p = g_runtime_perf;
    if (!p.initialised) perf_setup();
    if (!p.enabled) return;
    // The zero test skips the first frame, which has no earlier mark. The comparison keeps the
    // unsigned subtraction from wrapping if the clock reads lower than the mark, as it can after
    // host_clock_set installs another one.
    const u64 now = host_clock_counter();
    // The time since the last frame's host work ended ran the guest.
    if (p.host_work_end != 0 && now >= p.host_work_end) p.guest_work += now - p.host_work_end;
    bench_tick();
    cadence_tick();
}

// Sets the mark from which the next runtime_perf_frame_begin counts guest time. An exit that
// skipped this call would leave the older mark in place and charge the host's work to the guest.
void runtime_perf_frame_end(void) {
    if (g_runtime_perf.enabled) g_runtime_perf.host_work_end = host_clock_counter();
}

void runtime_perf_add_pacer(u64 ticks) {
    if (g_runtime_perf.enabled) g_runtime_perf.pacer += ticks;
}

void runtime_perf_add_autocapture(u64 ticks) {
    if (g_runtime_perf.enabled) g_runtime_perf.autocapture += ticks;
}

void runtime_perf_add_provider_poll(u64 ticks) {
    if (g_runtime_perf.enabled) g_runtime_perf.provider_poll += ticks;
}

// Both states have to go together: with the totals back at zero, an old cadence baseline would
// make the next unsigned differences wrap to enormous values.
void runtime_perf_reset(void) {
    g_runtime_perf = RuntimePerf{};
    s_cadence = CadenceBase{};
}

void load_transition_note(int read, int load, int turbo, u32 run) {
    // The flags are reduced to 0 or 1 first, so a change from one nonzero value to another is not
    // taken for a transition.
    const int r = read != 0, l = load != 0, t = turbo != 0;
    if (r == s_prev_read && l == s_prev_load && t == s_prev_turbo) return;
    // The state is remembered before an entry is requested. If the ring has none to give, this
    // transition is dropped and the following frames do not try again.
    s_prev_read = r;
    s_prev_load = l;
    s_prev_turbo = t;
    LoadTransition* e = s_load_ring.record().entry;
    if (!e) return;
    e->frame = (u32)s_frame_count;
    e->host_ms = SDL_GetTicks();
    // Capped rather than truncated: a run of 70000 is stored as 65535, where a plain cast would
    // give 4464.
    e->load_run = (u16)(run > 0xFFFFu ? 0xFFFFu : run);
    e->read = (u8)r;
    e->load = (u8)l;
    e->turbo = (u8)t;
}

u64 load_transition_total(void) { return s_load_ring.total(); }

void load_transition_reset(void) {
    s_load_ring.release();
    // Without this, a state that is the same after the reset as before it would not be recorded.
    s_prev_read = s_prev_load = s_prev_turbo = -1;
}

// The output may be null when the caller only wants to know whether entry n is still held.
int load_transition_get(u64 n, LoadTransition* out) {
    const LoadTransition* e = s_load_ring.at(n);
    if (!e) return 0;
    if (out) *out = *e;
    return 1;
}

// The current frame is noted on every call, but a sample is stored only when the number is a
// multiple of the stride: 0, 128, 256 and so on. A full ring spans 512 * 128 = 65,536 frames.
void stack_profile_sample(u32 frame) {
    g_stack_frame_now = frame;
    if (frame % STACK_PROFILE_STRIDE != 0) return;
    s_stack_prof[g_stack_prof_seq % STACK_PROFILE_CAPACITY] = StackSample{frame, 0};
    g_stack_prof_seq++;
}

// The slots keep their old contents; a sequence of zero makes stack_profile_json treat them as
// absent.
void stack_profile_reset(void) {
    g_stack_frame_now = 0;
    g_stack_prof_seq = 0;
}

int stack_profile_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    // The sequence counts every sample ever stored, so it is capped to what the ring can hold.
    const u32 count = g_stack_prof_seq < STACK_PROFILE_CAPACITY ? g_stack_prof_seq : STACK_PROFILE_CAPACITY;
    int n = std::snprintf(buf, size, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                          g_stack_frame_now, 0u, 0u, STACK_PROFILE_STRIDE, count);
    // A result of at least the buffer's size tells the caller that the header was cut off. Going
    // on would make size - n wrap around in the loop below.
    if (n < 0 || (size_t)n >= size) return n;
    for (u32 i = 0; i < count && size - (size_t)n >= kStackJsonTailRoom; i++) {
        // Walks from oldest to newest. After 600 samples the count is 512 and the first slot read
        // is (600 - 512) % 512 = 88, just past the newest one in slot 87.
        const StackSample& s = s_stack_prof[(g_stack_prof_seq - count + i) % STACK_PROFILE_CAPACITY];
        n += std::snprintf(buf + n, size - (size_t)n, "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s.frame, s.kb);
    }
    n += std::snprintf(buf + n, size - (size_t)n, "]}");
    return n;
}

}  // extern "C"
