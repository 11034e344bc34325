// Frame blending: on a display faster than the game, each guest frame from
// the VRAM or wide path goes into a two-frame history, and within the guest
// frame's interval several presents are made at the target rate, each
// mixing the previous and the current frame with a weight that grows with
// time (no motion vectors). The loop runs inside the vblank and sleeps
// between its presents, so while it is on it paces the whole emulation.
#include <cstdio>

#include "present/frame_pacing.h"
#include "present/gl_internal_cpp.h"
#include "present/gpu_gl_renderer.h"
#include "runtime/core/env_switch.h"

namespace psxgl {

// The history is a ring of two textures in s_interp_tex. s_interp_valid counts the frames held (0
// to 2), s_interp_cur and s_interp_prev index the newer and the older one, and the sizes are in
// scaled pixels. present_blended reads them from the presenter, so they sit outside the unnamed
// namespace.
int s_interp_w = 0, s_interp_h = 0, s_interp_valid = 0, s_interp_cur = 0, s_interp_prev = 0;
int s_interp_linear = 0, s_interp_force_4_3 = 0, s_interp_blend_mode = 0;

namespace {

constexpr double kMaxRate = 1000.0;
constexpr double kCadenceReportSeconds = 5.0;

// Suspension is kept apart from enabling, so that pausing the blending leaves the configured rates
// in place.
int s_interp_enabled = 0;
int s_interp_suspended = 0;
double s_interp_host_hz = 0.0, s_interp_target_hz = 0.0, s_interp_source_hz = 0.0;
// -1 equals no path that the presenter passes (0 or 1), so the capture after a reset starts a new
// history.
int s_interp_source_path = -1;
FrameInterpolationSchedule s_interp_schedule{};
u64 s_interp_captures = 0, s_interp_swaps = 0;
int s_interp_diag = 0;

// The cadence report's last span start.
bool s_cad_started = false;
u64 s_cad_time = 0, s_cad_captures = 0, s_cad_swaps = 0;

// Sleeps (a millisecond short) and then polls until the counter reaches t.
void wait_until(u64 t, u64 f) {
    // Example: with f = 1,000,000 and 5,500 ticks to go, ms is 5 and it sleeps 4; with about 1,500
    // left ms is 1, and the rest is polled. A deadline already past returns at once, and f = 0
    // only polls.
    for (u64 now = host_clock_counter(); now < t; now = host_clock_counter()) {
        const u64 ms = f ? (t - now) * 1000 / f : 0;
        if (ms > 1) host_clock_sleep_ms((u32)(ms - 1));
    }
}

void cadence_report(u64 f) {
    const u64 now = host_clock_counter();
    if (!s_cad_started) {
        s_cad_started = true;
    } else {
        const double secs = f ? (double)(now - s_cad_time) / (double)f : 0.0;
        // Returning here leaves the span's start alone, so the span grows until five seconds have
        // passed. It also keeps the divisions below away from zero, as f = 0 gives secs = 0.
        if (!s_interp_diag || secs < kCadenceReportSeconds) return;
        std::printf("quorvane: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                    (double)(s_interp_captures - s_cad_captures) / secs, (double)(s_interp_swaps - s_cad_swaps) / secs);
        std::fflush(stdout);
    }
    s_cad_time = now;
    s_cad_captures = s_interp_captures;
    s_cad_swaps = s_interp_swaps;
}

// The new storage has undefined contents, so the history must count as empty until a capture has
// filled a slot.
void allocate_history(int w, int h) {
    for (GLuint t : s_interp_tex) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

// Sets the size to zero instead of freeing the textures: the next capture then sees a mismatch and
// allocates again. It makes no GL call itself.
void interp_reset() {
    s_interp_valid = 0;
    s_interp_w = s_interp_h = 0;
    s_interp_source_path = -1;
    frame_interpolation_schedule_reset(&s_interp_schedule);
}

bool interp_active() { return s_ctx && s_interp_enabled && !s_interp_suspended; }

int interp_capture(GLuint fbo, int x, int y, int w, int h, int linear, int force_4_3, int source_path) {
    if (w < 1 || h < 1 || !fbo || !s_interp_enabled || s_interp_suspended) return 0;
    const int s = s_scale, sw = w * s, sh = h * s;
    // Frames of another size, path or aspect must not be mixed, so any such change empties the
    // history first. A change of filter alone keeps it.
    if (sw != s_interp_w || sh != s_interp_h || source_path != s_interp_source_path ||
        force_4_3 != s_interp_force_4_3) {
        interp_reset();
        s_interp_w = sw;
        s_interp_h = sh;
        s_interp_cur = s_interp_prev = 0;
        allocate_history(sw, sh);
    }
    // An empty history fills slot 0, the second frame takes the other slot, and from then on the
    // older frame is overwritten: 0, 1, 0, 1.
    const int slot = s_interp_valid == 0 ? 0 : s_interp_valid == 1 ? 1 - s_interp_cur : s_interp_prev;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindTexture(GL_TEXTURE_2D, s_interp_tex[slot]);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x * s, y * s, sw, sh);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (s_interp_valid > 0) {
        s_interp_prev = s_interp_cur;
        s_interp_valid = 2;
    } else {
        s_interp_valid = 1;
    }
    s_interp_cur = slot;
    s_interp_linear = linear ? 1 : 0;
    s_interp_force_4_3 = force_4_3;
    s_interp_source_path = source_path;
    s_interp_captures++;
    return 1;
}

void interp_present_source_interval() {
    const u64 f = host_clock_frequency();
    if (!frame_interpolation_schedule_begin(&s_interp_schedule, host_clock_counter(), f, s_interp_source_hz,
                                            s_interp_target_hz))
        return;
    u64 deadline = 0;
    float alpha = 0.0f;
    while (frame_interpolation_schedule_next(&s_interp_schedule, host_clock_counter(), &deadline, &alpha)) {
        wait_until(deadline, f);
        // Tested again for each deadline: if blending goes inactive inside the interval, the
        // remaining waits still run but nothing is drawn.
        if (interp_active() && s_interp_valid > 0) {
            present_blended(alpha);
            s_interp_swaps++;
        }
    }
    // The guest runs on at the source rate.
    wait_until(frame_interpolation_schedule_end(&s_interp_schedule), f);
    cadence_report(f);
}

}  // namespace psxgl

using namespace psxgl;

extern "C" {

void gl_renderer_set_interpolation(int on, int mode, double host_hz, double target_hz, double source_hz) {
    s_interp_diag = psx_env_on(ENV_PSX_GL_INTERP_DIAG);
    double target = target_hz > 0.0 ? target_hz : host_hz;
    // The target never falls below the source rate: a source of 60 with a target of 30 gives 60,
    // and a target of 0 takes the host rate.
    if (source_hz > target) target = source_hz;
    const int enabled = on && source_hz >= 1.0 && source_hz <= kMaxRate && target <= kMaxRate ? 1 : 0;
    const double stored_target = enabled ? target : 0.0, stored_source = enabled ? source_hz : 0.0;
    // Both rates are stored as 0 while disabled, so repeated calls with the same effective
    // settings keep the history. The blend mode can change without a reset.
    if (enabled != s_interp_enabled || stored_source != s_interp_source_hz || stored_target != s_interp_target_hz)
        interp_reset();
    s_interp_enabled = enabled;
    s_interp_host_hz = host_hz;
    s_interp_target_hz = stored_target;
    s_interp_source_hz = stored_source;
    s_interp_blend_mode = mode == 1 ? 1 : 0;
    if (enabled)
        std::printf(
            "quorvane: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the render "
            "thread (%s blend; no motion vectors)\n",
            target, source_hz, s_interp_blend_mode ? "change-adaptive" : "linear");
    else
        std::printf("quorvane: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
    std::fflush(stdout);
}

void gl_renderer_set_interpolation_suspended(int on) {
    const int v = on ? 1 : 0;
    // Going either way empties the history, so the first frame after a pause is not mixed with one
    // from before it.
    if (v != s_interp_suspended) interp_reset();
    s_interp_suspended = v;
}

int gl_renderer_interpolation_owns_cadence(void) { return interp_active() ? 1 : 0; }

void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* frames, double* host_hz, double* target_hz,
                                    u64* blended) {
    if (enabled) *enabled = s_interp_enabled;
    if (suspended) *suspended = s_interp_suspended;
    if (frames) *frames = s_interp_valid;
    if (host_hz) *host_hz = s_interp_host_hz;
    if (target_hz) *target_hz = s_interp_target_hz;
    if (blended) *blended = s_interp_swaps;
}

}  // extern "C"
