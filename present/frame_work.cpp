// The host's work once per guest vblank, called by the GPU on the main thread
// in the middle of guest execution: frame counter, events and hotkeys, the
// display cadence, fast-forward, wall-clock pacing, mod frame hooks, the
// adaptive widescreen view and the present.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "diag/debug_server.h"
#include "hostinput/host_keymap.h"
#include "hostinput/host_pads_cpp.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_capture.h"
#include "present/audio_pump.h"
#include "present/frame_diag.h"
#include "present/frame_pacing.h"
#include "diag/telemetry.h"
#include "present/frame_work_cpp.h"
#include "present/frontend_state.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/host_osd.h"
#include "present/host_present.h"
#include "present/present_netplay_hooks.h"
#include "present/sdl_host.h"
#include "present/sw_present.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/env_switch.h"
#include "runtime/mdec/mdec.h"
#include "runtime/core/memory.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/state_table_cpp.h"
#include "runtime/exec/bios_hle.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/input/sio.h"
#include "state/rewind.h"
#include "state/selfcheck.h"

extern "C" {


double g_frame_period_ms = 1000.0 / 59.94;
double g_guest_frame_period_ms = 1000.0 / 59.94;
int g_headless = 0;
u8 g_gl_active = 0, g_vk_active = 0;
int g_low_latency_input = 1;
int g_video_aspect_num = 4, g_video_aspect_den = 3;
int g_video_scale = 1;
int g_video_aa = 0;
int g_video_scanlines = 0;
float g_video_scanline_strength = 0.5f;
int g_video_vsync = 1;
int g_video_fullscreen = 0;
int g_video_window_width = 0;
int g_ws_engaged = 0;
int g_ws_native_wide = 0;
int g_ws_adaptive_view = 0;
int g_ws_adaptive_max_num = 16, g_ws_adaptive_max_den = 9;
int g_frame_interpolation = 0;
double g_frame_interpolation_fps = 0.0;
int g_frame_interpolation_blend = 0;
char g_window_title[256] = "Orrinvale Recompiled";
int g_hotkey_pad_save_state_menu = 2040, g_hotkey_pad_rewind = 1272;
int g_turbo_loads_enabled = 0;
int g_turbo_load_release_frames = 6;
int g_turbo_load_wall_multiplier = 0;
int g_turbo_audio_sink_enabled = 0;
u64 g_turbo_loads_frames = 0;
int g_auto_skip_fmv = 0;
u32 g_fmv_skip_movie_id = 0;
u32 g_fmv_skip_total_table = 0;
u16 g_fmv_skip_end_total = 3;
int g_fmv_skip_no_xa = 0;
int g_fmv_skip_no_xa_hold = 4;

}  // extern "C"

namespace {

// Hotkey actions of the host keymap.
enum HotkeyAction {
    kActFullscreen = 0,
    kActTurbo = 1,
    kActVolumeUp = 2,
    kActVolumeDown = 3,
    kActDisplayPerf = 4,
    kActRewind = 5,
    kActSaveStateMenu = 6,
    kActScanlines = 7,
};
constexpr u64 kSkippedNoPresent = 1ull << 32;
constexpr double kConsoleHz = 59.94;
constexpr int kFastForwardDefault = 4;
constexpr int kFastForwardMax = -1;

int s_ff_multiplier = -2;  // -2 unread, -1 "max"

// Present dividers: one frame in 30 is shown during an accelerated load or a
// forced movie skip.
constexpr u32 kPresentDivider = 30;

// Load acceleration starts on this many consecutive loading frames + 1.
constexpr u32 kLoadRunStart = 3;
constexpr u32 kLoadRunSaturate = 0x100000;

// Movie skip: frames the skip is held after the decode count stops moving
// while XA audio streams; the START-pressed pad word.
constexpr int kFmvSkipXaHold = 4;
constexpr u16 kPadStartPressed = 0xFFF7;

// The counters carried from frame to frame, each listed once
// (state_table_cpp.h): X(type, name, reset value). frame_work_reset_counters
// resets them all.
#define FRAME_WORK_COUNTERS(X)            \
    X(u8, turbo_was_down, 0)              \
    X(u32, turbo_skip, 0)                 \
    X(u32, s_turbo_present_skip, 0)       \
    X(u32, s_fmv_skip_present_skip, 0)    \
    X(u32, load_run, 0)                   \
    X(i32, release_run, 0)                \
    X(u32, s_fmv_skip_last_mdec, 0)       \
    X(int, s_fmv_skip_hold, 0)            \
    X(u32, s_netplay_depth24_present_skip, 0)
FRAME_WORK_COUNTERS(PSX_STATE_DEFINE)

// The FPS readout's measurement, started over by frame_work_fps_reset.
#define FRAME_WORK_FPS_STATE(X) \
    X(u64, s_fps_last_time, 0)  \
    X(u64, s_fps_last_frame, 0)
FRAME_WORK_FPS_STATE(PSX_STATE_DEFINE)

int s_fps_telemetry_enabled = -1;
char s_fps_base_title[256];

// Netplay: the movie divider (PSX_NET_FMV_PRESENT_DIV, -1 unread) applies
// while the MDEC decoded within this many hundredths of a second. (The
// highest simulation tick presented, s_netplay_present_sim_watermark, is
// the pacing module's: start-up resets it.)
constexpr int kNetFmvRecentHundredths = 8;
int s_fmv_present_div = -1;
// A simulation tick that names no frame.
constexpr u32 kNoTick = 0xFFFFFFFFu;

// What the post-load probe is told at the end of the frame's host work:
// whether load acceleration was on and whether the frame reached its
// present.
int s_frame_turbo = 0, s_frame_reached = 0;

SDL_Window* window() { return static_cast<SDL_Window*>(sdl_window); }

// The wall pacer, its wait counted in the perf report's pacer total.
void timed_pacer_wait(double period_ms) {
    const u64 t0 = g_runtime_perf.enabled ? host_clock_counter() : 0;
    frame_pacer_wait(&s_frame_pacer, period_ms);
    if (g_runtime_perf.enabled) runtime_perf_add_pacer(host_clock_counter() - t0);
}

// The wall pacer's wait, then latency stage 1 (paced).
void paced_wait(double period_ms) {
    timed_pacer_wait(period_ms);
    latency_ring_mark(LATENCY_MARK_PACED);
}

// Overlay autocapture, then the compile back end's poll, once every vblank
// (headless and skipped frames too), each timed into its perf total.
void overlay_frame_work() {
    const bool perf = g_runtime_perf.enabled != 0;
    u64 t0 = perf ? host_clock_counter() : 0;
    overlay_autocapture_tick();
    if (perf) runtime_perf_add_autocapture(host_clock_counter() - t0);
    const CodeProvider* provider = code_provider_active();
    if (!provider || !provider->poll_main) return;
    t0 = perf ? host_clock_counter() : 0;
    provider->poll_main();
    if (perf) runtime_perf_add_provider_poll(host_clock_counter() - t0);
}

int read_fast_forward_multiplier() {
    const char* v = psx_env_text(ENV_PSX_FAST_FORWARD_SPEED);
    if (!v || !v[0]) return kFastForwardDefault;
    if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0")) return kFastForwardMax;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end && *end == 0 && n >= 2 && n <= 16) return (int)n;
    return kFastForwardDefault;
}

// The rate the display shows frames at, for the FPS readout: with frame
// interpolation on the OpenGL presenter, its present rate, or the probed
// refresh when it follows the display; 0 (not shown) otherwise, the display
// then showing the game's own frames.
double readout_display_rate() {
    if (!g_frame_interpolation || !g_gl_active) return 0.0;
    return g_frame_interpolation_fps > 0.0 ? g_frame_interpolation_fps : g_host_refresh_hz;
}

// The FPS line on standard error; with the netplay timing on, the session's
// timing since the last line (per timed frame) joins it.
void print_fps_line(double fps, double speed) {
    PsxPresentNetplayTiming t{};
    if (g_psx_netplay_armed && g_psx_present_netplay_hooks->timing_take(&t) && t.frames) {
        const double ms_per_tick = 1000.0 / (double)host_clock_frequency();
        const double frames = (double)t.frames;
        std::fprintf(stderr,
                     "[FPS] game: %.1f fps (%.2fx) | frames: %llu | guest=%.2f ms/f admit=%.2f ms/f replay=%.0f%% "
                     "present_gap_p95=%u ms max=%u ms (n=%llu)\n",
                     fps, speed, (unsigned long long)s_frame_count, (double)t.guest_ticks * ms_per_tick / frames,
                     (double)t.admit_ticks * ms_per_tick / frames, (double)t.replay_ticks * 100.0 / frames,
                     t.gap_p95_ms, t.gap_max_ms, (unsigned long long)t.frames);
        return;
    }
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", fps, speed,
                 (unsigned long long)s_frame_count);
}

void fps_readout() {
    if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = psx_env_on(ENV_PSX_FPS_TELEMETRY);
    if (!s_fps_telemetry_enabled) return;
    // A state load shared by the netplay peers stops the game's frames.
    if (g_psx_netplay_armed && g_psx_present_netplay_hooks->in_load_barrier()) return;
    const u64 now = host_clock_counter();
    const u64 f = host_clock_frequency();
    if (s_fps_last_time == 0) {
        s_fps_last_time = now;
        s_fps_last_frame = s_frame_count;
        if (!s_fps_base_title[0] && window()) {
            std::snprintf(s_fps_base_title, sizeof s_fps_base_title, "%s", SDL_GetWindowTitle(window()));
        }
        return;
    }
    if (f == 0 || now - s_fps_last_time < f) return;
    const double secs = (double)(now - s_fps_last_time) / (double)f;
    const double fps = (double)(s_frame_count - s_fps_last_frame) / secs;
    const double speed = fps / kConsoleHz;
    const double display = readout_display_rate();
    if (window() && !g_headless) {
        char title[256];
        if (display > 0.0)
            std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", s_fps_base_title, fps,
                          speed, display);
        else
            std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps_base_title, fps, speed);
        SDL_SetWindowTitle(window(), title);
    }
    if (!g_headless) {
        char status[96];
        if (display > 0.0)
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", fps, speed, display);
        else
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", fps, speed);
        host_osd_set_status(status);
    }
    print_fps_line(fps, speed);
    s_fps_last_time = now;
    s_fps_last_frame = s_frame_count;
}

void toggle_fps_readout() {
    if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = psx_env_on(ENV_PSX_FPS_TELEMETRY);
    s_fps_telemetry_enabled = !s_fps_telemetry_enabled;
    frame_work_fps_reset();
    if (!s_fps_telemetry_enabled) {
        if (s_fps_base_title[0] && window()) SDL_SetWindowTitle(window(), s_fps_base_title);
        host_osd_set_status(nullptr);
        host_osd_push("FPS readout off", 1500);
    } else {
        host_osd_push("FPS readout on", 1500);
    }
    s_fps_base_title[0] = 0;
}

void handle_key_down(const SDL_KeyboardEvent& k) {
    const int key = k.keysym.sym, sc = k.keysym.scancode, mod = k.keysym.mod;
    const bool repeat = k.repeat != 0;
    if (!repeat && host_keymap_match_event(kActRewind, key, sc, mod)) psx_rewind_toggle();
    if (!repeat && host_keymap_match_event(kActSaveStateMenu, key, sc, mod) && !psx_rewind_is_open())
        savestate_menu_toggle_from_key(key);
    if (key == SDLK_c && (mod & KMOD_CTRL)) {
        std::printf("[DEBUG] Forzando reinserci\xC3\xB3n de CD...\n");
        std::fflush(stdout);
        debug_force_cd_reinsert();
        host_osd_push("CD reinsert", 1500);
    }
    if (!repeat && host_keymap_match_event(kActDisplayPerf, key, sc, mod)) toggle_fps_readout();
    if (!repeat && host_keymap_match_event(kActScanlines, key, sc, mod)) frame_work_toggle_scanlines();
    if (host_keymap_match_event(kActVolumeUp, key, sc, mod)) host_volume_adjust(+5);
    if (host_keymap_match_event(kActVolumeDown, key, sc, mod)) host_volume_adjust(-5);
    if (!repeat && host_keymap_match_event(kActFullscreen, key, sc, mod) && window()) {
        if (SDL_GetWindowFlags(window()) & SDL_WINDOW_FULLSCREEN) {
            SDL_SetWindowFullscreen(window(), 0);
            host_osd_push("Windowed", 1500);
        } else {
            SDL_SetWindowFullscreen(window(), SDL_WINDOW_FULLSCREEN_DESKTOP);
            host_osd_push("Fullscreen", 1500);
        }
    }
}

// A closed window or Escape while netplay is active ends the session
// softly; true when it did.
bool netplay_soft_exit_event(const SDL_Event& ev) {
    const char* reason = nullptr;
    if (ev.type == SDL_QUIT)
        reason = "sdl_window_close";
    else if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_ESCAPE)
        reason = "netplay_escape";
    if (!reason || !psx_netplay_active_if_armed()) return false;
    g_psx_present_netplay_hooks->soft_exit(reason);
    return true;
}

// The frame's window events; false when a netplay soft exit ended the frame
// (the events after it stay queued).
bool drain_window_events() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (netplay_soft_exit_event(ev)) return false;
        frame_handle_event(ev, handle_key_down, nullptr);
    }
    return true;
}

// Manual fast-forward; returns 1 when this frame is skipped, and sets *paced
// when the fast-forward pacer ran.
bool fast_forward(bool* paced) {
    SDL_Window* w = window();
    const bool unfocused = w && !(SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS);
    if (unfocused || !host_keymap_down(kActTurbo, SDL_GetKeyboardState(nullptr), SDL_GetModState())) {
        turbo_skip = 0;
        turbo_was_down = 0;
        return false;
    }
    if (s_ff_multiplier == -2) s_ff_multiplier = read_fast_forward_multiplier();
    const int m = s_ff_multiplier;
    if (!turbo_was_down) {
        char msg[32];
        if (m == kFastForwardMax)
            std::snprintf(msg, sizeof msg, "Fast forward: max");
        else
            std::snprintf(msg, sizeof msg, "Fast forward: %dx", m);
        host_osd_push(msg, 900);
        turbo_was_down = 1;
    }
    if (m > 1 && g_frame_period_ms > 0.0) {
        paced_wait(g_frame_period_ms / m);
        *paced = true;
    }
    const u32 mask = (m != kFastForwardMax && m <= 4) ? 1u : 3u;
    turbo_skip = (turbo_skip + 1) & mask;
    return turbo_skip != 0;
}

}  // namespace

bool load_accel_decide(bool loading) {
    bool on = false;
    if (!g_turbo_loads_enabled || psx_netplay_active_if_armed() || psx_selfcheck_resim_active()) {
        load_run = 0;
        release_run = 0;
    } else if (loading) {
        if (load_run < kLoadRunSaturate) {
            const u32 prev = load_run++;
            on = prev >= kLoadRunStart || release_run > 0;
        } else {
            on = true;
        }
        if (on) release_run = g_turbo_load_release_frames;
    } else {
        load_run = 0;
        if (release_run > 0) {
            release_run--;
            on = true;
        }
    }
    // The boot turbo speeds up the BIOS's disc reads. A disc that cannot
    // boot leaves the BIOS halted with no reads, and its frames run at the
    // console's rate like any others.
    if (psx_bios_hle_boot_turbo_active() && cdrom_load_in_progress()) on = true;
    return on;
}

bool fmv_skip_decide(u32 count, bool xa) {
    const bool moved = count != s_fmv_skip_last_mdec;
    s_fmv_skip_last_mdec = count;
    const bool eligible = xa || g_fmv_skip_no_xa;
    if (moved && eligible) {
        s_fmv_skip_hold = xa ? kFmvSkipXaHold : g_fmv_skip_no_xa_hold;
        return true;
    }
    if (s_fmv_skip_hold > 0) {
        s_fmv_skip_hold--;
        return s_fmv_skip_hold >= 1 && eligible;
    }
    return false;
}

void frame_work_key_down(const SDL_KeyboardEvent& key) { handle_key_down(key); }

void frame_work_toggle_scanlines() {
    g_video_scanlines = !g_video_scanlines;
    gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
    char msg[32];
    std::snprintf(msg, sizeof msg, "Scanlines %s", g_video_scanlines ? "on" : "off");
    host_osd_push(msg, 1200);
}

void frame_work_reset_counters() { FRAME_WORK_COUNTERS(PSX_STATE_RESET) }

void frame_work_forget_switches() {
    s_fps_telemetry_enabled = -1;
    s_ff_multiplier = -2;
    s_fmv_present_div = -1;
}

void adaptive_widescreen_view() {
    int w = 0, h = 0;
    SDL_GetWindowSize(window(), &w, &h);
    if (w <= 0 || h <= 0) return;
    int num = 4, den = 3;
    if (4LL * h < 3LL * (w - 1)) {
        num = g_ws_adaptive_max_num;
        den = g_ws_adaptive_max_den;
        if ((long long)w * den < (long long)h * num) {
            const int g = std::gcd(w, h);
            num = w / g;
            den = h / g;
        }
    }
    if (num == g_video_aspect_num && den == g_video_aspect_den) return;
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    gl_renderer_set_display_aspect(num, den);
    if (sdl_renderer && den > 0) {
        const int lh = g_video_scale * 480;
        const int lw = num * g_video_scale * 480 / den;
        sdlh_set_render_logical_presentation(static_cast<SDL_Renderer*>(sdl_renderer), lw, lh);
        g_logical_w = lw;
    }
    refresh_widescreen_projection();
}

// Makes the game believe the running movie has ended: the frame total of the
// current movie is overwritten, or START is pressed on pad 1 for this frame.
void fmv_skip_force() {
    if (g_fmv_skip_total_table == 0) {
        sio_set_pad_state_slot(0, kPadStartPressed);
        return;
    }
    const u32 movie = psx_read_byte(g_fmv_skip_movie_id);
    psx_write_half(g_fmv_skip_total_table + 2u * movie, g_fmv_skip_end_total);
}

std::vector<void (*)()>& mod_frame_hooks() {
    static std::vector<void (*)()>* hooks = new std::vector<void (*)()>();
    return *hooks;
}

[[noreturn]] void host_quit(const char* origin) {
    psx_crash_trace_set_exit_origin(origin);
    g_psx_session_hooks->shutdown_runtime();
    std::exit(0);
}

void host_quit_if_signalled() {
    if (psx_crash_trace_quit_requested()) host_quit("quit_signal");
}

namespace {

// The netplay movie divider: while a 24-bit movie plays, netplay shows one
// frame in PSX_NET_FMV_PRESENT_DIV; true when this frame is not shown.
bool netplay_movie_frame_skipped() {
    if (!gpu_display_is_depth24() || !mdec_recently_active(kNetFmvRecentHundredths)) {
        s_netplay_depth24_present_skip = 0;
        return false;
    }
    if (s_fmv_present_div < 0) s_fmv_present_div = (int)psx_env_number(ENV_PSX_NET_FMV_PRESENT_DIV);
    if (s_fmv_present_div >= 2 && s_netplay_depth24_present_skip > 0) {
        s_netplay_depth24_present_skip--;
        return true;
    }
    s_netplay_depth24_present_skip = (u32)s_fmv_present_div - 1;
    return false;
}

// While netplay re-simulates, a frame is shown only when its tick is above
// every tick shown before (or a catch-up frame may be shown live); otherwise
// the last picture is held. True when the frame is not shown.
bool netplay_resim_frame_held() {
    const PsxPresentNetplayHooks* np = g_psx_present_netplay_hooks;
    const u32 remaining = np->replay_remaining();
    const u32 tick = g_psx_netplay_hooks->psx_netplay_sim_tick();
    const bool no_tick = tick == 0 || tick == kNoTick;
    if (np->replay_media_active() ||
        ((no_tick || tick <= s_netplay_present_sim_watermark) && !np->replay_present_live(remaining))) {
        np->hold_last_present();
        return true;
    }
    if (!no_tick && tick > s_netplay_present_sim_watermark) s_netplay_present_sim_watermark = tick;
    return false;
}

}  // namespace

u64 sdl_vblank_present_body() {
    psx_scheduler_top_level_resume_clear();
    ++s_frame_count;
    s_frame_turbo = s_frame_reached = 0;

    runtime_perf_frame_begin();
    latency_ring_frame_begin();
    fps_readout();
    stack_profile_sample((u32)s_frame_count);
    overlay_frame_work();

    // A quit signal ends the run like a closed window, headless or not.
    host_quit_if_signalled();

    if (!g_headless) {
        if (!drain_window_events()) return 0;
        if (!psx_rewind_is_open()) savestate_menu_poll_toggle_buttons();
        rewind_poll_toggle_buttons();
        psx_rewind_note_frame();
        psx_rewind_present_tick(SDL_GetTicks());
        if (savestate_menu_open) savestate_menu_run_loop();
        if (psx_rewind_is_open()) rewind_browser_run_loop();
    }

    const bool netplay = psx_netplay_active_if_armed() != 0;
    // The result's low half says that this was a netplay frame.
    const u64 frame = netplay ? 1 : 0;
    // While the self-check re-simulates recorded frames, effects that only
    // the live run may have (audio out, pacing, load acceleration, the movie
    // skip, the disc's post-load boost) are left out.
    const bool resim = psx_selfcheck_resim_active() != 0;
    if (netplay) {
        g_psx_present_netplay_hooks->finish_frame();
    } else {
        if (!psx_selfcheck_replay_input()) frame_pads_offline();
        psx_selfcheck_finish_frame(g_offline_pad_count > 2 && !sio_get_multitap());
    }
    // A frame that netplay's rollback replays had its audio and its disc
    // boost when it first ran live, and its picture is held (below).
    const bool netplay_resim = netplay && g_psx_netplay_hooks->psx_netplay_is_resimulating();
    const bool replayed = resim || netplay_resim;
    if (!g_headless) frame_rumble();

    if (!replayed) cdrom_savestate_boost_vblank();

    const bool loading =
        fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
    const bool accel = load_accel_decide(loading);
    s_frame_turbo = accel ? 1 : 0;
    load_transition_note(cdrom_data_read_active(), loading, accel, std::min<u32>(load_run, 0xFFFFu));

    bool fmv_forced = false;
    if (g_auto_skip_fmv && !netplay && !resim) {
        fmv_forced = fmv_skip_decide(mdec_get_decode_count(), cdrom_xa_stream_active() != 0);
        if (fmv_forced) fmv_skip_force();
    }

    if (!replayed) sdl_audio_update(fmv_forced, accel);

    if (g_headless) return frame | kSkippedNoPresent;

    refresh_host_display_cadence(0, 0);

    bool paced = false;
    if (fast_forward(&paced)) return frame | kSkippedNoPresent;

    if (accel) {
        g_turbo_loads_frames++;
        if (g_turbo_load_wall_multiplier > 1 && g_frame_period_ms > 0.0) {
            paced_wait(g_frame_period_ms / g_turbo_load_wall_multiplier);
            paced = true;
        }
        s_turbo_present_skip = (s_turbo_present_skip + 1) % kPresentDivider;
        if (s_turbo_present_skip != 0) return frame | kSkippedNoPresent;
    }
    if (fmv_forced) {
        s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % kPresentDivider;
        if (s_fmv_skip_present_skip != 0) return frame | kSkippedNoPresent;
    }
    if (netplay) {
        if (netplay_movie_frame_skipped()) return frame;
    } else {
        s_netplay_depth24_present_skip = 0;
    }

    // Latency stage 1 is marked on every offline frame that gets here, also
    // when the wall pacer does not run (frame blending paces itself, or no
    // frame period is set), so that the ring's input-to-paced figure covers
    // these frames and not only the wall-paced ones.
    if (!psx_netplay_active_if_armed() && !resim) {
        if (!paced && present_should_wall_pace()) timed_pacer_wait(g_frame_period_ms);
        latency_ring_mark(LATENCY_MARK_PACED);
    }
    // Low-latency input: the pads the guest reads next reflect the moment
    // just before the present rather than the start of the frame.
    if (g_low_latency_input && !netplay && !psx_selfcheck_input_locked()) {
        SDL_GameControllerUpdate();
        SDL_PumpEvents();
        sample_pad_into_sio();
        latency_ring_restamp_input();
    }

    for (void (*hook)() : mod_frame_hooks()) hook();

    if (window() && g_ws_adaptive_view) adaptive_widescreen_view();

    if (gpu_depth24_present_hold_tick()) return frame;

    if (!g_ws_engaged) {
        refresh_widescreen_projection();
    } else if (fntrace_is_game_started()) {
        g_ws_engaged = 0;
        g_ws_projection_mode = -1;
        refresh_widescreen_projection();
    }

    if (netplay_resim && netplay_resim_frame_held()) return frame;

    s_frame_reached = 1;
    sdl_present_frame();
    return frame;
}

namespace {

// After a netplay frame: the admit barrier, then pacing to wall-clock time,
// unless the frame was skipped, the session is winding down or re-simulates,
// or frames are run without pacing to catch up.
void netplay_frame_end(u64 frame) {
    const PsxPresentNetplayHooks* np = g_psx_present_netplay_hooks;
    if (!psx_return_to_lobby_requested()) np->admit_frame();
    np->flush_resume();
    if ((frame & kSkippedNoPresent) || psx_return_to_lobby_requested() ||
        g_psx_netplay_hooks->psx_netplay_is_resimulating() || np->tip_held())
        return;
    if (!gpu_display_is_depth24() && np->catchup_budget() > 0) {
        np->catchup_take_frame();
        return;
    }
    if (present_should_wall_pace()) {
        paced_wait(g_frame_period_ms);
        return;
    }
    latency_ring_mark(LATENCY_MARK_PACED);
}

}  // namespace

extern "C" {

// Every way out of the body ends the frame's host work for the perf report
// (here rather than in a scope object: the guest path around it may be left
// by longjmp, past destructors).
void sdl_vblank_present(void) {
    const u64 frame = sdl_vblank_present_body();
    runtime_perf_frame_end();
    post_load_probe_frame_end(s_frame_turbo, s_frame_reached);
    psx_selfcheck_flush_load();  // a reload that waited for this present (leaves by the run loop's escape)
    if ((u32)frame != 0) netplay_frame_end(frame);
}

void host_present_netplay_watermark_reset(void) { s_netplay_present_sim_watermark = 0; }

void frame_work_fps_reset(void) { FRAME_WORK_FPS_STATE(PSX_STATE_RESET) }

void host_present_session_reset(void) {
    s_frame_count = 0;
    s_frame_pacer = 0;
    frame_work_reset_counters();
    frame_work_fps_reset();
    s_fps_base_title[0] = 0;
    host_present_dispatch_reset();
}

}  // extern "C"

void frame_handle_event(const SDL_Event& ev, FrameKeyHandler on_key_down, FrameKeyHandler on_key_up) {
    switch (ev.type) {
        case SDL_QUIT:
            host_quit("sdl_window_close");
        case SDL_KEYDOWN:
            if (on_key_down) on_key_down(ev.key);
            break;
        case SDL_KEYUP:
            if (on_key_up) on_key_up(ev.key);
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            frame_gamepad_event(ev);
            break;
        default:
            break;
    }
}

void frame_drain_events(FrameKeyHandler on_key_down, FrameKeyHandler on_key_up) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) frame_handle_event(ev, on_key_down, on_key_up);
}
