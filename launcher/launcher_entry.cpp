// The launcher entry: opens the window, builds the model and the theme, runs
// the screens and turns their exit code into the entry's result.
#include "launcher/launcher_entry.h"

#include <cstdio>
#include <memory>

#include "launcher/boot_timing.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_job_children_cpp.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"

namespace {

char g_last_relaunch_exe[512];

constexpr i32 kWindowWidth = 1100, kWindowHeight = 880;

// The medium to boot: the effective path, else the initial path, else "".
void write_boot_path(const LauncherModel* m, const char* initial, char* out, size_t out_size) {
    if (!out || !out_size) return;
    const char* path = launcher_model_effective_rom_path(m);
    if (!path[0]) path = initial ? initial : "";
    std::snprintf(out, out_size, "%s", path);
}

}  // namespace

extern "C" {

int veskar_launcher_run_window(const char* title, VeskarLauncherCSettings* settings, const VeskarLauncherCConfig* cfg,
                               const void* unused, const char* initial, char* out, size_t out_size) {
    (void)unused;
    g_last_relaunch_exe[0] = '\0';
    launcher_job_children_reset();  // an earlier run may have stopped its job's children
    launcher_boot_timing_mark("vui:run_window:enter");
    LauncherPlatform platform;
    if (!launcher_platform_open(&platform, title ? title : "Launcher", kWindowWidth, kWindowHeight)) {
        return VESKAR_LAUNCHER_WINDOW_FAILED;
    }
    auto model = std::make_unique<LauncherModel>();
    LauncherTheme theme;
    if (cfg) launcher_platform_set_icon(&platform, cfg->icon_path);
    launcher_model_init(model.get(), settings, cfg, initial);
    launcher_binds_load(model.get(), cfg ? cfg->hotkey_config_path : nullptr, cfg ? cfg->keybinds_path : nullptr);
    launcher_boot_timing_mark("vui:model+binds_ready");
    launcher_theme_for_system(cfg ? cfg->system_id : nullptr, &theme);

    const int code = launcher_backend_run(&platform, model.get(), &theme);
    // A job still running (the window was closed during a build) is stopped
    // with the launcher: its child programs end, the previous program stays.
    launcher_jobs_shutdown();
    launcher_platform_close(&platform);

    if (code != LAUNCHER_EXIT_PLAY && code != LAUNCHER_EXIT_RELAUNCH) return VESKAR_LAUNCHER_CLOSED;
    launcher_model_commit(model.get(), settings);
    write_boot_path(model.get(), initial, out, out_size);
    if (code == LAUNCHER_EXIT_PLAY) return VESKAR_LAUNCHER_PLAY;
    std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", model->prepared_dir);
    return VESKAR_LAUNCHER_RELAUNCH;
}

int veskar_launcher_relaunch_exe(char* buffer, size_t size) {
    if (!buffer || !size || !g_last_relaunch_exe[0]) return 0;
    std::snprintf(buffer, size, "%s", g_last_relaunch_exe);
    return 1;
}

void launcher_set_relaunch_exe_for_test(const char* path) {
    std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", path ? path : "");
}

void veskar_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(preserve ? 0 : 1); }

const char* launcher_i18n_text(const char* text) { return text ? text : ""; }

const char* launcher_i18n_language(void) { return "en"; }

}  // extern "C"
