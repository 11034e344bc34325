// The demo program draws a turning, lit cube and a frame counter every frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "guest_runner.h"

#include <sys/wait.h>
#include <unistd.h>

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
    Picture a = run_demo(12);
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
    Picture b = run_demo(13);
    EXPECT_NE(guest_image_hash(a.r), guest_image_hash(b.r));
    int text_diff = 0, cube_diff = 0;
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x)
            (y >= 220 ? text_diff : cube_diff) += a.at(x, y) != b.at(x, y);
    EXPECT_GT(text_diff, 0);
    EXPECT_GT(cube_diff, 100);
}

#ifdef DEMO_BOOT_NATIVE
// Runs one of the boot runners; returns its output line and the picture.
struct Boot {
    std::string line;
    unsigned long long interpreted = ~0ull;  // guest instructions the interpreter ran
    std::vector<uint32_t> image;
    std::string guard;  // the session's line about the translated game code
};

Boot boot(const char* runner, int frames, const char* disc = DEMO_CUE) {
    Boot b;
    char dir_tmpl[] = "/tmp/demo_test_XXXXXX";
    const std::string dir = mkdtemp(dir_tmpl);
    const std::string out = dir + "/out.txt", raw = dir + "/picture.raw";
    const std::string n = std::to_string(frames);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(out.c_str(), "w", stdout)) _exit(3);
        execl(runner, runner, n.c_str(), raw.c_str(), disc, (char*)nullptr);
        _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << runner << " status " << status;
    std::ifstream o(out);
    std::string line;
    while (std::getline(o, line))
        if (line.rfind("frames=", 0) == 0) b.line = line;
        else if (size_t at = line.find("dirty_insns="); at != std::string::npos)
            b.interpreted = std::stoull(line.substr(at + 12));
        else if (line.find("text image guard") != std::string::npos || line.find("code differs") != std::string::npos)
            b.guard = line;
    std::ifstream r(raw, std::ios::binary);
    b.image.resize(320 * 240);
    r.read(reinterpret_cast<char*>(b.image.data()), (std::streamsize)(b.image.size() * 4));
    if (!r) b.image.clear();
    std::filesystem::remove_all(dir);
    return b;
}

// Booted from reset through our BIOS, the demo shows the same picture as
// generated code and interpreted: its cube and its text line.
TEST(Demo, BootsFromResetAndShowsTheSamePictureNativeAndInterpreted) {
    constexpr int kFrames = 40;
    Boot native = boot(DEMO_BOOT_NATIVE, kFrames);
    Boot interp = boot(DEMO_BOOT_INTERP, kFrames);
    ASSERT_EQ(native.line.rfind("frames=40 size=320x240 hash=", 0), 0u) << native.line;
    EXPECT_EQ(native.line, interp.line);
    ASSERT_EQ(native.image.size(), 320u * 240u);
    EXPECT_EQ(native.image, interp.image);
    // Native means the demo's code ran as generated code, not interpreted.
    ASSERT_NE(interp.interpreted, ~0ull);
    EXPECT_GT(interp.interpreted, 1000000ull);
    EXPECT_LT(native.interpreted, interp.interpreted / 100);
    const uint32_t bg = native.image[2 * 320 + 2];
    int cube = 0, text = 0;
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            const uint32_t c = native.image[y * 320 + x];
            if (y >= 220) text += bright(c);
            else if (x >= 120 && x < 200 && y >= 70 && y < 150) cube += c != bg;
        }
    EXPECT_GT(cube, 5000);
    EXPECT_GT(text, 300);
    EXPECT_EQ(native.guard, "quorvane: text image guard armed (0x80010000..0x80011000, disc orrd_000.01)");
}

// Another program at the demo's load address: the program built with the
// demo's generated code says so and runs it interpreted, showing the same
// picture as the build without generated code, its own bands.
TEST(Demo, AnotherProgramAtTheSameAddressRunsInterpreted) {
    constexpr int kFrames = 30;
    Boot native = boot(DEMO_BOOT_NATIVE, kFrames, OTHER_CUE);
    Boot interp = boot(DEMO_BOOT_INTERP, kFrames, OTHER_CUE);
    EXPECT_EQ(native.guard, "quorvane: the disc's code differs from the translated game code; running it interpreted");
    ASSERT_EQ(native.line.rfind("frames=30 size=320x240 hash=", 0), 0u) << native.line;
    EXPECT_EQ(native.line, interp.line);
    ASSERT_EQ(native.image.size(), 320u * 240u);
    EXPECT_EQ(native.image, interp.image);
    EXPECT_GT(native.interpreted, 100000ull);
    // Grey with eight bands of distinct colours across the whole width.
    std::set<uint32_t> colours;
    int grey = 0;
    for (uint32_t y = 0; y < 240; ++y) {
        const uint32_t c = native.image[y * 320];
        EXPECT_EQ(native.image[y * 320 + 319], c) << y;
        colours.insert(c);
        grey += c == 0xFF404040u;
    }
    EXPECT_EQ(colours.size(), 9u);
    EXPECT_GT(grey, 100);
}
#endif

TEST(Demo, DiscHoldsTheProgramAndItsBootLine) {
    std::ifstream cue(DEMO_CUE);
    ASSERT_TRUE(cue.good()) << DEMO_CUE;
    std::string text((std::istreambuf_iterator<char>(cue)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("FILE \"demo.bin\" BINARY"), std::string::npos) << text;
}

}  // namespace
