// Host settings requested by mod plugins; checked here, applied by start-up.
#include "mods/mod_host_settings.h"

#include <cstdio>

#include "runtime/gpu/gpu.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/precision/pgxp.h"

namespace {

// Range-checks requests from plugins and keeps the accepted ones in globals, which hold -1, an
// empty string or 0 while nothing has been asked for. Each setter tests its arguments before the
// first store, so a refused call leaves earlier requests whole and an accepted one replaces them.
// The reset restores the starting values, so it has to run before the plugins make their requests.
constexpr u32 kMaxLoadMultiplier = 1024;
constexpr u32 kMaxReleaseFrames = 60;
constexpr u32 kMaxDiscDivisor = 1024;
constexpr u32 kMaxInstantBudget = 256;

}  // namespace

extern "C" {

i32 g_mod_load_wall_multiplier = -1;
i32 g_mod_load_release_frames = -1;
i32 g_mod_disc_speed_divisor = -1;
i32 g_mod_disc_instant_rate = -1;
char g_bezel_path[1024] = "";
int g_mod_renderer_opengl = 0;

int psx_mod_set_load_acceleration(u32 multiplier, u32 release_frames) {
    // Both values are unsigned, so upper bounds are enough; they also keep the casts below from
    // producing the -1 that means no request.
    if (multiplier > kMaxLoadMultiplier || release_frames > kMaxReleaseFrames) {
        std::fprintf(stderr, "quorvane: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                     release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = (i32)multiplier;
    g_mod_load_release_frames = (i32)release_frames;
    return 1;
}

int psx_mod_set_disc_speed(u32 divisor, u32 instant_budget) {
    if (divisor >= 1 && divisor <= kMaxDiscDivisor) {
        g_mod_disc_speed_divisor = (i32)divisor;
        // Drops the rate left by an earlier instant-speed request.
        g_mod_disc_instant_rate = -1;
        return 1;
    }
    // For example (0, 8) stores 0 and 8, while (0, 0) and (0, 257) fall through to the rejection.
    if (divisor == 0 && instant_budget >= 1 && instant_budget <= kMaxInstantBudget) {
        g_mod_disc_speed_divisor = 0;
        g_mod_disc_instant_rate = (i32)instant_budget;
        return 1;
    }
    std::fprintf(stderr, "quorvane: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
                 instant_budget);
    return 0;
}

int psx_mod_set_bezel_artwork(const char* path) {
    if (!path || !*path) {
        std::fputs("quorvane: mod rejected empty bezel artwork path\n", stderr);
        return 0;
    }
    std::snprintf(g_bezel_path, sizeof g_bezel_path, "%s", path);
    g_mod_renderer_opengl = 1;
    std::printf("quorvane: mod selected bezel artwork %s\n", g_bezel_path);
    return 1;
}

void psx_mod_host_settings_reset(void) {
    g_mod_load_wall_multiplier = -1;
    g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = -1;
    g_mod_disc_instant_rate = -1;
    g_bezel_path[0] = '\0';
    g_mod_renderer_opengl = 0;
    gte_geometry_correction_set(0);
    gpu_texture_correction_set(0);
    pgxp_set_cpu_mode(0);
}

}  // extern "C"
