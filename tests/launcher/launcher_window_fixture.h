// A fixture for tests that run the launcher's real window for this console:
// a temporary working directory, the setup record start-up fills, the
// console's theme, and one run of the window under an automation script.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "launcher/launcher_backend.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/launcher_ui.h"
#include "launcher_test_support.h"
#include "launcher_window_support.h"

struct LauncherWindowFixture : testing::Test {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherTheme theme{};
    char out[512] = "";
    LauncherWindowFixture() {
        launcher_ui_attach();
        launcher_theme_for_system("psx", &theme);
    }
    ~LauncherWindowFixture() override { launcher_backend_hooks_install(nullptr); }
    // Runs the window titled title under the script; its result.
    int run_window(const char* title, const std::string& script, const char* initial = nullptr) {
        EnvVar s("LNG_SCRIPT", script);
        return veskar_launcher_run_window(title, &settings, &cfg, nullptr, initial, out, sizeof out);
    }
    const float* color(int i) const { return theme.colors[i]; }
};
