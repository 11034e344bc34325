// The demo at a 16:9 display aspect with its game.toml's widescreen section:
// the GTE projects the cube narrower and the HUD sprites are squashed toward
// the edge of their screen third, so that the picture, stretched to 16:9 by
// the presenter, shows the cube in its own proportions and the HUD at the
// wider screen's edges. The aspect is switched at run time and takes effect
// on the next frame the demo draws.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kW = 320, kH = 240;
constexpr double kStretch = (16.0 / 9.0) / (4.0 / 3.0);  // the presenter's horizontal stretch at 16:9

// Boots the demo for `frames` vblanks with its game.toml; aspect "16:9" is
// switched on at vblank `at`. Returns the displayed 320 x 240 picture.
std::vector<uint32_t> boot(int frames, const char* aspect = nullptr, int at = 1) {
    char tmpl[] = "/tmp/demo_ws_test_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string raw = dir + "/picture.raw";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(3);
        setenv("DEMO_GAME_TOML", GAME_TOML, 1);
        aspect ? setenv("DEMO_ASPECT", aspect, 1) : unsetenv("DEMO_ASPECT");
        const std::string at_text = std::to_string(at);
        setenv("DEMO_ASPECT_AT", at_text.c_str(), 1);
        unsetenv("PSX_LANG");
        const std::string n = std::to_string(frames);
        execl(DEMO_BOOT_NATIVE, DEMO_BOOT_NATIVE, n.c_str(), raw.c_str(), (char*)nullptr);
        _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::vector<uint32_t> image((size_t)kW * kH);
    std::ifstream r(raw, std::ios::binary);
    r.read(reinterpret_cast<char*>(image.data()), (std::streamsize)(image.size() * 4));
    if (!r) image.clear();
    std::filesystem::remove_all(dir);
    return image;
}

struct Box {
    int x0 = kW, x1 = -1, y0 = kH, y1 = -1;
    void add(int x, int y) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

// The run counter and the turn readout at the top end above this row.
constexpr int kTopLinesEnd = 20;

int r(uint32_t c) { return (int)(c >> 16) & 0xFF; }
int g(uint32_t c) { return (int)(c >> 8) & 0xFF; }
int b(uint32_t c) { return (int)c & 0xFF; }
bool yellow(uint32_t c) { return r(c) > 0xC0 && g(c) > 0xC0 && b(c) < 0x40; }
bool white(uint32_t c) { return r(c) > 0xC0 && g(c) > 0xC0 && b(c) > 0xC0; }

// What the picture shows: the cube (everything drawn between the top lines
// of text and the bottom one, outside the marker's corner), the corner
// marker and the text line.
struct Scene {
    Box cube, marker, text;
};

Scene measure(const std::vector<uint32_t>& img) {
    Scene s;
    const uint32_t bg = img[2 * kW + 2];
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t c = img[(size_t)y * kW + x];
            if (c == bg) continue;
            if (yellow(c) && y < 32 && x >= 280) s.marker.add(x, y);
            else if (y >= 220 && x < 200 && white(c)) s.text.add(x, y);
            else if (y >= kTopLinesEnd && y < 215 && !(y < 32 && x >= 280)) s.cube.add(x, y);
        }
    return s;
}

TEST(DemoWidescreen, SixteenNineKeepsTheCubesShapeAndTheHudAtTheEdges) {
    constexpr int kFrames = 60;
    const std::vector<uint32_t> narrow = boot(kFrames);
    const std::vector<uint32_t> wide = boot(kFrames, "16:9", 30);
    ASSERT_EQ(narrow.size(), (size_t)kW * kH);
    ASSERT_EQ(wide.size(), (size_t)kW * kH);
    const Scene n = measure(narrow), w = measure(wide);

    // 4:3: the marker is a 16 x 16 square 8 pixels from the right edge, the
    // text line starts 16 pixels from the left.
    ASSERT_EQ(n.marker.w(), 16);
    ASSERT_EQ(n.marker.h(), 16);
    ASSERT_EQ(kW - 1 - n.marker.x1, 8);
    ASSERT_EQ(n.text.x0, 16);
    ASSERT_GT(n.cube.w(), 100);

    // 16:9: the same frame of the turning cube, projected 3/4 as wide, so
    // that the stretched picture shows it in the same proportions.
    EXPECT_EQ(w.cube.h(), n.cube.h());
    EXPECT_NEAR(w.cube.w(), n.cube.w() * 0.75, 2.0);
    const double ratio43 = (double)n.cube.w() / n.cube.h();
    const double ratio169 = w.cube.w() * kStretch / w.cube.h();
    EXPECT_NEAR(ratio169 / ratio43, 1.0, 0.03) << "4:3 " << ratio43 << ", 16:9 on screen " << ratio169;
    // Stretching the 4:3 picture instead would widen it by a third.
    EXPECT_GT(n.cube.w() * kStretch / n.cube.h() / ratio43, 1.3);

    // The HUD stays at the (new) edges with its own size on screen: the
    // marker 8 screen pixels from the right edge and 16 wide, the text line
    // 16 from the left.
    EXPECT_EQ(w.marker.h(), 16);
    EXPECT_NEAR(w.marker.w() * kStretch, 16.0, 1.5);
    EXPECT_NEAR((kW - 1 - w.marker.x1) * kStretch, 8.0, 1.5);
    EXPECT_NEAR(w.text.x0 * kStretch, 16.0, 1.5);
    EXPECT_LT(w.text.w(), n.text.w());
}

TEST(DemoWidescreen, ASwitchAtRunTimeTakesEffectOnTheNextFrame) {
    constexpr int kAt = 40;
    // The frame on screen when the switch comes was drawn before it: unchanged.
    EXPECT_EQ(boot(kAt + 1, "16:9", kAt), boot(kAt + 1));
    // The next frame the demo draws is the widescreen one.
    const Scene w = measure(boot(kAt + 2, "16:9", kAt)), n = measure(boot(kAt + 2));
    EXPECT_EQ(n.marker.w(), 16);
    EXPECT_EQ(w.marker.w(), 12);
    EXPECT_LT(w.cube.w(), n.cube.w());
}

}  // namespace
