// Frame blending on the OpenGL presenter: its configuration, the blended
// presents of each guest frame read back from the window between them, the
// two blend modes, the history's resets and the suspension rules of the
// present dispatch. A test clock stands in for the performance counter, so
// the presents come at their slot times without real waiting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "present/frame_pacing.h"
#include "present/frame_work_cpp.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/host_osd.h"
#include "present/sw_present.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/mdec/mdec.h"

using namespace gltest;

namespace {

constexpr u64 kFreq = 1000000;  // microsecond ticks

// The test clock: every read moves it on a little, a sleep by its length.
// Before each sleep the window is read back (centre and two side pixels),
// once per blended present, so the tests see every blended picture.
u64 s_now = 1000000;
struct Seen {
    u64 present;
    u32 centre, left, right;
};
std::vector<Seen> s_seen;
u64 s_base = 0;  // blended presents before the frame under test

u64 blended_presents() {
    u64 n = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &n);
    return n;
}

void record() {
    const u64 n = blended_presents();
    if (n <= s_base || (!s_seen.empty() && s_seen.back().present == n)) return;
    s_seen.push_back({n, grab_pixel(960, 540), grab_pixel(600, 540), grab_pixel(1300, 540)});
}

u64 counter() { return s_now += 50; }
u64 frequency() { return kFreq; }
void sleep_ms(u32 ms) {
    record();
    s_now += (u64)ms * 1000;
}
const HostClock kTestClock = {counter, frequency, sleep_ms};

int frames_held() {
    int n = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, &n, nullptr, nullptr, nullptr);
    return n;
}

// A channel of a blend of two 8-bit values at weight a.
int mix(int a8, int b8, double a) { return (int)(a8 + (b8 - a8) * a + 0.5); }
// The 8-bit value a fill gives a 5-bit channel (its full range, c / 31).
int fill8(int c5) { return (int)(c5 * 255.0 / 31.0 + 0.5); }
// Full channels of the fills below: red, green, blue as the window shows them.
constexpr u32 kFillRed = 0xFF0000u, kFillGreen = 0x00FF00u, kFillBlue = 0x0000FFu;
int red(u32 c) { return (int)(c >> 16 & 0xFF); }
int green(u32 c) { return (int)(c >> 8 & 0xFF); }
int blue(u32 c) { return (int)(c & 0xFF); }

class GlBlending : public testing::Test {
protected:
    void SetUp() override {
        if (!window()) GTEST_SKIP() << "no X display with OpenGL (run under xvfb-run)";
        g_video_vsync = 0;
        resize_window(kWinW, kWinH);
        ASSERT_TRUE(gl_session(1));
        gl_renderer_set_display_aspect(4, 3);
        host_clock_set(&kTestClock);
        s_seen.clear();
        gl_renderer_set_interpolation_suspended(0);
    }
    void TearDown() override {
        gl_renderer_set_interpolation(0, 0, 60.0, 0.0, 60.0);
        gl_renderer_set_interpolation_suspended(0);
        host_clock_set(nullptr);
        g_gl_active = 0;
        g_frame_interpolation = 0;
    }
    // One guest frame: the display area filled with two colours (left and
    // right halves, 0xBBGGRR fill words), presented from VRAM.
    static void guest_frame(u32 left, u32 right) {
        gp0({0x02000000u | left, xy(0, 0), (240u << 16) | 160u});
        gp0({0x02000000u | right, xy(160, 0), (240u << 16) | 160u});
        s_base = blended_presents();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        record();  // the last present of the frame
    }
};

}  // namespace

TEST(GlBlendingConfig, RatesDecideWhetherBlendingIsOn) {
    struct Case {
        double host, target, source;
        int enabled;
        double stored_target;
        const char* message;
    };
    const Case cases[] = {
        {144.0, 0.0, 59.94, 1, 144.0,
         "quorvane: GL temporal frame blending enabled: 144.0 presents/s from 59.940 guest frames/s on the render "
         "thread (linear blend; no motion vectors)\n"},
        {60.0, 0.0, 59.94, 1, 60.0, nullptr},
        {60.0, 0.0, 0.5, 0, 0.0, "quorvane: GL temporal frame blending disabled (host 60.0 Hz)\n"},
        {60.0, 1200.0, 59.94, 0, 0.0, nullptr},
        {60.0, 60.0, 75.0, 1, 75.0, nullptr},  // a faster guest raises the present rate
        {0.0, 0.0, 59.94, 1, 59.94, nullptr},  // unknown refresh: one present per guest frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.host) + " " + std::to_string(c.target) + " " + std::to_string(c.source));
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(1, 0, c.host, c.target, c.source);
        const std::string out = testing::internal::GetCapturedStdout();
        int enabled = -1;
        double host = -1, target = -1;
        gl_renderer_interpolation_diag(&enabled, nullptr, nullptr, &host, &target, nullptr);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_DOUBLE_EQ(host, c.host);
        EXPECT_DOUBLE_EQ(target, c.stored_target);
        if (c.message) {
            EXPECT_EQ(out, c.message);
        }
    }
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(0, 1, 60.0, 0.0, 59.94);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quorvane: GL temporal frame blending disabled (host 60.0 Hz)\n");
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 1, 120.0, 0.0, 60.0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("(change-adaptive blend;"), std::string::npos);
    gl_renderer_set_interpolation(0, 0, 60.0, 0.0, 60.0);
}

// Four presents per guest frame at 240 presents/s from 60 frames/s: the
// first frame after a reset is blended with itself, the next one rises from
// the first in quarters.
TEST_F(GlBlending, LinearBlendRisesThroughTheSourceInterval) {
    gl_renderer_set_interpolation(1, 0, 240.0, 240.0, 60.0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    const u64 records = gl_renderer_pres_total();
    guest_frame(0x0000F8, 0x0000F8);  // red
    EXPECT_EQ(frames_held(), 1);
    ASSERT_EQ(s_seen.size(), 4u);
    for (const Seen& s : s_seen) EXPECT_EQ(s.centre, kFillRed);
    EXPECT_EQ(gl_renderer_pres_total(), records + 4);
    GlPresentRecord r{};
    ASSERT_TRUE(gl_renderer_pres_get(records, &r));
    EXPECT_STREQ(gl_present_path_name(r.path), "interp");
    EXPECT_EQ(r.src_w, 320);
    EXPECT_EQ(r.dst_x, 240);
    EXPECT_EQ(r.dst_w, 1440);

    s_seen.clear();
    guest_frame(0xF80000, 0xF80000);  // blue
    EXPECT_EQ(frames_held(), 2);
    ASSERT_EQ(s_seen.size(), 4u);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const double a = 0.25 * (i + 1);
        EXPECT_NEAR(red(s_seen[i].centre), mix(255, 0, a), 2);
        EXPECT_NEAR(blue(s_seen[i].centre), mix(0, 255, a), 2);
    }
    // The held frame is the guest frame itself, shown again at its aspect.
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(grab_pixel(960, 540), kFillBlue);
    EXPECT_EQ(grab_pixel(200, 540), 0u);
}

// Change-adaptive blending: a pixel that changes by more than 0.20 shows the
// previous frame below alpha 0.5 and the current one from there; one that
// changes by less than 0.08 mixes linearly.
TEST_F(GlBlending, ChangeAdaptiveBlendCutsLargeChangesAndMixesSmallOnes) {
    gl_renderer_set_interpolation(1, 1, 240.0, 240.0, 60.0);
    guest_frame(0x0000F8, 0x404040);  // red | grey 8/31
    s_seen.clear();
    guest_frame(0xF80000, 0x505050);  // blue | grey 10/31: a change of 0.063
    ASSERT_EQ(s_seen.size(), 4u);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const double a = 0.25 * (i + 1);
        EXPECT_EQ(s_seen[i].left, a < 0.5 ? kFillRed : kFillBlue);
        EXPECT_NEAR(green(s_seen[i].right), mix(fill8(8), fill8(10), a), 2);
    }
}

// Suspension and the CPU path empty the history; a suspended presenter
// shows frames the ordinary way and leaves the cadence to the wall pacer.
TEST_F(GlBlending, SuspensionAndCpuFramesEmptyTheHistory) {
    gl_renderer_set_interpolation(1, 0, 120.0, 120.0, 60.0);
    g_gl_active = 1;
    g_frame_interpolation = 1;
    guest_frame(0x0000F8, 0x0000F8);
    guest_frame(0xF80000, 0xF80000);
    EXPECT_EQ(frames_held(), 2);
    EXPECT_EQ(present_should_wall_pace(), 0);

    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(frames_held(), 0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    EXPECT_EQ(present_should_wall_pace(), 1);
    const u64 blended = blended_presents();
    const u64 records = gl_renderer_pres_total();
    guest_frame(0x00F800, 0x00F800);
    EXPECT_EQ(blended_presents(), blended);
    GlPresentRecord r{};
    ASSERT_TRUE(gl_renderer_pres_get(records, &r));
    EXPECT_STREQ(gl_present_path_name(r.path), "vram");
    EXPECT_EQ(grab_pixel(960, 540), kFillGreen);

    gl_renderer_set_interpolation_suspended(0);
    guest_frame(0x0000F8, 0x0000F8);
    EXPECT_EQ(frames_held(), 1);
    std::vector<u32> frame(320 * 240, 0xFF00F800u);
    gl_renderer_present(frame.data(), 320, 240, 0, 0, 0);
    EXPECT_EQ(frames_held(), 0);
    guest_frame(0x0000F8, 0x0000F8);
    gl_renderer_present_blank();
    EXPECT_EQ(frames_held(), 0);
    guest_frame(0x0000F8, 0x0000F8);
    gl_renderer_invalidate_present();
    EXPECT_EQ(frames_held(), 0);
}

// The present dispatch decides every frame: blending stands aside for 24-bit
// displays, frames shown at 4:3 (here: a mod holds the widescreen
// projection) and while the movie decoder ran recently; otherwise it runs.
// The rewind pause suspends it too.
TEST_F(GlBlending, TheDispatchDecidesSuspensionEveryFrame) {
    gl_renderer_set_interpolation(1, 0, 120.0, 120.0, 60.0);
    g_gl_active = 1;
    show_display(0, 0, 320, 240);
    const i64 movie = mdec_last_color_decode_cycle;
    struct Case {
        const char* what;
        bool depth24, engaged, movie;
        int suspended;
    };
    const Case cases[] = {
        {"a 15-bit frame", false, false, false, 0},
        {"a 24-bit frame", true, false, false, 1},
        {"a 4:3 frame", false, true, false, 1},
        {"a movie frame", false, false, true, 1},
        {"a 15-bit frame again", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu_write_gp1(c.depth24 ? 0x08000011u : 0x08000001u);
        g_ws_engaged = c.engaged ? 1 : 0;
        mdec_last_color_decode_cycle = c.movie ? (i64)psx_get_cycle_count() : movie;
        sdl_present_frame();
        int suspended = -1;
        gl_renderer_interpolation_diag(nullptr, &suspended, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(suspended, c.suspended);
    }
    g_ws_engaged = 0;
    mdec_last_color_decode_cycle = movie;

    rewind_pause_present();
    int suspended = -1;
    gl_renderer_interpolation_diag(nullptr, &suspended, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(suspended, 1);
}

// A switch from the VRAM path to the wide path re-allocates the history and
// starts it again from one frame.
TEST_F(GlBlending, ChangingTheSourcePathStartsTheHistoryAgain) {
    gl_renderer_set_interpolation(1, 0, 120.0, 120.0, 60.0);
    guest_frame(0x0000F8, 0x0000F8);
    guest_frame(0xF80000, 0xF80000);
    EXPECT_EQ(frames_held(), 2);
    gr_wide_configure(426, 53);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    gp0({0x02000000u | 0x00F800, xy(0, 0), (240u << 16) | 320u});
    s_seen.clear();
    s_base = blended_presents();
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    record();
    EXPECT_EQ(frames_held(), 1);
    ASSERT_EQ(s_seen.size(), 2u);
    EXPECT_EQ(s_seen.back().centre, kFillGreen);
    GlPresentRecord r{};
    ASSERT_TRUE(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r));
    EXPECT_STREQ(gl_present_path_name(r.path), "interp");
    EXPECT_EQ(r.src_w, 426);
    gr_wide_configure(0, 0);
}

namespace {

// The on-screen display's clock, far past any toast of the tests before.
u32 osd_ticks_late() { return 0x70000000u; }

// The status line's picture (the display's line when no toast is shown).
std::vector<u32> osd_picture() {
    const u32* px = nullptr;
    int w = 0, h = 0;
    if (!host_osd_image(&px, &w, &h)) return {};
    return std::vector<u32>(px, px + (size_t)w * (size_t)h);
}

}  // namespace

// The frame-rate readout names the display's rate beside the game's while
// blending presents frames of its own on the OpenGL presenter: the blend's
// configured rate, else the probed refresh; without blending, or with no
// rate known, only the game's.
TEST_F(GlBlending, TheFpsReadoutNamesTheDisplayRateWhileBlending) {
    setenv("PSX_FPS_TELEMETRY", "1", 1);  // read at the first frame
    void* const old_window = sdl_window;
    const double old_refresh = g_host_refresh_hz, old_period = g_frame_period_ms;
    sdl_window = window();
    host_osd_set_tick_source(osd_ticks_late);
    g_gl_active = 1;
    show_display(0, 0, 320, 240);
    const struct {
        int interpolation;
        double fps, refresh;
        const char* rest;  // the title after the game's rate
    } cases[] = {
        {1, 120.0, 75.0, " | Display 120 fps]"},
        {1, 0.0, 75.0, " | Display 75 fps]"},
        {1, 0.0, 0.0, "]"},
        {0, 120.0, 75.0, "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest + std::to_string(c.interpolation) + " " + std::to_string(c.fps));
        SDL_SetWindowTitle(window(), "gl test");
        host_present_session_reset();  // the readout starts over and takes the title as its base
        g_frame_interpolation = c.interpolation;
        g_frame_interpolation_fps = c.fps;
        sdl_vblank_present_body();
        s_now += kFreq;  // a second later
        g_host_refresh_hz = c.refresh;
        testing::internal::CaptureStderr();
        sdl_vblank_present_body();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[FPS] game: "), std::string::npos) << err;

        const std::string title = SDL_GetWindowTitle(window());
        double fps = -1, speed = -1;
        int n = 0;
        ASSERT_EQ(std::sscanf(title.c_str(), "gl test  [Game %lf fps %lfx%n", &fps, &speed, &n), 2) << title;
        EXPECT_EQ(title.substr((size_t)n), c.rest) << title;
        char status[96];
        const double display = c.interpolation ? (c.fps > 0 ? c.fps : c.refresh) : 0.0;
        if (display > 0)
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", fps, speed, display);
        else
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", fps, speed);
        const std::vector<u32> shown = osd_picture();
        host_osd_set_status(status);
        EXPECT_FALSE(shown.empty());
        EXPECT_EQ(shown, osd_picture()) << "status line " << status;
    }
    host_osd_set_status(nullptr);
    host_osd_set_tick_source(nullptr);
    SDL_SetWindowTitle(window(), "gl test");
    g_host_refresh_hz = old_refresh;
    g_frame_period_ms = old_period;
    sdl_window = old_window;
    unsetenv("PSX_FPS_TELEMETRY");
}
