// OpenGL asked for but its context refused, in a real window: the front end
// falls back to the software presenter for good, and a netplay session's
// simulation keeps scale 1 while its video scale keeps the setting.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/host_present.h"
#include "present/sw_present.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

std::vector<std::string> s_calls;

// The context the window cannot have; notes the flags it was asked under.
int refuse_context(void* window) {
    s_calls.push_back(std::string("context window=") + (window ? "yes" : "no") +
                      " gl_present=" + std::to_string(s_netplay_gl_present));
    return 0;
}

class GlFallback : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
        unsetenv("SDL_VIDEODRIVER");
        char dir[] = "/tmp/psx_gl_fallback_testXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        tmp = dir;
        setenv("APPIMAGE", (tmp + "/program").c_str(), 1);  // input.ini goes beside it
        g_video_window_width = 640;
        g_video_aspect_num = 4, g_video_aspect_den = 3;
        g_headless = 0;
        psx_present_attach();  // the OpenGL backend for the backend switch
        gpu_init();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gr_init(gpu_get_vram());
        host_frontend_set_gl_context_init(refuse_context);
        s_calls.clear();
    }
    void TearDown() override {
        host_frontend_release();
        host_frontend_set_gl_context_init(nullptr);
        s_netplay_sw_gpu_locked = s_netplay_gl_present = s_netplay_sim_native_scale = 0;
        g_gl_fbo_present = 0;
        gl_renderer_set_cpu_auth_dual(0);
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gr_set_scale(1);
        g_video_scale = 1;
        SDL_Quit();
        if (!tmp.empty()) std::filesystem::remove_all(tmp);
    }
    // OpenGL requested at 2x, as start-up's renderer choice leaves it; under
    // netplay as the dual raster.
    static void request_opengl(bool netplay) {
        gr_set_backend(GR_BACKEND_OPENGL);
        ASSERT_EQ(gr_backend(), GR_BACKEND_OPENGL);
        gr_set_scale(2);
        g_video_scale = 2;
        if (!netplay) return;
        s_netplay_gl_present = s_netplay_sim_native_scale = 1;
        g_gl_fbo_present = 0;
        gl_renderer_set_cpu_auth_dual(1);
    }
    std::string tmp;
};

// Under netplay the refused context leaves the software rasteriser at 1x
// (GL-present cleared, sim-native-scale set), the video scale at the setting,
// and the logical size and staging buffer at scale 1.
TEST_F(GlFallback, UnderNetplayTheSimulationStaysAtScaleOne) {
    request_opengl(true);
    ASSERT_EQ(host_frontend_bring_up(), 0);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"context window=yes gl_present=1"}));
    EXPECT_EQ(g_gl_active, 0);
    EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
    EXPECT_EQ(gl_renderer_cpu_auth_dual(), 0);
    EXPECT_EQ(g_gl_fbo_present, 1);
    EXPECT_EQ(s_netplay_gl_present, 0);
    EXPECT_EQ(s_netplay_sim_native_scale, 1);
    EXPECT_EQ(gr_scale(), 1);
    EXPECT_EQ(g_video_scale, 2) << "not read back under the netplay locks";
    EXPECT_EQ(g_sdl_present_scale, 1);
    EXPECT_EQ(g_logical_w, 640);
    EXPECT_NE(sdl_renderer, nullptr);
    EXPECT_NE(sdl_texture, nullptr);
}

// When the context does come up under netplay, OpenGL stays the dual
// raster at the video scale while the staging buffer is that of scale 1.
TEST_F(GlFallback, UnderNetplayAContextKeepsTheDualRaster) {
    host_frontend_set_gl_context_init(nullptr);
    request_opengl(true);
    ASSERT_EQ(host_frontend_bring_up(), 0);
    if (!g_gl_active) GTEST_SKIP() << "no OpenGL 3.3 on this display";
    EXPECT_EQ(gr_backend(), GR_BACKEND_OPENGL);
    EXPECT_EQ(gl_renderer_cpu_auth_dual(), 1);
    EXPECT_EQ(g_gl_fbo_present, 0);
    EXPECT_EQ(s_netplay_gl_present, 1);
    EXPECT_EQ(s_netplay_sim_native_scale, 1);
    EXPECT_EQ(g_video_scale, 2);
    EXPECT_EQ(g_sdl_present_scale, 1);
}

// Offline the software presenter takes over at the software rasteriser's
// scale (1: OpenGL kept it as its 1x twin), read back into the video scale.
TEST_F(GlFallback, OfflineTheSoftwareScaleIsReadBack) {
    request_opengl(false);
    ASSERT_EQ(host_frontend_bring_up(), 0);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"context window=yes gl_present=0"}));
    EXPECT_EQ(g_gl_active, 0);
    EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
    EXPECT_EQ(g_gl_fbo_present, 1);
    EXPECT_EQ(s_netplay_sim_native_scale, 0);
    EXPECT_EQ(gr_scale(), 1);
    EXPECT_EQ(g_video_scale, 1);
    EXPECT_EQ(g_sdl_present_scale, 1);
    EXPECT_EQ(g_logical_w, 640);
}

}  // namespace
