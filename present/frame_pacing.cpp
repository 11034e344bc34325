// Display cadence and wall-clock pacing.
#include "present/frame_pacing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "diag/telemetry.h"
#include "present/gpu_gl_renderer.h"
#include "runtime/core/netplay_hooks.h"
#include "present/host_frontend.h"
#include "present/sdl_host.h"
#include "present/vk_renderer.h"
#include "runtime/core/env_switch.h"

extern "C" {

double g_host_refresh_hz = 0.0;
// Real probes store an unsigned display id, which is never negative, so the first probe always
// differs from -2 and cannot be skipped as a repeat.
i64 g_host_refresh_display_idx = -2;
u64 g_host_refresh_last_probe_ms = 0;
u8 g_netplay_vsync_forced_off = 0;
u32 s_netplay_present_sim_watermark = 0;
int g_present_vsync_disabled = 0;
u64 s_frame_pacer = 0;

}  // extern "C"

namespace {

// A pacer more than this many periods late starts over instead of catching up.
constexpr u64 kResyncPeriods = 12;
// The panel matches the guest when within this fraction of the guest rate.
constexpr double kRateMatchTolerance = 0.02;
// Re-probe the display at most this often unless it changed.
constexpr u64 kProbeIntervalMs = 1000;

u64 sdl_counter() { return (u64)SDL_GetPerformanceCounter(); }
u64 sdl_frequency() { return (u64)SDL_GetPerformanceFrequency(); }
void default_sleep(u32 ms) { psx_host_sleep_ms(ms); }

const HostClock kDefaultClock = {sdl_counter, sdl_frequency, default_sleep};
// Held by value and swapped as a whole, so the pacer's counter, frequency and sleep come from the
// same clock.
HostClock s_clock = kDefaultClock;

// Cached answer of host_driver_vsync_unreliable: -1 not yet determined, otherwise 0 or 1.
int s_vsync_unreliable = -1;

// For a 60 Hz guest the tolerance is 1.2 Hz, so 59.94 Hz matches and 75 Hz does not. An unknown
// refresh or an unset guest period never matches.
bool panel_matches(double refresh, double guest_period) {
    if (guest_period <= 0.0 || refresh <= 0.0) return false;
    const double guest_hz = 1000.0 / guest_period;
    return std::fabs(refresh - guest_hz) <= kRateMatchTolerance * guest_hz;
}

bool interpolation_on() { return g_frame_interpolation != 0; }

}  // namespace

extern "C" {

// The struct is copied, so it need not outlive the call, but its three functions must stay
// callable and none may be null.
void host_clock_set(const HostClock* clock) { s_clock = clock ? *clock : kDefaultClock; }
u64 host_clock_counter(void) { return s_clock.counter(); }
u64 host_clock_frequency(void) { return s_clock.frequency(); }
void host_clock_sleep_ms(u32 ms) { s_clock.sleep_ms(ms); }

int host_driver_vsync_unreliable(void) {
    if (s_vsync_unreliable >= 0) return s_vsync_unreliable;
    int r = 0;
    // The switch is tested first and so overrides every sign of WSL below.
    if (psx_env_on(ENV_PSX_TRUST_DRIVER_VSYNC)) {
        r = 0;
    } else if (std::getenv("WSL_INTEROP") || std::getenv("WSL_DISTRO_NAME")) {  // set by WSL, not switches
        r = 1;
    } else if (FILE* f = std::fopen("/proc/version", "rb")) {
        // One byte is kept back for the terminator strstr needs. When the file cannot be opened
        // the answer stays 0, meaning the driver is relied on.
        char buf[512];
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = 0;
        if (std::strstr(buf, "Microsoft") || std::strstr(buf, "microsoft") || std::strstr(buf, "WSL") ||
            std::strstr(buf, "wsl"))
            r = 1;
    }
    s_vsync_unreliable = r;
    return r;
}

void host_driver_vsync_reset_cache(void) { s_vsync_unreliable = -1; }

// Returns the configured vsync value only when nothing rules it out, and 0 otherwise. Vsync may
// pace the guest only if the panel runs at nearly the guest's rate; on a 144 Hz panel a 60 Hz
// guest gets 0.
int present_effective_swap_interval(void) {
    if (g_netplay_vsync_forced_off || psx_netplay_active_if_armed() || interpolation_on()) return 0;
    if (g_frame_period_ms <= 0.0 || g_video_vsync == 0 || g_present_vsync_disabled) return 0;
    if (host_driver_vsync_unreliable() || g_host_refresh_hz <= 0.0) return 0;
    if (!panel_matches(g_host_refresh_hz, g_guest_frame_period_ms)) return 0;
    return g_video_vsync;
}

// The same conditions as present_effective_swap_interval, as a yes or no; a condition added to one
// belongs in the other too, or the two would disagree.
int psx_present_vsync_owns_cadence(void) {
    return g_video_vsync && !g_present_vsync_disabled && !host_driver_vsync_unreliable() &&
           g_frame_period_ms > 0.0 && !interpolation_on() && !g_netplay_vsync_forced_off &&
           !psx_netplay_active_if_armed() && panel_matches(g_host_refresh_hz, g_guest_frame_period_ms);
}

int present_should_wall_pace(void) {
    // Frame blending sleeps between its presents and so paces the guest itself.
    if (interpolation_on() && g_gl_active && gl_renderer_interpolation_owns_cadence()) return 0;
    // Vsync does not enter into this: the wall pacer is wanted whenever a frame period is set,
    // even if vsync owns the cadence.
    return g_frame_period_ms > 0.0;
}

void host_display_cadence_apply(u64 now, i64 display, double refresh, int force, int probe_now) {
    // The two overrides differ: probe_now passes this time limit, while force passes only the
    // unchanged-refresh test below. A force without probe_now still returns here within a second
    // of the last probe on the same display.
    if (!probe_now && display == g_host_refresh_display_idx && g_host_refresh_last_probe_ms != 0 &&
        now >= g_host_refresh_last_probe_ms && now - g_host_refresh_last_probe_ms < kProbeIntervalMs)
        return;
    // Zero is reserved for "never probed", so a probe at tick 0 is stored as 1.
    g_host_refresh_last_probe_ms = now ? now : 1;
    // Changes of up to 0.05 Hz are treated as measurement noise, which avoids repeating the
    // message and setting the swap interval again.
    if (!force && display == g_host_refresh_display_idx && std::fabs(refresh - g_host_refresh_hz) <= 0.05)
        return;
    g_host_refresh_display_idx = display;
    g_host_refresh_hz = refresh;
    // Starts again from the guest's own period, so one adopted from an earlier panel does not
    // survive a move to a display that does not match.
    g_frame_period_ms = g_guest_frame_period_ms;
    const double guest_hz = g_guest_frame_period_ms > 0.0 ? 1000.0 / g_guest_frame_period_ms : 0.0;
    if (panel_matches(refresh, g_guest_frame_period_ms)) {
        // A 60 Hz guest on a 59.94 Hz panel is paced at about 16.683 ms instead of 16.667, so the
        // pacer does not drift against the display.
        g_frame_period_ms = 1000.0 / refresh;
        std::printf("quorvane: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", refresh,
                    g_frame_period_ms);
    } else if (refresh > 0.0) {
        std::printf("quorvane: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
                    refresh, guest_hz);
    } else {
        std::printf("quorvane: host refresh unknown; keeping %.2f Hz pacing\n", guest_hz);
    }
    // Must follow the updates above, because the effective interval is worked out from the stored
    // refresh and frame period.
    present_apply_swap_interval();
}

void present_apply_swap_interval(void) {
    const int interval = present_effective_swap_interval();
    if (g_gl_active) gl_renderer_set_swap_interval(interval);
    if (g_vk_active) vk_renderer_set_present_mode(interval);
    if (sdl_renderer) sdlh_set_render_vsync(static_cast<SDL_Renderer*>(sdl_renderer), interval != 0);
    latency_ring_set_present_mode(interval);
}

void refresh_host_display_cadence(int force, int probe_now) {
    if (!sdl_window) return;
    const u64 now = sdlh_get_ticks();
    const u32 id = sdlh_display_for_window(static_cast<SDL_Window*>(sdl_window));
    // Skip the (slow) mode query when the probe would be skipped anyway.
    if (!probe_now && (i64)id == g_host_refresh_display_idx && g_host_refresh_last_probe_ms != 0 &&
        now >= g_host_refresh_last_probe_ms && now - g_host_refresh_last_probe_ms < kProbeIntervalMs)
        return;
    host_display_cadence_apply(now, (i64)id, sdlh_display_refresh_hz(id), force, probe_now);
}

// Sleeps one millisecond less than the whole milliseconds left and leaves the rest to the caller's
// busy wait, since a sleep may overrun. With 10,500 ticks left at 1,000,000 per second and a
// larger limit, 10 ms becomes 9; anything under 2 ms gives 0.
u32 frame_pacing_sleep_ms(u64 now, u64 deadline, u64 f, u64 max_ticks) {
    if (now >= deadline || f == 0) return 0;
    u64 ticks = deadline - now;
    if (ticks > max_ticks) ticks = max_ticks;
    const u64 ms = ticks * 1000 / f;
    return ms >= 2 ? (u32)(ms - 1) : 0;
}

// Moves the deadline on from its previous value, not from the time of waking, so small delays do
// not add up.
void frame_pacer_wait(u64* deadline, double period_ms) {
    const u64 f = s_clock.frequency();
    const u64 period = (u64)(period_ms / 1000.0 * (double)f);
    u64 now = s_clock.counter();
    // The first call and a long stall both start afresh one period from now. With 16 ms periods
    // that means 192 ms late; otherwise a run of frames would rush through without waiting.
    if (*deadline == 0 || now >= *deadline + kResyncPeriods * period) {
        *deadline = now + period;
        return;
    }
    // A modest delay is made up by returning at once and letting the next deadlines stay on the
    // original grid.
    if (now >= *deadline) {
        *deadline += period;
        return;
    }
    // The clock is read again after each sleep because its length is not exact. Once too little is
    // left to sleep, the loop below spins to the deadline.
    while (now < *deadline && f != 0) {
        const u32 ms = frame_pacing_sleep_ms(now, *deadline, f, period);
        if (ms == 0) break;
        s_clock.sleep_ms(ms);
        now = s_clock.counter();
    }
    while (now < *deadline) now = s_clock.counter();
    *deadline += period;
}

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s) {
    if (s) *s = FrameInterpolationSchedule{};
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, u64 now_ticks, u64 f, double source_hz,
                                       double target_hz) {
    if (!s) return 0;
    if (f == 0 || !std::isfinite(source_hz)) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    const double fd = (double)f;
    // Refuses source rates outside 1 to 1000 Hz, a target below the source or above 1000 Hz, and
    // periods shorter than one tick. The reset makes the next accepted call start a new timeline.
    if (!std::isfinite(target_hz) || source_hz < 1.0 || source_hz > 1000.0 || target_hz > 1000.0 ||
        source_hz > target_hz || fd / source_hz < 1.0 || fd / target_hz < 1.0) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    const double now = (double)now_ticks;
    const double L = fd / source_hz, D = fd / target_hz;
    const double E = s->source_end;
    double start, end;
    // A new timeline starts if there is none, if the last end lies more than one source frame
    // ahead, or if it is more than four frames behind. Otherwise this frame begins exactly where
    // the last ended, so jitter in the call times does not shift it.
    if (E <= 0.0 || E > now + L || now > E + 4.0 * L) {
        s->next_output = now + D;
        start = now;
        end = now + L;
    } else {
        start = E;
        end = E + L;
    }
    s->start = start;
    s->source_end = end;
    s->end = end;
    s->interval = D;
    // Drops outputs that are already missed, in whole intervals to stay on the grid: when 2.5
    // intervals late, it skips 2 and leaves one output half an interval late.
    if (now >= s->next_output + D) {
        const double k = std::floor((now - s->next_output) / D);
        s->next_output += k * D;
    }
    return 1;
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, u64 now_ticks, u64* out_time,
                                      float* out_alpha) {
    // The half tick absorbs rounding, so an output due exactly at the frame's end still belongs to
    // this frame. Going from 60 to 120 Hz, a new timeline yields alpha 0.5, then 1.0, then 0 is
    // returned and the pending output carries over.
    if (!s || s->interval <= 0.0 || s->next_output > s->end + 0.5) return 0;
    const double slot = s->next_output;
    s->next_output += s->interval;
    // A late slot is given the current time rather than one in the past, but never beyond the
    // frame's end; alpha follows the adjusted time.
    double t = std::max((double)now_ticks, slot);
    t = std::min(t, s->end);
    double alpha = s->end > s->start ? (t - s->start) / (s->end - s->start) : 1.0;
    if (alpha < 0.0) alpha = 0.0;
    if (alpha > 1.0) alpha = 1.0;
    if (out_time) *out_time = (u64)std::llround(t);
    if (out_alpha) *out_alpha = (float)alpha;
    return 1;
}

u64 frame_interpolation_schedule_end(const FrameInterpolationSchedule* s) {
    if (!s || s->source_end <= 0.0) return 0;
    return (u64)std::llround(s->source_end);
}

u64 psx_host_mono_ms(void) {
    timespec ts;
    // The fallback is calendar time in whole seconds, so its values do not share a starting point
    // with the monotonic ones.
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return (u64)time(nullptr) * 1000u;
    return (u64)ts.tv_sec * 1000u + (u64)ts.tv_nsec / 1000000u;
}

void psx_host_sleep_ms(u32 ms) {
    if (ms == 0) return;
    // Limits one call to 1000 seconds.
    if (ms > 1000000u) ms = 1000000u;
    timespec req{(time_t)(ms / 1000u), (long)(ms % 1000u) * 1000000L}, rem{};
    // A signal can end nanosleep early with EINTR; the loop then sleeps the remainder, so the full
    // time still passes. Any other error ends the wait.
    while (nanosleep(&req, &rem) != 0) {
        if (errno != EINTR) break;
        req = rem;
    }
}

void psx_host_sleep_micros(u64 us) {
    if (us == 0) return;
    // The remainder is below one million microseconds, which keeps the nanosecond field under the
    // 1,000,000,000 that nanosleep requires: 2,500,000 becomes 2 s and 500,000,000 ns.
    timespec req{(time_t)(us / 1000000u), (long)(us % 1000000u) * 1000L}, rem{};
    while (nanosleep(&req, &rem) != 0) {
        if (errno != EINTR) break;
        req = rem;
    }
}

}  // extern "C"
