/*
 * Checks the on-screen toast, status line and volume bar, first as raw pixel images and then drawn
 * through an SDL renderer. Time comes from a fake millisecond counter that the tests advance by
 * hand, so expiry is checked to the exact tick. The display state is global and outlives a test,
 * so the fixture expires and clears it before the next one starts.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>

#include "present/host_osd.h"

namespace {

// Moves forward across tests and is not reset, so a deadline left by an earlier test ends up in
// the past.
u32 g_ticks = 0;
u32 fake_ticks() { return g_ticks; }

class Osd : public ::testing::Test {
protected:
    void SetUp() override {
        host_osd_set_tick_source(fake_ticks);
        // Let anything earlier tests left expire.
        g_ticks += 100000;
        host_osd_image(nullptr, nullptr, nullptr);
        host_osd_volume_image(nullptr, nullptr, nullptr);
        host_osd_set_status(nullptr);
        // Comes last because an expired toast or a cleared status line still owes one present,
        // which would make the next test's first needs_present check fail.
        host_osd_present_done();
    }
    void TearDown() override { host_osd_set_tick_source(nullptr); }
};

// Width of the text image is 16 per character plus 8.
int image_width() {
    const u32* px = nullptr;
    int w = 0, h = 0;
    // Returns -1 when there is no image to show.
    return host_osd_image(&px, &w, &h) ? w : -1;
}

// Copies the pixels out so that they can be compared after later calls have drawn something else.
std::vector<u32> image_copy() {
    const u32* px = nullptr;
    int w = 0, h = 0;
    if (!host_osd_image(&px, &w, &h)) return {};
    return std::vector<u32>(px, px + (size_t)w * h);
}

}  // namespace

TEST_F(Osd, ToastLastsItsTimeAndDefaultsToTwoSeconds) {
    EXPECT_EQ(host_osd_needs_present(), 0);
    // A duration of 0 selects 2000 ms. The end is exclusive: the toast is still there at 1999 and
    // gone at 2000.
    host_osd_push("Fullscreen", 0);
    EXPECT_EQ(image_width(), 16 * 10 + 8);
    g_ticks += 1999;
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(image_width(), 168);
    g_ticks += 1;
    EXPECT_EQ(image_width(), -1);
    // Expiry leaves one present to erase it, then nothing.
    EXPECT_EQ(host_osd_needs_present(), 1);
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 0);

    host_osd_push("x", 500);
    g_ticks += 499;
    EXPECT_EQ(image_width(), 24);
    g_ticks += 1;
    EXPECT_EQ(image_width(), -1);

    // Empty and null texts are ignored.
    host_osd_push("", 1000);
    host_osd_push(nullptr, 1000);
    EXPECT_EQ(image_width(), -1);
}

TEST_F(Osd, LongTextIsCutAndANewToastReplacesTheOld) {
    // Text is cut to 63 characters, so 100 of them give a width of 16 * 63 + 8 = 1016.
    host_osd_push(std::string(100, 'a').c_str(), 1000);
    EXPECT_EQ(image_width(), 16 * 63 + 8);
    host_osd_push("CD reinsert", 1500);
    EXPECT_EQ(image_width(), 16 * 11 + 8);
}

TEST_F(Osd, ToastHidesTheStatusLineWhichReturnsAfterIt) {
    host_osd_set_status("Game 60 FPS  1.00x");
    EXPECT_EQ(image_width(), 16 * 18 + 8);
    const std::vector<u32> status = image_copy();
    host_osd_push("Windowed", 1500);
    EXPECT_EQ(image_width(), 16 * 8 + 8);
    // Lands exactly on the toast's end. The status text was kept underneath, so the 296-pixel
    // image comes back without another set_status.
    g_ticks += 1500;
    EXPECT_EQ(image_width(), 16 * 18 + 8);
    EXPECT_EQ(image_copy(), status);  // re-rasterised, not the toast's pixels
    EXPECT_EQ(host_osd_needs_present(), 1);  // the status line is persistent
    host_osd_set_status(nullptr);
    EXPECT_EQ(image_width(), -1);
    EXPECT_EQ(host_osd_needs_present(), 1);  // one more present clears it
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(Osd, GlyphsAreDoubledOnTheDarkBackground) {
    host_osd_push("A\x01", 1000);
    const u32* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    // 24 rows are 8 glyph rows doubled, plus a 4-pixel margin above and below.
    ASSERT_EQ(h, 24);
    auto at = [&](int x, int y) { return px[y * w + x]; };
    EXPECT_EQ(at(0, 0), 0xFF202020u);
    // 'A' top row 0x0C: bits 2 and 3 -> pixels x = 4 + 2*2 .. 4 + 2*3 + 1, y = 4..5.
    for (int x = 8; x <= 11; x++)
        for (int y = 4; y <= 5; y++) EXPECT_EQ(at(x, y), 0xFFFFFFFFu) << x << "," << y;
    EXPECT_EQ(at(7, 4), 0xFF202020u);
    EXPECT_EQ(at(12, 4), 0xFF202020u);
    // A character outside 32..126 is drawn as '?' (top row 0x1E: bits 1..4).
    for (int x = 4 + 16 + 2; x <= 4 + 16 + 9; x++) EXPECT_EQ(at(x, 4), 0xFFFFFFFFu) << x;
    EXPECT_EQ(at(4 + 16, 4), 0xFF202020u);
}

TEST_F(Osd, VolumeStepsClampAndFillTheBar) {
    // Counts white pixels down the middle column, giving the height of the fill. A hidden bar
    // gives -1, which keeps it apart from a visible bar at volume 0.
    auto filled_rows = []() {
        const u32* px = nullptr;
        int w = 0, h = 0;
        if (!host_osd_volume_image(&px, &w, &h)) return -1;
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 240);
        EXPECT_EQ(px[0], 0xFFE0E0E0u);
        int rows = 0;
        for (int y = 0; y < h; y++) rows += px[y * w + 16] == 0xFFFFFFFFu;
        return rows;
    };
    host_volume_set(98);
    EXPECT_EQ(filled_rows(), -1);  // setting does not show the bar
    EXPECT_EQ(host_volume_adjust(+5), 100);
    // The full bar is 232 rows, 240 less 8 that stay unfilled; volume 50 fills half of that, 116.
    EXPECT_EQ(filled_rows(), 232);
    host_volume_set(3);
    EXPECT_EQ(host_volume_adjust(-5), 0);
    EXPECT_EQ(filled_rows(), 0);
    EXPECT_EQ(host_volume_adjust(+50), 50);
    EXPECT_EQ(filled_rows(), 116);
    host_volume_set(150);
    EXPECT_EQ(host_volume_get(), 100);
    // The bar goes away 2000 ms after the last adjustment.
    g_ticks += 2000;
    EXPECT_EQ(filled_rows(), -1);
}

// Drawn onto a software renderer: at 1080 lines the text is at scale 2 with
// a 16-pixel margin, the bar on the right, vertically centred.
TEST_F(Osd, DrawsScaledOntoASoftwareRenderer) {
    struct Case {
        int w, h, scale;
    } cases[] = {{640, 480, 1}, {1920, 1080, 2}};
    for (const Case& c : cases) {
        SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surf, nullptr);
        SDL_Renderer* r = SDL_CreateSoftwareRenderer(surf);
        ASSERT_NE(r, nullptr);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        host_osd_push("OK", 1000);
        // A step of 0 keeps the volume but still brings up the bar.
        host_volume_adjust(0);
        host_osd_draw_sdl(r);
        // SDL may queue draw calls, so presenting must come before the surface's pixels are read.
        SDL_RenderPresent(r);
        auto at = [&](int x, int y) {
            // Pitch is in bytes, hence the division by 4. Forcing the alpha bits on makes the
            // comparison one of colour alone.
            return static_cast<const u32*>(surf->pixels)[y * (surf->pitch / 4) + x] | 0xFF000000u;
        };
        // Pixels just inside and just outside the edges pin down position and size. At 1080 lines
        // the margin is 16, the text spans x = 16 to 95, and the bar starts at x = 1920 - 16 - 64
        // = 1840, y = (1080 - 480) / 2 = 300.
        const int m = 8 * c.scale;
        EXPECT_EQ(at(m, m), 0xFF202020u) << c.h;
        EXPECT_EQ(at(m - 1, m - 1), 0xFF000000u) << c.h;
        const int text_w = (16 * 2 + 8) * c.scale;
        EXPECT_EQ(at(m + text_w - 1, m), 0xFF202020u) << c.h;
        EXPECT_EQ(at(m + text_w, m), 0xFF000000u) << c.h;
        const int bx = c.w - m - 32 * c.scale, by = (c.h - 240 * c.scale) / 2;
        EXPECT_EQ(at(bx, by), 0xFFE0E0E0u) << c.h;
        EXPECT_EQ(at(bx - 1, by), 0xFF000000u) << c.h;
        // Must run while the renderer still exists, since destroying an SDL renderer also frees
        // its textures. The surface goes last because the software renderer draws into it.
        host_osd_forget_renderer();
        SDL_DestroyRenderer(r);
        SDL_FreeSurface(surf);
        // Outlasts both the toast and the bar, so the next size starts with neither showing.
        g_ticks += 5000;
    }
}
