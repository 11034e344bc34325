// The demo program draws a turning, lit cube and a frame counter every frame.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "guest_runner.h"

namespace {

bool bright(uint32_t argb) {
    return ((argb >> 16) & 0xFF) >= 0xC0 && ((argb >> 8) & 0xFF) >= 0xC0 && (argb & 0xFF) >= 0xC0;
}

struct Picture {
    GuestRunResult r;
    uint32_t background() const { return at(2, 2); }
    uint32_t at(uint32_t x, uint32_t y) const { return r.image[(size_t)y * r.width + x]; }
    // Pixels in the rectangle that are not the background.
    int drawn(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
        int n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) n += at(x, y) != background();
        return n;
    }
};

Picture run_demo(int frames) {
    Picture p;
    EXPECT_FALSE(guest_run(DEMO_EXE, frames, p.r)) << "the demo never ends";
    EXPECT_TRUE(p.r.loaded) << p.r.error;
    EXPECT_EQ(p.r.frames, frames);
    return p;
}

TEST(Demo, DrawsTheCubeAndTheTextLineEveryFrame) {
    Picture a = run_demo(20);
    ASSERT_EQ(a.r.width, 320u);
    ASSERT_EQ(a.r.height, 240u);
    // The background frames the picture.
    EXPECT_EQ(a.at(317, 2), a.background());
    EXPECT_EQ(a.at(2, 237), a.background());
    EXPECT_EQ(a.at(317, 237), a.background());
    // The cube covers the middle with several shades of lit faces.
    EXPECT_GT(a.drawn(120, 70, 200, 150), 5000);
    std::set<uint32_t> shades;
    for (uint32_t y = 40; y < 190; y += 3)
        for (uint32_t x = 80; x < 240; x += 3) shades.insert(a.at(x, y));
    EXPECT_GT(shades.size(), 20u);
    // The text line is white on the background below the cube.
    int white = 0, other = 0;
    for (uint32_t y = 220; y < 236; ++y)
        for (uint32_t x = 16; x < 300; ++x) {
            const uint32_t c = a.at(x, y);
            if (bright(c)) ++white;
            else if (c != a.background()) ++other;
        }
    EXPECT_GT(white, 300);
    EXPECT_EQ(other, 0);

    // Later frames: the cube has turned and the counter moved on.
    Picture b = run_demo(21);
    EXPECT_NE(guest_image_hash(a.r), guest_image_hash(b.r));
    int text_diff = 0, cube_diff = 0;
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x)
            (y >= 220 ? text_diff : cube_diff) += a.at(x, y) != b.at(x, y);
    EXPECT_GT(text_diff, 0);
    EXPECT_GT(cube_diff, 100);
}

TEST(Demo, DiscHoldsTheProgramAndItsBootLine) {
    std::ifstream cue(DEMO_CUE);
    ASSERT_TRUE(cue.good()) << DEMO_CUE;
    std::string text((std::istreambuf_iterator<char>(cue)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("FILE \"demo.bin\" BINARY"), std::string::npos) << text;
}

}  // namespace
