// Start-up's mod steps: the mod session is initialised with the store beside
// the program before the launcher; after it the selection is committed for
// the chosen disc (or cleared for netplay), the values mods may set are
// reset, the plan's plugins are activated, and what they asked for is
// applied to the session plan.
#include <cstdio>
#include <string>

#include "app/config_apply_cpp.h"
#include "app/frontend_api.h"
#include "app/netplay_glue.h"
#include "app/startup_cpp.h"
#include "mods/mod_host_settings.h"
#include "mods/mod_runtime.h"
#include "mods/mod_session.h"
#include "present/host_frontend.h"

void mods_initialize(const fs::path& exe_dir, const std::string& game_id, uint32_t entry_pc, const fs::path& exe) {
    std::string error;
    if (!QuorvaneV4::mod_runtime_initialize(exe_dir / "mods", game_id, entry_pc, exe, &error))
        std::fprintf(stderr, "quorvane: mods unavailable: %s\n", error.c_str());
}

namespace {

constexpr int kTurboReleaseFrames = 6;

// The mod-controlled front-end values back at their unset state, so that a
// mod switched off since the last session leaves nothing behind; the
// turbo-audio sink goes back to what the game configuration opted into.
void reset_mod_values() {
    psx_mod_requests_reset();
    g_turbo_audio_sink_enabled = g_turbo_audio_sink_config_enabled;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = kTurboReleaseFrames;
    g_turbo_loads_enabled = 0;
}

// A mod's controller mode (1 analog, 2 digital) replaces the player's own.
void apply_controller_mode_overrides(SessionPlan& plan) {
    for (int p = 0; p < 2; ++p)
        if (g_mod_controller_mode_override[p] >= 0) plan.pad_mode[p] = g_mod_controller_mode_override[p];
}

void apply_load_acceleration() {
    if (g_mod_load_wall_multiplier < 0) return;
    g_turbo_loads_enabled = 1;
    g_turbo_load_wall_multiplier = g_mod_load_wall_multiplier;
    g_turbo_load_release_frames = g_mod_load_release_frames;
    if (g_mod_load_wall_multiplier >= 2) g_turbo_audio_sink_enabled = 1;
    if (g_mod_load_wall_multiplier == 0)
        std::printf("quorvane: mod selected uncapped load acceleration (%d release frames)\n", g_mod_load_release_frames);
    else
        std::printf("quorvane: mod selected %dx load acceleration (%d release frames)\n", g_mod_load_wall_multiplier,
                    g_mod_load_release_frames);
}

}  // namespace

bool mods_commit_and_activate(bool netplay, SessionPlan& plan) {
    std::string error;
    if (netplay) {
        if (!QuorvaneV4::mod_runtime_clear_for_netplay(&error)) {
            std::fprintf(stderr, "quorvane: cannot clear mods for netplay: %s\n", error.c_str());
            return false;
        }
    } else if (!QuorvaneV4::mod_runtime_commit(plan.disc, &error)) {
        std::fprintf(stderr, "quorvane: cannot launch with selected mods: %s\n", error.c_str());
        return false;
    }
    reset_mod_values();
    mod_runtime_activate_plugins();
    // A netplay session's split-screen view takes its configured aspect; any
    // other session starts with that view off.
    apply_netplay_local_viewport_aspect(netplay);
    apply_controller_mode_overrides(plan);
    apply_load_acceleration();
    if (g_mod_renderer_opengl) plan.renderer = 1;
    const fs::path& derived = QuorvaneV4::mod_runtime_effective_disc_path();
    if (!derived.empty()) {
        std::printf("quorvane: stock disc remains %s; mounting private mod cache %s\n", plan.disc.c_str(),
                    derived.c_str());
        plan.mounted = derived;
    }
    return true;
}
