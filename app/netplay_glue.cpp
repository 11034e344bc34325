// The netplay glue of the frame loop. With this build's session interface
// netplay is never active, so only the pure parts below ever do work.
#include "app/netplay_glue.h"
#include "runtime/core/env_switch.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frontend_api.h"
#include "app/netplay.h"
#include "app/netplay_diag.h"
#include "app/netplay_lobby.h"
#include "app/shutdown.h"
#include "diag/debug_server.h"
#include "diag/telemetry.h"
#include "hostinput/host_pads_cpp.h"
#include "present/frame_pacing.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/present_netplay_hooks.h"
#include "present/sw_present.h"
#include "present/vk_renderer.h"
#include "runtime/exec/scheduler.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_native_wide.h"

// Values 1 to 3 are acted on by apply_netplay_local_viewport_aspect; anything else turns the local
// view off there.
i32 g_netplay_local_viewport_aspect = 0;
// Decides how netplay_soft_exit ends: non-zero returns to the lobby, 0 ends the process.
i32 g_netplay_from_lobby = 0;

namespace {

constexpr u32 kHoldMinMs = 8, kHoldMaxMs = 33;
constexpr u32 kCatchupMinFrames = 24;
constexpr u64 kCatchupPresentGapMs = 150;
constexpr size_t kMaxGaps = 128;
constexpr u64 kLinkTimeoutMs = 90000, kAdmitTimeoutMs = 20000, kWaitLogMs = 2000;
constexpr u32 kDesyncSleepMs = 16;

int s_np_timing_enabled = -1;
u32 s_gaps[kMaxGaps];
size_t s_gap_count = 0;
u64 s_last_present_ms = 0, s_last_hold_ms = 0, s_last_catchup_ms = 0;
// Starts at a value no ordinary tick has, so that a catch-up at tick 0 is still logged.
u32 s_last_catchup_tick = 0xFFFFFFFFu;
bool s_desync_noted = false;
// Timing totals in performance-counter ticks.
u64 s_timed_frames = 0, s_barrier_ticks = 0, s_guest_ticks = 0, s_admit_end = 0;

// A stored time of 0 means "never", so 0 itself is kept as 1.
u64 stamp(u64 now) { return now ? now : 1; }

// Ends the session as well as printing. The format must take %u, %s and %d in that order: tick,
// stall text, lead.
void print_wait(const char* format, const char* reason) {
    char stall[64];
    u32 tick = 0;
    i32 lead = 0;
    psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &lead);
    std::fprintf(stderr, format, tick, stall[0] ? stall : "?", lead);
    netplay_soft_exit(reason);
}

// The neutral pad: nothing pressed, sticks centred, analog, sampled.
PsxNetPad neutral_pad() {
    PsxNetPad pad{};
    pad.buttons = 0xFFFF;
    std::memset(pad.sticks, 0x80, sizeof pad.sticks);
    pad.analog = 1;
    pad.valid = 1;
    return pad;
}

void stage_local_pad() {
    // A headless run skips the capture and stages this neutral pad as it is, with used = -1.
    PsxNetPad pad = neutral_pad();
    int used = -1, fallback = 0;
    if (!g_headless) {
        const int p = psx_netplay_input_player() == 1 ? 1 : 0;
        const int slot = psx_netplay_local_slot() >= 0 ? psx_netplay_local_slot() : p;
        // The chosen player's device is tried first, then the other player's. If both fail the pad
        // is built afresh, so nothing a failed capture may have written is staged.
        if (capture_pad_slot_exclusive(p, &pad, slot)) used = p;
        else if (capture_pad_slot_exclusive(1 - p, &pad, slot)) used = 1 - p, fallback = 1;
        else pad = neutral_pad(), fallback = 1;
        // The Start-button diagnostics see the pad as captured, before it is
        // canonicalised, with the player whose device gave it.
        capture_pad_bisect_log(pad, used);
    }
    // Has to come before staging, so that the session receives the canonical form rather than raw
    // stick bytes.
    psx_netplay_normalize_pad(&pad);
    psx_netplay_stage_local(&pad);
    psx_netplay_pad_trace_dev(used, fallback, (pad.buttons & 0x0008) == 0, pad.buttons);
}

// Window events while the barrier waits; true when a soft exit ran.
bool drain_barrier_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) return netplay_soft_exit("sdl_window_close"), true;
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)
            return netplay_soft_exit("netplay_barrier_escape"), true;
        if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED) refresh_player_devices();
    }
    if (!psx_start_bisect_no_gc_update_in_admit()) SDL_GameControllerUpdate();
    return false;
}

// One pass of the barrier; true when the barrier is done.
bool barrier_pass(u64 start, u64& running_since, u64& last_log, bool first, u64 t0) {
    const u64 now = SDL_GetTicks64();
    const bool running = psx_netplay_is_running() != 0;
    // Set once per barrier call, so the admit timeout counts from the first running pass of this
    // wait and not from the start of the session.
    if (running && !running_since) running_since = now;
    psx_netplay_pump();
    if (first) psx_netplay_touch_peer_liveness();
    const bool loading = psx_netplay_in_load_barrier() != 0;
    // While linking or loading the timeout passed is 0; those phases have their own 90-second
    // limits below, counted from entry to the barrier.
    const u32 timeout = running && !loading ? psx_netplay_running_liveness_timeout_ms() : 0;
    if (psx_netplay_peer_disconnected(timeout)) {
        netplay_soft_exit("netplay_peer_disconnect");
        return true;
    }
    if (psx_netplay_consume_load_apply_failed()) {
        netplay_soft_exit("netplay_load_failed");
        return true;
    }
    if (loading && now - start >= kLinkTimeoutMs) {
        print_wait("quorvane: netplay state barrier timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n",
                   "netplay_load_stall");
        return true;
    }
    if (!running && !loading && now - start >= kLinkTimeoutMs) {
        print_wait("quorvane: netplay link stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n",
                   "netplay_link_stall");
        return true;
    }
    // running_since was set above on the first running pass, so the subtraction cannot wrap.
    if (running && !loading && now - running_since >= kAdmitTimeoutMs) {
        print_wait("quorvane: netplay admit stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n",
                   "netplay_admit_stall");
        return true;
    }
    // last_log begins at the barrier's start, so a wait shorter than two seconds prints nothing.
    if (now - last_log >= kWaitLogMs) {
        char stall[64];
        u32 tick = 0;
        i32 lead = 0;
        psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &lead);
        const u64 since = running ? now - running_since : now - start;
        std::fprintf(stderr, "quorvane: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", tick,
                     stall[0] ? stall : "?", lead, (unsigned long long)since, running ? "" : ", linking");
        last_log = now;
    }
    psx_lobby_pump();
    u32 tick = 0, local = 0, remote = 0;
    // Returning false here skips the admission poll, so the guest stays stopped for as long as a
    // desync is reported. The timeouts above still run on each pass and bound the wait.
    if (psx_netplay_input_desync(&tick, &local, &remote)) {
        if (!s_desync_noted)
            std::printf("quorvane: netplay INPUT desync tick=%u local=%08x remote=%08x \xE2\x80\x94 stalled\n", tick,
                        local, remote);
        std::fflush(stdout);
        s_desync_noted = true;
        SDL_Delay(kDesyncSleepMs);
        return false;
    }
    // While the tip is held the pad is sampled even if the session does not ask for it, unless the
    // diagnostic switch forbids that.
    const bool tip = psx_netplay_rb_tip_holding() && !psx_start_bisect_no_tiphold_capture();
    if (psx_netplay_needs_local_sample() || tip) stage_local_pad();
    else if (psx_start_bisect_spin_log() && !g_headless)
        psx_start_bisect_log("spin", psx_netplay_sim_tick(), -1, -1, -1, -1, 0, 0, 0);
    // The one exit from the barrier that admits the frame; the other true results follow a soft
    // exit or a requested return to the lobby. It also re-arms the desync message.
    if (psx_netplay_poll_admit()) {
        s_desync_noted = false;
        if (netplay_timing_on()) {
            const u64 t = host_clock_counter();
            // Barrier time runs from entry (t0) to admission; s_admit_end then marks where the
            // guest's own time begins.
            s_barrier_ticks += t - t0;
            s_admit_end = t;
        }
        return true;
    }
    psx_netplay_rb_flush_resume();
    if (!g_headless && drain_barrier_events()) return true;
    if (psx_return_to_lobby_requested()) return true;
    if (psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy() ||
        (psx_netplay_rb_fmv_media_active() && psx_netplay_rb_active() && !psx_netplay_rb_is_resimulating()))
        netplay_hold_last_present_tick();
    psx_netplay_wait_recv(1);
    // A wait can last many seconds, so each pass that gets this far reports to the watchdog.
    starvation_watchdog_heartbeat();
    return false;
}

}  // namespace

extern "C" {

void netplay_barrier_admit(void) {
    if (!psx_netplay_active()) return;
    SDL_PumpEvents();
    // Quit events already queued are discarded; drain_barrier_events acts only on those that
    // arrive during the wait.
    SDL_FlushEvent(SDL_QUIT);
    const u64 start = SDL_GetTicks64();
    u64 last_log = start, running_since = 0, t0 = 0;
    if (netplay_timing_on()) {
        t0 = host_clock_counter();
        // The time since the last admission belongs to the guest: admitted at counter 1000 and
        // back here at 1600 adds 600. The first barrier has no earlier admission and counts no
        // frame.
        if (s_admit_end && s_admit_end <= t0) s_guest_ticks += t0 - s_admit_end, ++s_timed_frames;
    }
    // The body is empty because the condition does the work; first is true for the opening pass
    // only.
    for (bool first = true; !barrier_pass(start, running_since, last_log, first, t0); first = false) {
    }
}

u32 netplay_hold_period_ms(double frame_period_ms) {
    // A period of 16.67 gives 17, 4 is raised to 8 and 50 is cut to 33.
    const double ms = std::round(frame_period_ms);
    if (!(ms >= kHoldMinMs)) return kHoldMinMs;  // also NaN
    // The cap is applied before the cast, so a huge or infinite period is never converted to u32.
    return ms > kHoldMaxMs ? kHoldMaxMs : (u32)ms;
}

void netplay_hold_last_present_tick(void) {
    const u32 period = netplay_hold_period_ms(g_frame_period_ms);
    // Comes before the period check, so interpolation is suspended even on calls that present
    // nothing.
    if (g_gl_active) gl_renderer_set_interpolation_suspended(1);
    const u64 now = SDL_GetTicks64();
    if (s_last_hold_ms && now - s_last_hold_ms < period) return;
    // With Vulkan active and GL not, nothing is presented and the result is false.
    const bool shown = g_gl_active ? gl_renderer_present_hold_last() != 0 : !g_vk_active && sw_present_hold_last();
    if (!shown) return;
    if (psx_netplay_active() && netplay_timing_on()) netplay_gap_note_at(now);
    // Reached only after a picture was shown, so a failed hold is tried again on the next call
    // instead of a period later.
    s_last_hold_ms = stamp(now);
}

int netplay_replay_catchup_should_live_present(u32 remaining) {
    const u64 now = SDL_GetTicks64();
    // 25 remaining frames is the smallest count that can present. This test comes first, so a
    // short remainder does not touch the timer.
    if (remaining <= kCatchupMinFrames) return 0;
    if (s_last_catchup_ms && now - s_last_catchup_ms < kCatchupPresentGapMs) return 0;
    // A result of 1 uses up the 150 ms allowance, so ask once per present decision.
    s_last_catchup_ms = stamp(now);
    const u32 tick = psx_netplay_sim_tick();
    if (tick != s_last_catchup_tick) {
        std::fprintf(stderr, "quorvane: rb catchup frontier_rem=%u sim=%u target=%u present=live\n", remaining, tick,
                     psx_netplay_rb_episode_target());
        std::fflush(stderr);
        s_last_catchup_tick = tick;
    }
    return 1;
}

int netplay_local_viewport_slot(void) {
    if (g_netplay_local_viewport != 1 || !psx_netplay_active() || !gpu_last_frame_vertical_split_screen()) return -1;
    const int slot = psx_netplay_local_slot();
    return slot == 0 || slot == 1 ? slot : -1;
}

void crop_rows_to_half(u32* pixels, i32* width, i32 height, int slot) {
    const i32 w = *width, half = w / 2;
    // With an odd width the middle column belongs to neither view: at 641, half is 320, slot 0
    // keeps columns 0 to 319 and slot 1 keeps 321 to 640.
    const i32 column = slot == 0 ? 0 : w - half;
    // Rows are packed in place from the top. A row's destination ends no later than its source row
    // does, so rows still to be read stay intact; memmove covers the first row of slot 0, where
    // source and destination coincide.
    for (i32 y = 0; y < height; ++y)
        std::memmove(pixels + (size_t)y * (size_t)half, pixels + (size_t)y * (size_t)w + (size_t)column,
                     (size_t)half * sizeof *pixels);
    *width = half;
}

int crop_present_to_netplay_local_viewport(u32* pixels, i32* width, i32 height) {
    // A width of 1 is refused because its half would be 0.
    if (!pixels || !width || height <= 0 || *width <= 1) return 0;
    const int slot = netplay_local_viewport_slot();
    if (slot != 0 && slot != 1) return 0;
    crop_rows_to_half(pixels, width, height, slot);
    return 1;
}

int netplay_timing_on(void) {
    if (s_np_timing_enabled < 0) {
        s_np_timing_enabled = psx_env_on(ENV_PSX_NETPLAY_TIMING);
    }
    return s_np_timing_enabled;
}

void netplay_gap_note_at(u64 now) {
    // The first present, a clock that went backwards or a full buffer records no gap, yet the time
    // below still moves on, so the next gap starts from this present.
    if (s_last_present_ms && s_last_present_ms <= now && s_gap_count < kMaxGaps)
        s_gaps[s_gap_count++] = (u32)(now - s_last_present_ms);
    s_last_present_ms = stamp(now);
}

void netplay_note_present(void) {
    if (psx_netplay_active() && netplay_timing_on()) netplay_gap_note_at(SDL_GetTicks64());
}

int netplay_timing_take(PsxPresentNetplayTiming* out) {
    // On 0 the caller's record is left untouched.
    if (!out || !netplay_timing_on() || !s_timed_frames) return 0;
    out->frames = s_timed_frames;
    out->guest_ticks = s_guest_ticks;
    out->admit_ticks = s_barrier_ticks;
    out->replay_ticks = psx_netplay_rb_take_replay_ticks();
    netplay_present_gap_stats(&out->gap_p95_ms, &out->gap_max_ms);
    // Each take covers only the frames since the previous one. s_admit_end is kept, so the guest
    // span now in progress counts towards the next take.
    s_timed_frames = s_guest_ticks = s_barrier_ticks = 0;
    return 1;
}

void netplay_present_gap_stats(u32* p95, u32* max) {
    if (p95) *p95 = 0;
    if (max) *max = 0;
    if (!s_gap_count) return;
    std::sort(s_gaps, s_gaps + s_gap_count);
    // Index is 95% of the last index, rounded down: 20 gaps give 1805 / 100 = 18, one gap gives 0.
    if (p95) *p95 = s_gaps[(s_gap_count * 95 - 95) / 100];
    if (max) *max = s_gaps[s_gap_count - 1];
    // Reading empties the buffer, which also makes the in-place sort harmless to later gaps.
    s_gap_count = 0;
}

int netplay_soft_exit(const char* reason) {
    psx_crash_trace_set_exit_origin(reason);
    if (g_netplay_vsync_forced_off) {
        // The flag goes down before the swap interval is applied again, and both happen before the
        // session is shut down.
        g_netplay_vsync_forced_off = 0;
        present_apply_swap_interval();
    }
    psx_netplay_shutdown();
    // Outside the lobby std::exit ends the process here, so callers see the return value of 1 only
    // on the lobby path.
    if (!g_netplay_from_lobby) {
        shutdown_runtime();
        std::exit(0);
    }
    std::printf("quorvane: netplay ended (%s) \xE2\x80\x94 returning to lobby\n", reason ? reason : "?");
    std::fflush(stdout);
    psx_request_return_to_lobby();
    return 1;
}

int netplay_gl_dual_quality(void) {
    return s_netplay_gl_present && g_gl_active && !g_gl_fbo_present && gl_renderer_cpu_auth_dual();
}

void netplay_clear_presentation(void) {
    s_netplay_sw_gpu_locked = s_netplay_gl_present = s_netplay_sim_native_scale = false;
    gl_renderer_set_cpu_auth_dual(0);
}

void apply_netplay_local_viewport_aspect(int enable) {
    const i32 aspect = g_netplay_local_viewport_aspect;
    // Disabling clears the local view but leaves the display aspect as it was last set.
    if (!enable || g_netplay_local_viewport != 1 || aspect < 1 || aspect > 3) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_slot());
    if (aspect == 2) {
        psx_mod_set_fixed_display_aspect(21, 9);
        return;
    }
    psx_mod_set_fixed_display_aspect(16, 9);
    // Choice 3 sets the fixed 16:9 aspect first and then the adaptive 21:9 one; choice 1 stops at
    // 16:9.
    if (aspect == 3) psx_mod_set_adaptive_display_aspect(21, 9);
}

void psx_frontend_netplay_force_sw_gpu(void) {
    const int scale = std::clamp(g_video_scale, 1, 4);
    // Once locked, a repeated call only sets the scale again, plus the backend on the dual path.
    // If neither presentation path still holds, control falls through and the set-up is done anew.
    if (s_netplay_sw_gpu_locked) {
        if (g_gl_active && s_netplay_gl_present && !g_gl_fbo_present && gl_renderer_cpu_auth_dual()) {
            gr_set_backend(GR_BACKEND_OPENGL);
            gr_set_scale(scale);
            s_netplay_sim_native_scale = true;
            return;
        }
        if ((g_gl_active && g_gl_fbo_present) ||
            (!g_gl_active && !g_vk_active && sdl_renderer && sdl_texture && sdl_pixel_buf)) {
            gr_set_scale(1);
            s_netplay_sim_native_scale = true;
            return;
        }
    }
    // VRAM comes home first: the software rasteriser carries on from it.
    if (g_gl_active && gr_backend() == GR_BACKEND_OPENGL && !gl_renderer_cpu_auth_dual()) gl_renderer_sync_cpu();
    if (g_vk_active) {
        // The sync must precede the shutdown, while the renderer still exists to copy VRAM from.
        vk_renderer_sync_cpu();
        vk_renderer_shutdown();
        g_vk_active = 0;
        s_netplay_gl_present = false;
    }
    if (g_gl_active) {
        gl_renderer_set_cpu_auth_dual(1);
        gr_set_backend(GR_BACKEND_OPENGL);
        gr_set_scale(scale);
        g_gl_fbo_present = 0;
        s_netplay_gl_present = s_netplay_sim_native_scale = true;
        // The GL side is given VRAM again and its old present dropped, since drawing now goes on
        // with the CPU copy as the authority.
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
        s_netplay_sw_gpu_locked = true;
        latency_ring_set_backend("opengl");
        std::fprintf(stderr,
                     "quorvane: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n", scale);
    } else {
        g_gl_fbo_present = 1;
        gl_renderer_set_cpu_auth_dual(0);
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gr_set_scale(1);
        s_netplay_sim_native_scale = true;
        s_netplay_gl_present = false;
        // The set-up answers 0 when the renderer, texture and buffer exist.
        if (ensure_sw_sdl_present() != 0) {
            std::fprintf(stderr, "quorvane: netplay SW GPU forced but present path failed (expect black/empty window "
                                 "\xE2\x80\x94 will retry)\n");
        } else {
            // Locked only on success; after a failure the flag stays false, so the next call runs
            // the whole set-up again.
            s_netplay_sw_gpu_locked = true;
            latency_ring_set_backend("software");
            std::fprintf(stderr, "quorvane: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
        }
    }
    std::fflush(stderr);
}

}  // extern "C"
