#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "diag/telemetry.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_testing_cpp.h"
#include "present/frame_diag.h"
#include "present/frame_pacing.h"
#include "present/frame_work_cpp.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/sdl_host.h"
#include "present/sw_present.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/mdec/mdec.h"

namespace {

// GP1 words that show a 320-pixel-wide NTSC picture of 240 lines from VRAM (0,0).
void set_display(bool depth24) {
    gpu_write_gp1(0x08000001u | (depth24 ? 0x10u : 0u));  // 320 wide, NTSC, 15/24-bit
    gpu_write_gp1(0x05000000u);                           // display area at (0,0)
    gpu_write_gp1(0x06000000u | (0x260u + 320u * 8u) << 12 | 0x260u);
    gpu_write_gp1(0x07000000u | (16u + 240u) << 10 | 16u);
    gpu_write_gp1(0x03000000u);  // display on
}

u16 rgb15(int r, int g, int b) { return (u16)(r | g << 5 | b << 10); }

class SoftwarePresent : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        gpu_init();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gr_init(gpu_get_vram());
        g_video_scale = 1;
        g_video_aa = 0;
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        g_ws_native_wide = 0;
    }
    void TearDown() override {
        host_frontend_release();
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Opens a window of the logical size and presents one frame; returns the
    // renderer's output.
    std::vector<u32> present(int w, int h) {
        SDL_Window* win = SDL_CreateWindow("t", 0, 0, w, h, SDL_WINDOW_HIDDEN);
        EXPECT_NE(win, nullptr) << SDL_GetError();
        sdl_window = win;
        EXPECT_EQ(ensure_sw_sdl_present(), 0);
        sdl_present_frame();
        // Read back what the last present drew (redrawn from the held frame).
        SDL_Renderer* r = static_cast<SDL_Renderer*>(sdl_renderer);
        SDL_RenderSetLogicalSize(r, 0, 0);
        SDL_RenderSetViewport(r, nullptr);
        SDL_RenderSetScale(r, 1.0f, 1.0f);
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(r, &ow, &oh);
        out_w = ow;
        std::vector<u32> px((size_t)ow * oh);
        EXPECT_EQ(SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), ow * 4), 0)
            << SDL_GetError();
        return px;
    }
    int out_w = 0;
};

}  // namespace

// A 15-bit picture is converted pixel by pixel (5-bit channels widened) and
// fills the whole 4:3 view.
TEST_F(SoftwarePresent, FifteenBitDisplayFillsTheView) {
    set_display(false);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) vram[y * 1024 + x] = x < 160 ? rgb15(31, 0, 0) : rgb15(0, 16, 31);
    vram[5 * 1024 + 7] = rgb15(1, 2, 3);

    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    std::vector<u32> buf(640 * 576);
    PresentStaged st{};
    present_stage_display(&info, 0, buf.data(), &st);
    EXPECT_EQ(st.width, 320);
    EXPECT_EQ(st.height, 240);
    EXPECT_EQ(st.pillarbox, 0);
    EXPECT_EQ(buf[0], 0xFFF80000u);
    EXPECT_EQ(buf[5 * 320 + 7], 0xFF081018u);
    EXPECT_EQ(buf[239 * 320 + 319], 0xFF0080F8u);

    const std::vector<u32> out = present(640, 480);
    ASSERT_EQ(out_w, 640);
    EXPECT_EQ(out[240 * 640 + 100], 0xFFF80000u);
    EXPECT_EQ(out[240 * 640 + 540], 0xFF0080F8u);
    EXPECT_EQ(out[1 * 640 + 1], 0xFFF80000u);        // top-left corner is picture,
    EXPECT_EQ(out[478 * 640 + 638], 0xFF0080F8u);    // and so is the bottom right

    // A scale raised after the buffer was sized never stages above it.
    ASSERT_EQ(g_sdl_present_scale, 1);
    g_video_scale = 3;
    present_stage_display(&info, 0, sdl_pixel_buf, &st);
    EXPECT_EQ(st.scale, 1);
    EXPECT_EQ(st.width, 320);
    sdl_present_frame();
    g_video_scale = 1;
}

// A 24-bit picture is read as packed bytes, its last 8 columns are black, and
// it is pillarboxed at 4:3 inside a 16:9 view.
TEST_F(SoftwarePresent, TwentyFourBitDisplayIsPillarboxed) {
    set_display(true);
    for (int y = 0; y < 240; y++) {
        u8* row = reinterpret_cast<u8*>(&vram[y * 1024]);
        for (int k = 0; k < 320; k++) {
            row[3 * k] = 0x12;
            row[3 * k + 1] = 0x34;
            row[3 * k + 2] = (u8)(k & 0xFF);
        }
    }
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(info.depth24, 1);
    std::vector<u32> buf(640 * 576, 0xDEADBEEFu);
    PresentStaged st{};
    depth24_cutover_tick(1);
    present_stage_display(&info, 1, buf.data(), &st);
    EXPECT_EQ(st.width, 320);
    EXPECT_EQ(st.height, 240);
    EXPECT_EQ(st.pillarbox, 1);
    EXPECT_EQ(buf[0], 0xFF123400u);
    EXPECT_EQ(buf[10 * 320 + 200], 0xFF1234C8u);
    EXPECT_EQ(buf[10 * 320 + 311], 0xFF123437u);
    for (int x = 312; x < 320; x++) EXPECT_EQ(buf[10 * 320 + x], 0xFF000000u) << x;

    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    const std::vector<u32> out = present(853, 480);
    ASSERT_EQ(out_w, 853);
    EXPECT_EQ(g_logical_w, 853);
    // Picture spans x = 106 .. 745; outside it is black.
    EXPECT_EQ(out[240 * 853 + 50], 0xFF000000u);
    EXPECT_EQ(out[240 * 853 + 800], 0xFF000000u);
    EXPECT_EQ(out[240 * 853 + 110] & 0xFFFFFF00u, 0xFF123400u);
    EXPECT_EQ(out[240 * 853 + 500] & 0xFFFFFF00u, 0xFF123400u);
}

TEST(PresentRect, AspectAndPillarbox) {
    struct Case {
        int lines, pillarbox, t, logical_w;
        PsxRect want;
    } cases[] = {
        {224, 1, 1, 854, {107, 16, 640, 448}},   // 224 lines centred in a wide view
        {224, 0, 1, 854, {0, 0, 854, 480}},      // without pillarbox: full height
        {240, 1, 1, 854, {107, 0, 640, 480}},
        {224, 1, 2, 1708, {214, 32, 1280, 896}}, // texture scale 2
        {480, 0, 1, 640, {0, 0, 640, 480}},      // interlaced 4:3
        {1, 1, 1, 640, {0, 239, 640, 2}},
    };
    for (const Case& c : cases) {
        PresentStaged st{};
        st.lines = c.lines;
        st.pillarbox = c.pillarbox;
        PsxRect r{};
        present_dest_rect(&st, c.t, c.logical_w, &r);
        EXPECT_EQ(r.x, c.want.x) << c.lines << " " << c.pillarbox;
        EXPECT_EQ(r.y, c.want.y) << c.lines << " " << c.pillarbox;
        EXPECT_EQ(r.w, c.want.w) << c.lines << " " << c.pillarbox;
        EXPECT_EQ(r.h, c.want.h) << c.lines << " " << c.pillarbox;
    }
}

// A and B alternating with repeats (A A B B C C) shows A, A, (A+B)/2, B, (B+C)/2, C;
// a game changing every frame and a hard scene cut are shown unchanged.
TEST(Smooth60, BlendsOnlyTheFirstFrameOfEachNewPicture) {
    g_smooth_60fps = 1;
    smooth_60_reset();
    const u32 A = 0xFF204060u, B = 0xFF406080u, C = 0xFF6080A0u;
    auto avg = [](u32 x, u32 y) { return (((x >> 1) & 0x7F7F7Fu) + ((y >> 1) & 0x7F7F7Fu)) | 0xFF000000u; };
    const u32 seq[] = {A, A, B, B, C, C};
    const u32 want[] = {A, A, avg(A, B), B, avg(B, C), C};
    for (int i = 0; i < 6; i++) {
        std::vector<u32> frame(64 * 32, seq[i]);
        smooth_60_present(frame.data(), 64, 32, 1);
        EXPECT_EQ(frame[100], want[i]) << i;
    }
    smooth_60_reset();
    for (u32 c : {A, B, C}) {
        std::vector<u32> frame(64 * 32, c);
        smooth_60_present(frame.data(), 64, 32, 1);
        EXPECT_EQ(frame[5], c);
    }
    smooth_60_reset();
    const u32 dark = 0xFF000000u, bright = 0xFFFFFFFFu;
    for (u32 c : {dark, dark, bright}) {
        std::vector<u32> frame(64 * 32, c);
        smooth_60_present(frame.data(), 64, 32, 1);
        EXPECT_EQ(frame[5], c);
    }
    g_smooth_60fps = 0;
}

TEST(PresentRing, KeepsTheLast4096Records) {
    const u64 base = present_ring_total();
    for (u32 i = 0; i < 4100; i++) ASSERT_NE(present_ring_commit(3, i, 240, i), nullptr);
    EXPECT_EQ(present_ring_total(), base + 4100);
    PresentRecord r{};
    EXPECT_EQ(present_ring_get(base + 3, &r), 0);  // overwritten
    ASSERT_EQ(present_ring_get(base + 4, &r), 1);
    EXPECT_EQ(r.source_width, 4);
    EXPECT_EQ(r.kind, 3);
    ASSERT_EQ(present_ring_get(base + 4099, &r), 1);
    EXPECT_EQ(r.presented_width, 4099);
    EXPECT_EQ(present_ring_get(base + 4100, &r), 0);  // not written yet
}

namespace {

u64 g_slow_now = 0;
u64 slow_counter() { return g_slow_now += 251000; }  // every read is 251 ms later
u64 micro_freq() { return 1000000; }
void no_sleep(u32) {}

}  // namespace

// A display that stays off is shown black once, then left alone until it is
// switched on again or a state load forces a present.
TEST_F(SoftwarePresent, DisabledDisplayIsShownBlackOnce) {
    gpu_write_gp1(0x03000001u);  // display off
    std::vector<u32> out = present(640, 480);
    EXPECT_EQ(out[240 * 640 + 320], 0xFF000000u);

    SDL_Renderer* r = static_cast<SDL_Renderer*>(sdl_renderer);
    auto paint_and_read = [&]() {
        SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
        SDL_RenderClear(r);
        sdl_present_frame();
        std::vector<u32> px(640 * 480);
        SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), 640 * 4);
        return px[240 * 640 + 320];
    };
    EXPECT_EQ(paint_and_read(), 0xFFFFFFFFu);  // not presented again
    EXPECT_EQ(paint_and_read(), 0xFFFFFFFFu);
    host_present_after_state_load();
    EXPECT_EQ(paint_and_read(), 0xFF000000u);  // forced once
    EXPECT_EQ(paint_and_read(), 0xFFFFFFFFu);
}

// Three software presents slower than 250 ms give up the renderer's vsync;
// two do not.
TEST_F(SoftwarePresent, SlowPresentsGiveUpVsync) {
    set_display(false);
    SDL_Window* win = SDL_CreateWindow("t", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr);
    sdl_window = win;
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    g_present_slow_count = 0;
    g_present_vsync_disabled = 0;
    static const HostClock clock{slow_counter, micro_freq, no_sleep};
    host_clock_set(&clock);
    sdl_present_frame();
    sdl_present_frame();
    EXPECT_EQ(g_present_slow_count, 2);
    EXPECT_EQ(g_present_vsync_disabled, 0);
    sdl_present_frame();
    host_clock_set(nullptr);
    EXPECT_EQ(g_present_slow_count, 3);
    EXPECT_EQ(g_present_vsync_disabled, 1);
    EXPECT_EQ(present_effective_swap_interval(), 0);
    g_present_vsync_disabled = 0;
}

// The adaptive view follows the window's shape: 4:3 or narrower stays 4:3,
// wider takes the widest allowed aspect, or the window's own shape between.
TEST_F(SoftwarePresent, AdaptiveViewFollowsTheWindowShape) {
    SDL_Window* win = SDL_CreateWindow("t", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr);
    sdl_window = win;
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    struct Case {
        int w, h, num, den, logical_w;
    } cases[] = {
        {1280, 720, 16, 9, 853},
        {1000, 900, 4, 3, 640},
        {1400, 800, 7, 4, 840},  // between 4:3 and 16:9
        {641, 480, 4, 3, 640},   // not wider than 4:3 by a whole pixel
    };
    for (const Case& c : cases) {
        SDL_SetWindowSize(win, c.w, c.h);
        adaptive_widescreen_view();
        EXPECT_EQ(g_video_aspect_num, c.num) << c.w << "x" << c.h;
        EXPECT_EQ(g_video_aspect_den, c.den) << c.w << "x" << c.h;
        EXPECT_EQ(g_logical_w, c.logical_w) << c.w << "x" << c.h;
        int lw = 0, lh = 0;
        SDL_RenderGetLogicalSize(static_cast<SDL_Renderer*>(sdl_renderer), &lw, &lh);
        EXPECT_EQ(lw, c.logical_w);
        EXPECT_EQ(lh, 480);
    }
}

// 4:3 needs no projection; a wider aspect squashes in the GTE (mode 1) unless
// native-wide rendering is on (mode 2).
TEST(WidescreenProjection, ModeFollowsAspectAndNativeWide) {
    struct Case {
        int num, den, native, mode;
    } cases[] = {{4, 3, 0, 0}, {16, 9, 0, 1}, {16, 9, 1, 2}, {8, 6, 1, 0}, {21, 9, 0, 1}};
    for (const Case& c : cases) {
        g_video_aspect_num = c.num;
        g_video_aspect_den = c.den;
        g_ws_native_wide = c.native;
        refresh_widescreen_projection();
        EXPECT_EQ(g_ws_projection_mode, c.mode) << c.num << ":" << c.den << " " << c.native;
        EXPECT_EQ(g_ws_projection_num, c.num);
        EXPECT_EQ(g_ws_projection_den, c.den);
    }
    // A mod that engaged the projection keeps it.
    g_ws_engaged = 1;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_mode, 1);
    g_ws_engaged = 0;
    g_ws_native_wide = 0;
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_mode, 0);
}

namespace {
u64 g_fast_now = 1;
u64 fast_counter() { return g_fast_now += 100000; }  // 100 ms per read: never waits
int g_hook_calls = 0;
}  // namespace

// Presented frames run the mod hooks once each, in registration order, and
// show the picture; skipped and headless frames run none.
TEST_F(SoftwarePresent, PresentedFramesRunTheModHooks) {
    set_display(false);
    SDL_Window* win = SDL_CreateWindow("t", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr);
    sdl_window = win;
    static const HostClock clock{fast_counter, micro_freq, no_sleep};
    host_clock_set(&clock);
    static std::vector<int> order;
    order.clear();
    g_hook_calls = 0;
    mod_frame_hooks().push_back([] { order.push_back(1), g_hook_calls++; });
    mod_frame_hooks().push_back([] { order.push_back(2); });
    g_headless = 0;
    const u64 presents = present_ring_total();
    EXPECT_EQ(sdl_vblank_present_body(), 0u);
    EXPECT_EQ(sdl_vblank_present_body(), 0u);
    EXPECT_EQ(g_hook_calls, 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(present_ring_total(), presents + 2);
    g_headless = 1;
    EXPECT_EQ(sdl_vblank_present_body() >> 32, 1u);
    EXPECT_EQ(g_hook_calls, 2);
    EXPECT_EQ(present_ring_total(), presents + 2);
    g_headless = 0;
    mod_frame_hooks().clear();
    host_clock_set(nullptr);
}

// Overlay autocapture and the code provider's poll run once every vblank,
// headless frames and frames skipped without a present (here: a forced
// movie skip) included, each timed into its perf total.
TEST_F(SoftwarePresent, EveryFrameTicksAutocapture) {
    set_display(false);
    SDL_Window* win = SDL_CreateWindow("t", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr);
    sdl_window = win;
    static const HostClock clock{fast_counter, micro_freq, no_sleep};
    host_clock_set(&clock);
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_RUNTIME_PERF_DIAG_MS", "600000", 1);
    runtime_perf_reset();
    frame_work_reset_counters();
    g_auto_skip_fmv = 1;
    g_fmv_skip_no_xa = 1;
    constexpr u64 kRead = 100000;  // every clock read: the time of one timed step
    const struct {
        const char* what;
        int headless;
        bool movie;
    } cases[] = {{"headless", 1, false}, {"movie skip", 0, true}};
    testing::internal::CaptureStdout();
    runtime_perf_frame_begin();  // set up from the switches, announced on standard output
    testing::internal::GetCapturedStdout();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        overlay_autocapture_reset_for_test();
        g_headless = c.headless;
        const u64 capture = g_runtime_perf.autocapture, poll = g_runtime_perf.provider_poll;
        const u64 presents = present_ring_total();
        for (int i = 0; i < 3; i++) {
            if (c.movie) ++g_mdec_decode_count;  // the decoder moves: the skip is forced
            EXPECT_EQ(sdl_vblank_present_body() >> 32, 1u) << i;
        }
        EXPECT_EQ(present_ring_total(), presents);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");  // the tick ran and found autocapture off
        EXPECT_EQ(g_runtime_perf.autocapture - capture, 3 * kRead);
        EXPECT_EQ(g_runtime_perf.provider_poll - poll, 3 * kRead);
    }
    g_headless = 0;
    g_auto_skip_fmv = 0;
    g_fmv_skip_no_xa = 0;
    frame_work_reset_counters();
    unsetenv("PSX_RUNTIME_PERF_DIAG");
    unsetenv("PSX_RUNTIME_PERF_DIAG_MS");
    runtime_perf_reset();
    host_clock_set(nullptr);
}

namespace {
u64 g_ring_now = 0;
u64 ring_counter() { return ++g_ring_now; }  // every stamp one tick after the last
}  // namespace

// Every presented offline frame stamps latency stage 1 (paced), before its
// swap: when the wall pacer waits, and also when it does not run because no
// frame period is set.
TEST_F(SoftwarePresent, EveryPresentedFrameMarksThePacedStage) {
    set_display(false);
    SDL_Window* win = SDL_CreateWindow("t", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr);
    sdl_window = win;
    static const HostClock clock{fast_counter, micro_freq, no_sleep};
    host_clock_set(&clock);
    latency_ring_set_clock(ring_counter, 1000000);
    const double period = g_frame_period_ms, guest_period = g_guest_frame_period_ms;
    const int low_latency = g_low_latency_input;
    g_low_latency_input = 0;  // keeps the input stamp at the frame's start
    g_headless = 0;
    const struct {
        const char* what;
        double period_ms;
        bool wall_paced;
    } cases[] = {{"wall-paced", 1000.0 / 59.94, true}, {"not wall-paced", 0.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_frame_period_ms = g_guest_frame_period_ms = c.period_ms;
        s_frame_pacer = 0;
        latency_ring_reset();
        const u64 presents = present_ring_total();
        for (int i = 0; i < 3; i++) EXPECT_EQ(sdl_vblank_present_body(), 0u) << i;
        ASSERT_EQ(present_ring_total(), presents + 3);
        EXPECT_EQ(present_should_wall_pace() != 0, c.wall_paced);
        EXPECT_EQ(s_frame_pacer != 0, c.wall_paced);  // the pacer's deadline moves only when it ran
        char buf[1024];
        latency_ring_dump_json(buf, sizeof buf, 3);
        const nlohmann::json frames = nlohmann::json::parse(buf);
        ASSERT_EQ(frames.size(), 3u) << buf;
        for (const auto& f : frames) {
            EXPECT_GT(f["paced"].get<double>(), f["input"].get<double>()) << f;  // -1: never stamped
            EXPECT_LT(f["paced"].get<double>(), f["swap_begin"].get<double>()) << f;
        }
    }
    g_frame_period_ms = period;
    g_guest_frame_period_ms = guest_period;
    g_low_latency_input = low_latency;
    latency_ring_set_clock(nullptr, 0);
    latency_ring_reset();
    host_clock_set(nullptr);
}

// At scale 2 the backend's double-size picture is staged as it is; a backend
// at another scale than the setting is staged at 1x instead.
TEST_F(SoftwarePresent, ScaleTwoStagesTheBackendsPicture) {
    set_display(false);
    auto fill = [](u32 bgr, u32 x, u32 w) {
        gpu_write_gp0(0x02000000u | bgr);
        gpu_write_gp0(x);
        gpu_write_gp0(240u << 16 | w);
    };
    gr_set_scale(2);
    fill(0x0000FF, 0, 160);
    fill(0xFF0000, 160, 160);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    std::vector<u32> buf(4 * 640 * 576);
    PresentStaged st{};
    g_video_scale = 2;
    present_stage_display(&info, 0, buf.data(), &st);
    EXPECT_EQ(st.scale, 2);
    EXPECT_EQ(st.width, 640);
    EXPECT_EQ(st.height, 480);
    // The backend widens 5-bit channels to the full 0..255 range.
    EXPECT_EQ(buf[0], 0xFFFF0000u);
    EXPECT_EQ(buf[479 * 640 + 319], 0xFFFF0000u);
    EXPECT_EQ(buf[479 * 640 + 320], 0xFF0000FFu);
    EXPECT_EQ(buf[479 * 640 + 639], 0xFF0000FFu);

    gr_set_scale(1);
    present_stage_display(&info, 0, buf.data(), &st);
    EXPECT_EQ(st.scale, 1);
    EXPECT_EQ(st.width, 320);
    EXPECT_EQ(buf[0], 0xFFF80000u);
    EXPECT_EQ(buf[239 * 320 + 319], 0xFF0000F8u);
    g_video_scale = 1;
}

// PSX_FRAME_BLEND on the software path: every frame is shown as the average
// of itself and the frame before; the first frame after a size change, and
// frames while 60 FPS smoothing is on, are shown as they are.
TEST_F(SoftwarePresent, FrameBlendAveragesWithThePreviousFrame) {
    setenv("PSX_FRAME_BLEND", "1", 1);
    present_frame_blend_reset_cache();
    set_display(false);
    SDL_Window* win = SDL_CreateWindow("t", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr);
    sdl_window = win;
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    auto frame = [](u16 colour) {
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) vram[y * 1024 + x] = colour;
        sdl_present_frame();
        int w = 0, h = 0;
        u8* rgb = sdlh_render_read_rgb24(static_cast<SDL_Renderer*>(sdl_renderer), &w, &h);
        EXPECT_NE(rgb, nullptr);
        if (!rgb) return 0u;
        const u8* p = rgb + ((size_t)(h / 2) * w + w / 2) * 3;
        const u32 c = (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
        std::free(rgb);
        return c;
    };
    const u16 red = rgb15(31, 0, 0), blue = rgb15(0, 0, 31);
    EXPECT_EQ(frame(red), 0xF80000u);  // the first frame: nothing to blend with
    EXPECT_EQ(frame(blue), 0x7C007Cu);
    EXPECT_EQ(frame(blue), 0x0000F8u);
    g_smooth_60fps = 1;
    EXPECT_EQ(frame(red), 0xF80000u);
    g_smooth_60fps = 0;
    EXPECT_EQ(frame(red), 0x7C007Cu);  // blended with the last frame blending saw
    gpu_write_gp1(0x08000000u);  // 256 wide: a new size
    EXPECT_EQ(frame(red), 0xF80000u);
    EXPECT_EQ(frame(blue), 0x7C007Cu);
    unsetenv("PSX_FRAME_BLEND");
    present_frame_blend_reset_cache();
}

// The scanline setting darkens the software picture line by line once it is
// magnified: at 4x each source line is four window rows, darker at its
// edges than in its middle, every line alike; at 1x, or with the setting
// off, the rows are even.
TEST_F(SoftwarePresent, ScanlinesDarkenTheMagnifiedPicture) {
    set_display(false);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) vram[y * 1024 + x] = rgb15(24, 24, 24);
    struct Case {
        int on, w, h;
        bool lines;
    } cases[] = {{1, 1280, 960, true}, {0, 1280, 960, false}, {1, 320, 240, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "on=" << c.on << " " << c.w << "x" << c.h);
        gl_renderer_set_scanlines(c.on, 0.5f);
        const std::vector<u32> out = present(c.w, c.h);
        std::vector<int> red;  // one column, eight rows from the middle
        for (int row = c.h / 2; row < c.h / 2 + 8; row++) red.push_back((int)(out[(size_t)row * out_w + c.w / 2] >> 16 & 0xFF));
        const int lo = *std::min_element(red.begin(), red.end()), hi = *std::max_element(red.begin(), red.end());
        if (c.lines) {
            EXPECT_LT(lo * 10, hi * 8) << "darkest " << lo << " brightest " << hi;
            for (int i = 0; i < 4; i++) EXPECT_EQ(red[i], red[i + 4]) << "row " << i << " of the line";
        } else {
            EXPECT_EQ(lo, 0xC0);
            EXPECT_EQ(hi, 0xC0);
        }
        host_frontend_release();
    }
    gl_renderer_set_scanlines(0, 0.5f);
}
