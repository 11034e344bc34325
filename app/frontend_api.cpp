// The front end's entry points for mods, save states and the debug server.
#include "app/frontend_api.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/netplay.h"
#include "app/startup_cpp.h"
#include "hostinput/host_pads_cpp.h"
#include "mods/mod_host_settings.h"
#include "mods/mod_runtime.h"
#include "present/audio_pump.h"
#include "present/frame_diag.h"
#include "present/frame_pacing.h"
#include "present/frame_work_cpp.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/host_osd.h"
#include "present/sw_present.h"
#include "present/vk_renderer.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/env_switch.h"
#include "runtime/gpu/gpu.h"
#include "runtime/mdec/mdec.h"
#include "state/savestate.h"
#include "state/savestate_menu.h"

// Gives mods, save-state handling and the debug server C functions that act mainly by writing
// process-wide globals for video, pacing and controllers. The setters that validate their
// arguments do so before writing anything, and return 0 with the old values intact when they
// refuse. psx_mod_requests_reset returns controller requests and the blend choice to their
// defaults. After a state is restored, the load handlers discard timing and audio positions from
// before the load and have the renderers stage the restored VRAM again.
i32 g_video_renderer = 1;
// Indexed by player, 0 or 1. The value -1 means no override; otherwise it holds mode 1 or 2.
i32 g_mod_controller_mode_override[2] = {-1, -1};

namespace {

constexpr u32 kMaxAspectTerm = 99;
constexpr u32 kMinRate = 60, kMaxRate = 1000;
constexpr int kOsdMs = 2000;
// A picture from the MDEC within this many hundredths of a second counts
// as movie playback.
constexpr int kMovieRecentHundredths = 8;

// Between 4:3 and 32:9, each term 1..99.
bool aspect_ok(u32 num, u32 den) {
    if (num < 1 || den < 1 || num > kMaxAspectTerm || den > kMaxAspectTerm) return false;
    // Cross-multiplying avoids rounding, and both limits are included. 16:9 passes with 48 >= 36
    // and 144 <= 288; 5:4 fails because 15 < 16.
    return (u64)num * 3 >= (u64)den * 4 && (u64)num * 9 <= (u64)den * 32;
}

// Zero is let through because the callers give it a meaning of its own: uncapped pacing, or
// blending at the display's refresh rate.
bool rate_ok(u32 fps) { return fps == 0 || (fps >= kMinRate && fps <= kMaxRate); }

// Players count from 0. This check also keeps the index inside the two-entry override array, so it
// must come before any write.
bool valid_player_and_mode(u32 player, u32 mode) { return player <= 1 && (mode == 1 || mode == 2); }

// PSX_POST_LOAD_PROBE, read once: on when it starts with '1'.
bool post_load_probe_wanted() {
    static const bool on = psx_env_on(ENV_PSX_POST_LOAD_PROBE) != 0;
    return on;
}

}  // namespace

extern "C" {

int psx_mod_set_fixed_display_aspect(u32 num, u32 den) {
    if (!aspect_ok(num, den)) {
        std::fprintf(stderr, "quorvane: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    g_video_aspect_num = (int)num, g_video_aspect_den = (int)den;
    // Turns off an adaptive view chosen earlier, so that the later request wins.
    g_ws_adaptive_view = 0;
    std::printf("quorvane: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

int psx_mod_set_adaptive_display_aspect(u32 max_num, u32 max_den) {
    if (!aspect_ok(max_num, max_den)) {
        std::fprintf(stderr, "quorvane: mod rejected invalid adaptive display aspect %u:%u\n", max_num, max_den);
        return 0;
    }
    // Only the upper limit is stored. The current aspect stays as it was and is what the message
    // prints as the initial one.
    g_ws_adaptive_view = 1;
    g_ws_adaptive_max_num = (int)max_num, g_ws_adaptive_max_den = (int)max_den;
    std::printf("quorvane: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                g_video_aspect_num, g_video_aspect_den, max_num, max_den);
    return 1;
}

int psx_mod_set_native_vblank_rate(u32 fps) {
    if (!rate_ok(fps)) {
        std::fprintf(stderr, "quorvane: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    // 60 gives 16.6667 ms and 120 gives 8.3333 ms. Zero must avoid the division and yields a
    // period of 0.
    const double period = fps ? 1000.0 / fps : 0.0;
    g_guest_frame_period_ms = g_frame_period_ms = period;
    // Vsync can hold presents to the display's refresh, so it goes off for uncapped or faster
    // pacing. Exactly 60 leaves the setting alone.
    if (fps == 0 || fps > kMinRate) g_video_vsync = 0;
    if (fps == 0) std::printf("quorvane: mod selected uncapped native guest VBlank pacing\n");
    else std::printf("quorvane: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, period);
    return 1;
}

int psx_mod_set_frame_interpolation(u32 rate) {
    if (!rate_ok(rate)) {
        std::fprintf(stderr, "quorvane: mod rejected invalid interpolated frame rate %u FPS\n", rate);
        return 0;
    }
    // Interpolation also forces the renderer choice and turns vsync off. The frame periods are not
    // written, unlike in psx_mod_set_native_vblank_rate, so the guest keeps its timing.
    g_video_renderer = 1;
    g_video_vsync = 0;
    g_frame_interpolation = 1;
    g_frame_interpolation_fps = rate;
    if (rate == 0)
        std::printf("quorvane: mod selected display-refresh presentation-only temporal blending; guest timing "
                    "remains stock (no motion vectors)\n");
    else
        std::printf("quorvane: mod selected presentation-only temporal blending at %u presents/s; guest timing "
                    "remains stock (no motion vectors)\n",
                    rate);
    return 1;
}

int psx_mod_set_frame_interpolation_blend(u32 blend) {
    if (blend > 1) {
        std::fprintf(stderr, "quorvane: mod rejected invalid frame-interpolation blend %u\n", blend);
        return 0;
    }
    g_frame_interpolation_blend = (int)blend;
    std::printf("quorvane: frame-interpolation blend = %s\n", blend ? "motion-adaptive clarity" : "linear crossfade");
    return 1;
}

int psx_mod_set_auto_skip_fmv(int flag) {
    // Only exactly 0 or 1 is accepted, whereas psx_smooth_60fps_set turns any non-zero value into
    // 1.
    if (flag != 0 && flag != 1) {
        std::fprintf(stderr, "quorvane: mod rejected invalid auto-skip-FMV value %d\n", flag);
        return 0;
    }
    g_auto_skip_fmv = flag;
    std::printf("quorvane: mod %s automatic FMV skipping\n", flag ? "enabled" : "disabled");
    return 1;
}

// psx_mod_set_bezel_artwork, psx_mod_set_load_acceleration and
// psx_mod_set_disc_speed live with the mods (mods/mod_host_settings.cpp):
// the built-in plugins below this layer call them.

int psx_mod_set_controller_mode_override(u32 player, u32 mode) {
    if (!valid_player_and_mode(player, mode)) {
        std::fprintf(stderr, "quorvane: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    g_mod_controller_mode_override[player] = (i32)mode;
    return 1;
}

int psx_mod_set_controller_presentation_policy(u32 player, void* policy, u32 initial_mode, int configurable) {
    if (!policy || !valid_player_and_mode(player, initial_mode)) {
        std::fprintf(stderr, "quorvane: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                     player, initial_mode);
        return 0;
    }
    ControllerPresentationPolicy& p = g_mod_controller_policy[player];
    // The pointer arrives untyped, so the caller must pass a function with the
    // ControllerPolicyCallback signature. It must stay callable until the policy is replaced or
    // psx_mod_requests_reset clears it.
    p.callback = reinterpret_cast<ControllerPolicyCallback>(policy);
    p.initial_mode = (int32_t)initial_mode;
    p.config_capable = configurable != 0;
    return 1;
}

void psx_mod_requests_reset(void) {
    psx_mod_host_settings_reset();  // load acceleration, disc speed, bezel, precision switches
    g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
    // Assigning a fresh policy drops the stored callback along with its mode and flag, so a mod's
    // function does not outlive the reset.
    for (ControllerPresentationPolicy& p : g_mod_controller_policy) p = ControllerPresentationPolicy{};
    g_frame_interpolation_blend = 0;
}

void mod_register_frame_hook(void (*hook)(void)) {
    // A null hook is ignored. Duplicates are not filtered, so registering the same hook twice adds
    // two entries.
    if (hook) mod_frame_hooks().push_back(hook);
}

// Returns the stored value, normalised to 0 or 1.
int psx_smooth_60fps_set(int on) { return g_smooth_60fps = on ? 1 : 0; }

void psx_video_set_scanlines(int on, float strength) {
    g_video_scanlines = on ? 1 : 0;
    // A strength outside 0 to 1, or NaN, keeps the previous one while the on/off change still
    // applies; passing -1 therefore just switches.
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
    gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
}

u32 psx_video_get_scanlines(float* strength) {
    if (strength) *strength = g_video_scanline_strength;
    return (u32)g_video_scanlines;
}

void debug_get_fmv_config(int* auto_skip, u32* total_table, u32* movie_id, int* no_xa_hold, const char** path) {
    // Each output pointer may be null when the caller does not want that value.
    if (auto_skip) *auto_skip = g_auto_skip_fmv;
    if (total_table) *total_table = g_fmv_skip_total_table;
    if (movie_id) *movie_id = g_fmv_skip_movie_id;
    if (no_xa_hold) *no_xa_hold = g_fmv_skip_no_xa_hold;
    // The returned text belongs to the global string, so it is valid only until that string
    // changes.
    if (path) *path = g_active_config_path.empty() ? "(null)" : g_active_config_path.c_str();
}

void psx_frontend_on_savestate_notify(int is_load, u32 slot, int ok) {
    char text[64];
    // Slots count from 0 internally and from 1 on screen, so slot 0 is shown as 1.
    const unsigned shown = slot + 1;
    if (ok && is_load) {
        // Armed only after a successful load, with the current tick count as its starting time.
        savestate_input_guard_arm(SDL_GetTicks());
        std::snprintf(text, sizeof text, "Loaded slot %u", shown);
    } else if (ok) {
        psx_savestate_menu_note_slots_changed();  // the menu shows the new thumbnail and date
        // ok is more than a flag here: a state saved without its thumbnail still counts as success
        // but gets its own text.
        std::snprintf(text, sizeof text,
                      ok == SAVESTATE_SAVED_NO_THUMB ? "Saved slot %u, thumbnail not written" : "Saved slot %u", shown);
    } else {
        std::snprintf(text, sizeof text, is_load ? "Load failed slot %u" : "Save failed slot %u", shown);
    }
    host_osd_push(text, kOsdMs);
}

void psx_frontend_on_savestate_loaded(void) {
    // Restoring RAM overwrites the patches, so they go back in before the rest of the front end is
    // brought into line.
    mod_runtime_on_savestate_loaded();  // the mod plan's code patches are put back into the restored RAM
    host_present_after_state_load();  // forced present, the disabled display's blank shown again
    // Smoothing, pacing and rate counting hold history from before the load, which does not apply
    // to the restored frame.
    smooth_60_reset();
    s_frame_pacer = 0;
    frame_work_fps_reset();
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    // Comes after the GPU's own load handler and starts the cutover from the depth of the restored
    // display.
    depth24_cutover_reset(gpu_display_is_depth24() != 0);
    // Both renderers are told, without checking which one is in use.
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    if (post_load_probe_wanted()) post_load_probe_arm();
    else post_load_probe_disarm();
}

// Lighter than psx_frontend_on_savestate_loaded: the pacer, smoothing and rate counter keep
// running, and mod patches and the probe are not handled here.
void psx_frontend_on_rb_snap_loaded(void) {
    // A movie is playing when the display is 24-bit, the MDEC decoded
    // lately or the disc is streaming one; otherwise XA audio may be.
    const bool movie = gpu_display_is_depth24() || mdec_recently_active(kMovieRecentHundredths) ||
                       cdrom_fmv_stream_pending();
    // XA is asked about only when no movie was found; the present call below receives true for
    // either.
    const bool xa = !movie && cdrom_xa_stream_active();
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    host_present_after_snap_load(movie || xa);
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    // Netplay is told last, once audio resync and the redraw have been requested.
    psx_netplay_on_rb_snap_loaded();
}

}  // extern "C"
