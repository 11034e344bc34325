// The demo at a 16:9 display aspect with its game.toml's widescreen section:
// the GTE projects the cube narrower and the HUD sprites are squashed toward
// the edge of their screen third, so that the picture, stretched to 16:9 by
// the presenter, shows the cube in its own proportions and the HUD at the
// wider screen's edges. The aspect is switched at run time and takes effect
// on the next frame the demo draws. With native-wide rendering chosen
// instead, the picture itself is wider.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kW = 320, kH = 240;
constexpr double kStretch = (16.0 / 9.0) / (4.0 / 3.0);  // the presenter's horizontal stretch at 16:9

// Boots the demo for `frames` vblanks with its game.toml; aspect "16:9" is
// switched on at vblank `at`; native-wide rendering is chosen when asked.
// Returns the presented picture, 240 rows of `width` pixels.
std::vector<uint32_t> boot_picture(int frames, const char* aspect, int at, bool native_wide, int* width) {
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
        native_wide ? setenv("DEMO_NATIVE_WIDE", "1", 1) : unsetenv("DEMO_NATIVE_WIDE");
        unsetenv("PSX_LANG");
        const std::string n = std::to_string(frames);
        execl(DEMO_BOOT_NATIVE, DEMO_BOOT_NATIVE, n.c_str(), raw.c_str(), (char*)nullptr);
        _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(raw, ec);
    std::vector<uint32_t> image(ec ? 0 : (size_t)bytes / 4);
    std::ifstream r(raw, std::ios::binary);
    r.read(reinterpret_cast<char*>(image.data()), (std::streamsize)(image.size() * 4));
    if (!r || image.size() % kH) image.clear();
    *width = (int)(image.size() / kH);
    std::filesystem::remove_all(dir);
    return image;
}

// The 320 x 240 picture of a run that is not native wide.
std::vector<uint32_t> boot(int frames, const char* aspect = nullptr, int at = 1) {
    int width = 0;
    std::vector<uint32_t> image = boot_picture(frames, aspect, at, false, &width);
    if (width != kW) image.clear();
    return image;
}

struct Box {
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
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

// Native wide at 16:9: the renderer's wide surface holds 53 more columns on
// each side. The background fill clears them too, the 3D scene in the
// middle is the 4:3 one, and the HUD sprites of the outer thirds move out
// into the side areas, keeping their distance from the wider screen's edges.
TEST(DemoWidescreen, NativeWideDrawsIntoTheSideAreas) {
    constexpr int kFrames = 60, kO = 53, kWide = kW + 2 * kO;
    const std::vector<uint32_t> narrow = boot(kFrames);
    int width = 0;
    const std::vector<uint32_t> wide = boot_picture(kFrames, "16:9", 1, true, &width);
    ASSERT_EQ(narrow.size(), (size_t)kW * kH);
    ASSERT_EQ(width, kWide);
    auto at = [&](int x, int y) { return wide[(size_t)y * kWide + (size_t)x]; };
    // Compared as the 5-bit channels VRAM holds: the wide picture comes
    // through the presenter's conversion, the 4:3 one from the display readout.
    auto c15 = [](uint32_t c) { return (c >> 3 & 0x1F) | (c >> 11 & 0x1F) << 5 | (c >> 19 & 0x1F) << 10; };

    const uint32_t bg = c15(narrow[2 * kW + 2]);
    for (int y : {2, 100, 200, 239})
        for (int x : {0, kO - 1, kWide - kO, kWide - 1})
            EXPECT_EQ(c15(at(x, y)), bg) << "margin pixel " << x << "," << y;

    // The middle: the same cube, pixel for pixel (the HUD corners aside).
    int compared = 0, differing = 0;
    for (int y = kTopLinesEnd; y < 215; ++y)
        for (int x = 0; x < kW; ++x) {
            if (y < 32 && x >= 280) continue;
            compared++;
            differing += c15(at(x + kO, y)) != c15(narrow[(size_t)y * kW + x]);
        }
    EXPECT_EQ(differing, 0) << "of " << compared;

    // The HUD: the marker wholly in the right side area, 8 pixels from the
    // wide edge; the text line 16 pixels from the wide left edge.
    Box marker, text;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kWide; ++x) {
            const uint32_t c = at(x, y);
            if (yellow(c) && y < 32) marker.add(x, y);
            else if (y >= 220 && x < 200 && white(c)) text.add(x, y);
        }
    EXPECT_EQ(marker.w(), 16);
    EXPECT_EQ(marker.h(), 16);
    EXPECT_GE(marker.x0, kO + kW);
    EXPECT_EQ(kWide - 1 - marker.x1, 8);
    EXPECT_EQ(text.x0, 16);
    EXPECT_LT(text.x0, kO);
}

}  // namespace

namespace {

// Boots the demo for `frames` vblanks with its game.toml and returns the
// lines of the census CSV it writes at the end.
std::vector<std::string> census_lines(int frames) {
    char tmpl[] = "/tmp/demo_census_test_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string csv = dir + "/census.csv";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(3);
        setenv("DEMO_GAME_TOML", GAME_TOML, 1);
        setenv("DEMO_CENSUS", csv.c_str(), 1);
        unsetenv("DEMO_ASPECT");
        unsetenv("DEMO_NATIVE_WIDE");
        const std::string n = std::to_string(frames);
        execl(DEMO_BOOT_NATIVE, DEMO_BOOT_NATIVE, n.c_str(), (char*)nullptr);
        _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::vector<std::string> lines;
    std::ifstream f(csv);
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    std::filesystem::remove_all(dir);
    return lines;
}

}  // namespace

// The census of a short demo run: the documented header, then one row per
// drawing command with the documented columns, in frame order, within the
// run, for the cube's polygons and the HUD's rectangles alike.
TEST(DemoWidescreen, CensusOfAShortRunHoldsTheDocumentedColumns) {
    constexpr int kFrames = 400;
    const std::vector<std::string> lines = census_lines(kFrames);
    ASSERT_GT(lines.size(), 1u);
    EXPECT_EQ(lines[0], "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
    unsigned last_frame = 0, polygons = 0, rectangles = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        unsigned frame = 0, src = 0, opcode = 0, tagged = 0;
        int cam_x = 0, cam_y = 0, x = 0, y = 0, xmin = 0, xmax = 0, base_x = 0, end = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%u,0x%8X,%d,%d,%d,%d,%d,%d,%d,0x%2X,%u%n", &frame, &src, &cam_x,
                              &cam_y, &x, &y, &xmin, &xmax, &base_x, &opcode, &tagged, &end),
                  11);
        ASSERT_EQ((size_t)end, lines[i].size()) << "nothing after the last column";
        EXPECT_GE(frame, last_frame) << "oldest first";
        EXPECT_LE(frame, (unsigned)kFrames + 1);
        last_frame = frame;
        EXPECT_TRUE(opcode >= 0x20 && opcode <= 0x7F);
        EXPECT_LE(tagged, 1u);
        EXPECT_TRUE(xmin <= x && x <= xmax);
        if (opcode < 0x40) ++polygons;
        if (opcode >= 0x60) ++rectangles;
    }
    EXPECT_GT(last_frame, 0u);
    EXPECT_GT(polygons, 0u) << "the cube";
    EXPECT_GT(rectangles, 0u) << "the HUD";
}
