// The OpenGL presenter read back from its window on a 1920 x 1080 virtual
// screen: where the picture lands, unchanged frames skipped, the held frame,
// the on-screen display's place and the bezel.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/host_osd.h"
#include "present/present_shot.h"

using namespace gltest;

namespace {

// A fill's full 5-bit channel reaches the window as 255 (c / 31); the CPU
// images and the bezel below carry 248.
constexpr u32 kRed = 0xFF0000, kFillGreen = 0x00FF00, kBlack = 0;
constexpr u32 kGreen = 0x00F800, kBlue = 0x0000F8;

// The on-screen display's clock, moved by the tests.
u32 s_ticks = 1000;
u32 ticks() { return s_ticks; }
// Lets every toast expire and the display forget it.
void expire_toasts() {
    s_ticks += 100000;
    host_osd_needs_present();
    host_osd_present_done();
}

class GlPresenter : public testing::Test {
protected:
    void SetUp() override {
        if (!window()) GTEST_SKIP() << "no X display with OpenGL (run under xvfb-run)";
        g_video_vsync = 0;
        resize_window(kWinW, kWinH);
        ASSERT_TRUE(gl_session(2));
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_bezel(nullptr, 0, 0);
        host_osd_set_tick_source(ticks);
        expire_toasts();
        gp0({0x020000F8u, xy(0, 0), (240u << 16) | 320u});  // red display area
    }
    void TearDown() override { host_osd_set_tick_source(nullptr); }

    Capture shot() {
        Capture c;
        EXPECT_TRUE(grab_window(c));
        return c;
    }
    static void present() { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); }
    static void probes(u64* skipped, u64* swaps) { gl_renderer_present_probe_take(skipped, swaps, nullptr, nullptr); }
};

TEST_F(GlPresenter, FourThreeIsPillarboxedAndSixteenNineFillsTheWindow) {
    present();
    Capture c = shot();
    ASSERT_EQ(c.w, 1920);
    ASSERT_EQ(c.h, 1080);
    EXPECT_EQ(c.at(239, 540), kBlack);
    EXPECT_EQ(c.at(240, 540), kRed);
    EXPECT_EQ(c.at(1679, 540), kRed);
    EXPECT_EQ(c.at(1680, 540), kBlack);
    EXPECT_EQ(c.at(960, 0), kRed);
    EXPECT_EQ(c.at(960, 1079), kRed);
    GlPresentRecord r{};
    ASSERT_TRUE(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r));
    EXPECT_STREQ(gl_present_path_name(r.path), "vram");
    EXPECT_EQ(r.dst_x, 240);
    EXPECT_EQ(r.dst_w, 1440);
    EXPECT_EQ(r.dst_h, 1080);

    gl_renderer_set_display_aspect(16, 9);
    gl_renderer_invalidate_present();
    present();
    c = shot();
    EXPECT_EQ(c.at(0, 540), kRed);
    EXPECT_EQ(c.at(1919, 540), kRed);
    // Forcing 4:3 wins over the display aspect; 16:0 stores 4:3.
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(shot().at(200, 540), kBlack);
    gl_renderer_set_display_aspect(16, 0);
    gl_renderer_invalidate_present();
    present();
    EXPECT_EQ(shot().at(200, 540), kBlack);
}

// A fill clears each channel to its full range: 0x7FFF is white on screen,
// and packs back to 0x7FFF.
TEST_F(GlPresenter, AWhiteFillIsFullWhite) {
    gp0({0x02FFFFFFu, xy(0, 0), (240u << 16) | 320u});
    present();
    EXPECT_EQ(shot().at(960, 540), 0xFFFFFFu);
    EXPECT_EQ(read_back(100, 100, 1, 1), std::vector<u16>{0x7FFF});
}

// A 320 x 128 CPU frame fitted 1440 x 1080 keeps its height (576 rows,
// centred); a crop of 256 columns shows 1152 columns from the fitted left.
TEST_F(GlPresenter, CpuFramesKeepShortHeightsAndCropColumns) {
    std::vector<u32> frame(320 * 128, 0xFF00F800u);
    gl_renderer_present(frame.data(), 320, 128, 0, 1, 0);
    Capture c = shot();
    EXPECT_EQ(c.at(960, 251), kBlack);
    EXPECT_EQ(c.at(960, 252), kGreen);
    EXPECT_EQ(c.at(960, 827), kGreen);
    EXPECT_EQ(c.at(960, 828), kBlack);

    std::vector<u32> wide(320 * 240);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) wide[(size_t)y * 320 + x] = x < 256 ? 0xFF00F800u : 0xFF0000F8u;
    gl_renderer_present(wide.data(), 320, 240, 0, 1, 256);
    c = shot();
    EXPECT_EQ(c.at(240, 540), kGreen);
    EXPECT_EQ(c.at(1391, 540), kGreen);
    EXPECT_EQ(c.at(1392, 540), kBlack);
    GlPresentRecord r{};
    ASSERT_TRUE(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r));
    EXPECT_STREQ(gl_present_path_name(r.path), "cpu");
    EXPECT_EQ(r.dst_w, 1152);
}

TEST_F(GlPresenter, UnchangedFramesSkipTheSwap) {
    present();
    probes(nullptr, nullptr);
    for (int i = 0; i < 7; i++) present();  // the forced ones after the session's invalidation
    u64 skipped = 0, swaps = 0;
    probes(&skipped, &swaps);
    EXPECT_EQ(swaps, 7u);

    // Drawing outside the display area changes nothing on screen.
    gp0({0x0200F800u, xy(600, 300), (16u << 16) | 16u});
    present();
    probes(&skipped, &swaps);
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(swaps, 0u);
    EXPECT_EQ(shot().at(960, 540), kRed);

    // Drawing inside it is shown.
    gp0({0x0200F800u, xy(0, 0), (240u << 16) | 320u});
    present();
    probes(&skipped, &swaps);
    EXPECT_EQ(swaps, 1u);
    EXPECT_EQ(shot().at(960, 540), kFillGreen);

    // A toast on screen needs a swap every frame.
    host_osd_push("Hello", 5000);
    present();
    probes(&skipped, &swaps);
    EXPECT_EQ(swaps, 1u);
    expire_toasts();

    // After an invalidation the next 8 presents swap.
    gl_renderer_invalidate_present();
    for (int i = 0; i < 9; i++) present();
    probes(&skipped, &swaps);
    EXPECT_EQ(swaps, 8u);
    EXPECT_EQ(skipped, 1u);
}

TEST_F(GlPresenter, TheHeldFrameIsShownAgain) {
    present();
    gp0({0x0200F800u, xy(0, 0), (240u << 16) | 320u});  // green, not presented
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    Capture c = shot();
    EXPECT_EQ(c.at(960, 540), kRed);
    EXPECT_EQ(c.at(100, 540), kBlack);

    gl_renderer_present_blank();
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(shot().at(960, 540), kBlack);

    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
}

// The held frame is the picture as it was presented, over its bezel and with
// its scanlines (4.5 window rows to each display row at internal scale 2),
// pixel for pixel (give or take a level of the scanlines' rounding), though
// the display area was drawn over since; shown again, it stays so.
TEST_F(GlPresenter, TheHeldFrameIsThePresentedPicture) {
    const std::vector<u8> blue = {0, 0, 248, 255, 0, 0, 248, 255, 0, 0, 248, 255, 0, 0, 248, 255};
    ASSERT_EQ(gl_renderer_set_bezel(blue.data(), 2, 2), 1);
    gl_renderer_set_scanlines(1, 1.0f);
    gp0({0x0200F800u, xy(100, 80), (80u << 16) | 120u});  // a green box on the red area
    present();
    const Capture presented = shot();
    EXPECT_EQ(presented.at(100, 540), kBlue);
    // Rows 540..544 lie within one display row: bright at its middle, dark
    // at its edges.
    u32 darkest = 0xFF, brightest = 0;
    for (int y = 536; y < 545; y++) {
        const u32 r = presented.at(400, y) >> 16;
        darkest = std::min(darkest, r);
        brightest = std::max(brightest, r);
    }
    EXPECT_GT(brightest, 200u);
    EXPECT_LT(darkest, 100u);
    gp0({0x020000F8u, xy(0, 0), (240u << 16) | 320u});  // drawn over, not presented
    for (int again = 0; again < 2; again++) {
        ASSERT_EQ(gl_renderer_present_hold_last(), 1);
        const Capture held = shot();
        ASSERT_EQ(held.px.size(), presented.px.size());
        int worst = 0;  // the scanline's rounding may differ by a level
        for (size_t i = 0; i < held.px.size(); i++)
            for (int sh = 0; sh < 24; sh += 8)
                worst = std::max(worst, std::abs((int)((held.px[i] >> sh) & 0xFF) - (int)((presented.px[i] >> sh) & 0xFF)));
        EXPECT_LE(worst, 2) << "showing " << again;
    }
    gl_renderer_set_scanlines(0, 0.5f);
}

// The toast sits at the margin of the on-screen display's scale: 2 and 16
// pixels in a 1080-row window, 1 and 8 in a 600-row one.
TEST_F(GlPresenter, TheToastScalesWithTheWindowHeight) {
    host_osd_push("Hello", 5000);
    gl_renderer_set_display_aspect(16, 9);
    present();
    Capture c = shot();
    EXPECT_EQ(c.at(15, 15), kRed);
    EXPECT_EQ(c.at(16, 16), 0x202020u);

    resize_window(800, 600);
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_invalidate_present();
    present();
    c = shot();
    ASSERT_EQ(c.h, 600);
    EXPECT_EQ(c.at(7, 7), kRed);
    EXPECT_EQ(c.at(8, 8), 0x202020u);
    expire_toasts();
}

TEST_F(GlPresenter, TheBezelFillsThePillarboxes) {
    const std::vector<u8> blue = {0, 0, 248, 255, 0, 0, 248, 255, 0, 0, 248, 255, 0, 0, 248, 255};
    ASSERT_EQ(gl_renderer_set_bezel(blue.data(), 2, 2), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    present();
    Capture c = shot();
    EXPECT_EQ(c.at(100, 540), kBlue);
    EXPECT_EQ(c.at(960, 540), kRed);
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
}

// A 640 x 480 window's screenshot is the back buffer as the window then
// shows it: libpng reads it back, pixel for pixel the window's, from an IDAT
// of 15 stored blocks.
TEST_F(GlPresenter, ScreenshotOfTheNextPresent) {
    resize_window(640, 480);
    host_osd_push("Shot", 5000);
    char dir[] = "/tmp/psx_gl_shotXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/shot.png";
    present();  // the first present at a new window size may not reach the X server
    const int seq = present_shot_seq();
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    gl_renderer_invalidate_present();
    present();
    ASSERT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    const Capture c = shot();
    expire_toasts();

    std::ifstream in(path, std::ios::binary);
    const std::vector<u8> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    ASSERT_GT(png.size(), 100u);
    // The stored blocks of the IDAT stream: all full but the last, which alone
    // is final.
    size_t at = 33 + 8 + 2, blocks = 0;
    for (;;) {
        const size_t len = png[at + 1] | png[at + 2] << 8;
        blocks++;
        if (png[at]) break;
        EXPECT_EQ(len, 65535u);
        at += 5 + len;
    }
    EXPECT_EQ(blocks, 15u);

    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&img, png.data(), png.size()));
    img.format = PNG_FORMAT_RGB;
    std::vector<u8> rgb(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ((int)img.width, c.w);
    ASSERT_EQ((int)img.height, c.h);
    int differ = 0;
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            const u8* p = &rgb[((size_t)y * c.w + x) * 3];
            differ += ((u32)p[0] << 16 | (u32)p[1] << 8 | p[2]) != c.at(x, y);
        }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(c.at(320, 240), kRed);
    EXPECT_EQ(c.at(8, 8), 0x202020u);  // the toast is in the picture
}

}  // namespace
