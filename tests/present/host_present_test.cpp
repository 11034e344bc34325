#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "diag/debug_server.h"

#include "present/frame_work_cpp.h"
#include "present/host_frontend.h"
#include "present/host_present.h"
#include "present/vk_renderer.h"
#include "runtime/gpu/gpu_backend.h"

// Start values the software renderer and the debug server rely on; Vulkan is
// never available in this build, OpenGL always is, and the vblank callback
// counts host frames.
TEST(HostPresent, StartValuesAndFrameCounter) {
    EXPECT_EQ(g_ws_bd_stretch_on, 1);
    EXPECT_EQ(g_ws_bd_stretch_pct, 0);
    EXPECT_EQ(g_ws_bd_phase_thresh, 24);
    EXPECT_EQ(g_ws_bd_phase_mode, 1);
    EXPECT_EQ(g_plp_cycle_diag, 0);
    EXPECT_EQ(vk_backend_get(), nullptr);
    ASSERT_NE(gl_backend_get(), nullptr);
    EXPECT_STREQ(gl_backend_get()->name, "opengl");

    const int headless = g_headless;
    g_headless = 1;
    static int hook_calls = 0;
    mod_frame_hooks().push_back([] { hook_calls++; });
    const u64 before = s_frame_count;
    sdl_vblank_present();
    // Headless frames end without a present and without the mod hooks.
    EXPECT_EQ(sdl_vblank_present_body() >> 32, 1u);
    EXPECT_EQ(s_frame_count, before + 2);
    EXPECT_EQ(hook_calls, 0);
    mod_frame_hooks().clear();
    g_headless = headless;
}

// Window width rules: at least 640, at most the usable width, narrowed so the
// height fits; 1280 without display bounds; height follows the aspect.
TEST(HostFrontend, WindowWidth) {
    struct Case {
        int configured, known, uw, uh, num, den, want;
    } cases[] = {
        {300, 1, 1920, 1080, 4, 3, 640},    // below the minimum
        {0, 0, 0, 0, 4, 3, 1280},           // nothing configured, bounds unknown
        {300, 0, 0, 0, 4, 3, 640},          // configured, bounds unknown
        {4000, 1, 1920, 1080, 16, 9, 1920}, // cut to the usable width
        {0, 1, 1920, 1040, 4, 3, 1386},     // usable width, narrowed by height
        {1000, 1, 1920, 1080, 16, 9, 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_window_width_for(c.configured, c.known, c.uw, c.uh, c.num, c.den), c.want)
            << c.configured << " " << c.uw << "x" << c.uh;
    }
}

// A quit signal (SIGINT/SIGTERM) only raises a flag; the next frame turns it
// into the normal shutdown with status 0, also when running headless.
TEST(HostPresent, QuitSignalEndsTheRunWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char dir[] = "/tmp/psx_present_quitXXXXXX";
            if (!mkdtemp(dir) || chdir(dir) != 0) std::exit(4);
            static std::string s_dir;
            s_dir = dir;
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(s_dir, ec);
            });
            psx_crash_trace_install_handlers();
            g_headless = 1;
            sdl_vblank_present();
            std::raise(SIGINT);
            sdl_vblank_present();
            std::exit(3);  // the flag was never seen
        },
        ::testing::ExitedWithCode(0), "");
}

// The Vulkan presenter's interface answers without a presenter: nothing
// comes up, nothing is shown, and its timing records are an empty list.
TEST(VulkanPresenter, NeutralAnswers) {
    EXPECT_EQ(vk_renderer_init_context(nullptr), 0);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 0);
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 0);
    EXPECT_EQ(vk_backend_get(), nullptr);
    char two[2] = {'x', 'y'};
    EXPECT_EQ(vk_perf_json(two, sizeof two, 60), 0);
    EXPECT_EQ(two[0], 'x');
    EXPECT_EQ(two[1], 'y');
    char three[3] = {'x', 'y', 'z'};
    EXPECT_EQ(vk_perf_json(three, sizeof three, 60), 2);
    EXPECT_STREQ(three, "[]");
    EXPECT_EQ(vk_perf_json(nullptr, 16, 60), 0);
}
