// The OpenGL presenter in a netplay session: each present is noted for the
// session's timing, and forcing the software GPU for netplay keeps OpenGL
// as a second, scaled raster of the software one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/netplay_glue.h"
#include "diag/telemetry.h"
#include "gl_test_support.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/present_netplay_hooks.h"
#include "present/sw_present.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/gpu/gpu_backend.h"

using namespace gltest;

namespace {

int s_notes = 0;
void count_note() { ++s_notes; }
const PsxPresentNetplayHooks k_hooks = {.present_noted = count_note};

class GlNetplay : public testing::Test {
protected:
    void SetUp() override {
        if (!window()) GTEST_SKIP() << "no X display with OpenGL (run under xvfb-run)";
        g_video_vsync = 0;
        ASSERT_TRUE(gl_session(2));
        g_gl_active = 1;
        g_gl_fbo_present = 0;
        g_psx_netplay_armed = 1;
        psx_present_netplay_hooks_install(&k_hooks);
        s_notes = 0;
    }
    void TearDown() override {
        if (!window()) return;
        psx_present_netplay_hooks_install(nullptr);
        g_psx_netplay_armed = 0;
        g_gl_active = 0;
        g_gl_fbo_present = 0;
        s_netplay_sw_gpu_locked = s_netplay_gl_present = s_netplay_sim_native_scale = 0;
        gl_renderer_set_cpu_auth_dual(0);
        std::free(sdl_pixel_buf);
        sdl_pixel_buf = nullptr;
        g_sdl_present_scale = 0;
        g_video_scale = 1;
    }
};

// From OpenGL's own VRAM and from the CPU image alike, one present is one
// note.
TEST_F(GlNetplay, EachPresentIsNoted) {
    gp0({0x020000F8u, xy(0, 0), (240u << 16) | 320u});
    show_display(0, 0, 320, 240);
    sdl_present_frame();
    EXPECT_EQ(s_notes, 1) << "from VRAM";

    g_gl_fbo_present = 1;  // the CPU image
    g_sdl_present_scale = 2;
    sdl_pixel_buf = static_cast<u32*>(std::calloc((size_t)4 * 640 * 576, sizeof(u32)));
    ASSERT_NE(sdl_pixel_buf, nullptr);
    sdl_present_frame();
    EXPECT_EQ(s_notes, 2) << "from the CPU image";
}

// With OpenGL active, the software GPU forced for netplay leaves OpenGL
// presenting a second raster at the video scale, and says so.
TEST_F(GlNetplay, ForcingTheSoftwareGpuKeepsOpenGlAsTheDualRaster) {
    g_video_scale = 2;
    latency_ring_set_backend("none");
    testing::internal::CaptureStderr();
    psx_frontend_netplay_force_sw_gpu();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quorvane: netplay dual-raster (SW@1x CPU-auth + OpenGL@2x present; no FBO readback)\n");
    EXPECT_EQ(s_netplay_sw_gpu_locked, 1);
    EXPECT_EQ(s_netplay_gl_present, 1);
    EXPECT_EQ(s_netplay_sim_native_scale, 1);
    EXPECT_EQ(g_gl_fbo_present, 0);
    EXPECT_EQ(gl_renderer_cpu_auth_dual(), 1);
    EXPECT_EQ(gr_backend(), GR_BACKEND_OPENGL);
    EXPECT_EQ(netplay_gl_dual_quality(), 1);
    char json[512];
    latency_ring_summary_json(json, sizeof json, 1);
    EXPECT_NE(std::string(json).find("\"backend\":\"opengl\""), std::string::npos) << json;
}

}  // namespace
