// The demo's text line through the translation folder beside its game.toml:
// booted from reset as generated code, the picture shows the translation,
// and with PSX_LANG=off the game's own line, exactly as without tables.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kW = 320, kH = 240, kFrames = 40;
constexpr int kTextX = 16, kTextY = 224, kCellW = 6, kCells = 32;  // the demo's line, left of its counter

const char* const kOriginal = "KONNICHIWA - GTE NO DEMO DESU";
const char* const kTranslated = "HI - THIS IS A GTE DEMO";

struct Boot {
    std::string err;
    std::vector<uint32_t> image;
};

// Runs the boot runner; game: DEMO_GAME_TOML (null: none), lang: PSX_LANG.
Boot boot(const char* runner, const char* game, const char* lang, int frames = kFrames) {
    Boot b;
    char tmpl[] = "/tmp/demo_xlate_test_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string raw = dir + "/picture.raw", err = dir + "/stderr.txt";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(err.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(3);
        game ? setenv("DEMO_GAME_TOML", game, 1) : unsetenv("DEMO_GAME_TOML");
        lang ? setenv("PSX_LANG", lang, 1) : unsetenv("PSX_LANG");
        unsetenv("PSX_XLATE_CAPTURE");
        const std::string count = std::to_string(frames);
        execl(runner, runner, count.c_str(), raw.c_str(), (char*)nullptr);
        _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream e(err);
    std::stringstream ss;
    ss << e.rdbuf();
    b.err = ss.str();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << runner << " status " << status << "\n" << b.err;
    std::ifstream r(raw, std::ios::binary);
    b.image.resize((size_t)kW * kH);
    r.read(reinterpret_cast<char*>(b.image.data()), (std::streamsize)(b.image.size() * 4));
    if (!r) b.image.clear();
    std::filesystem::remove_all(dir);
    return b;
}

bool bright(uint32_t argb) {
    return ((argb >> 16) & 0xFF) >= 0xC0 && ((argb >> 8) & 0xFF) >= 0xC0 && (argb & 0xFF) >= 0xC0;
}

// The 5 x 7 ink of every cell of the line, one bit a pixel.
std::vector<uint64_t> cells(const std::vector<uint32_t>& img) {
    std::vector<uint64_t> out(kCells, 0);
    for (int i = 0; i < kCells; ++i)
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (bright(img[(size_t)(kTextY + row) * kW + kTextX + i * kCellW + col]))
                    out[i] |= 1ull << (row * 5 + col);
    return out;
}

// Letters learnt from a picture that shows `text`: each letter one shape,
// each shape one letter.
std::map<uint64_t, char> learn(const std::vector<uint32_t>& img, const std::string& text) {
    std::map<uint64_t, char> font;
    const std::vector<uint64_t> c = cells(img);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            EXPECT_EQ(c[i], 0u) << "cell " << i;
            continue;
        }
        EXPECT_NE(c[i], 0u) << "cell " << i;
        auto [it, fresh] = font.emplace(c[i], text[i]);
        EXPECT_EQ(it->second, text[i]) << "cell " << i << " shows another letter's shape";
    }
    return font;
}

// The line a picture shows, read with the learnt letters ('?' for a shape
// not among them), trailing blanks dropped.
std::string read_line(const std::vector<uint32_t>& img, const std::map<uint64_t, char>& font) {
    std::string s;
    for (uint64_t c : cells(img)) {
        auto it = font.find(c);
        s += c == 0 ? ' ' : it == font.end() ? '?' : it->second;
    }
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Rows above the text line are the same picture.
bool same_above_text(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    return std::equal(a.begin(), a.begin() + (size_t)(kTextY - 4) * kW, b.begin());
}

#ifdef DEMO_BOOT_NATIVE
TEST(DemoTranslation, TheTablesBesideGameTomlReplaceTheLine) {
    const Boot plain = boot(DEMO_BOOT_NATIVE, nullptr, nullptr);
    const Boot translated = boot(DEMO_BOOT_NATIVE, GAME_TOML, nullptr);
    const Boot off = boot(DEMO_BOOT_NATIVE, GAME_TOML, "off");
    ASSERT_EQ(plain.image.size(), (size_t)kW * kH);
    ASSERT_EQ(translated.image.size(), plain.image.size());
    ASSERT_EQ(off.image.size(), plain.image.size());

    const std::string tables = std::filesystem::path(GAME_TOML).parent_path() / "translations";
    EXPECT_NE(translated.err.find("[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 "
                                  "file(s) in " + tables + " (lang=en apply=on)\n"),
              std::string::npos)
        << translated.err;
    EXPECT_NE(off.err.find("(lang=off apply=off)\n"), std::string::npos) << off.err;

    const std::map<uint64_t, char> font = learn(plain.image, kOriginal);
    EXPECT_EQ(read_line(plain.image, font), kOriginal);
    EXPECT_EQ(read_line(translated.image, font), kTranslated);
    // The shorter line costs the guest fewer cycles, so the demo may finish a
    // frame one vblank sooner: above the line, the translated picture is the
    // plain one of the same vblank or of the next.
    const bool same = same_above_text(plain.image, translated.image) ||
                      same_above_text(boot(DEMO_BOOT_NATIVE, nullptr, nullptr, kFrames + 1).image, translated.image);
    EXPECT_TRUE(same) << "only the line changes";
    EXPECT_EQ(off.image, plain.image) << "PSX_LANG=off shows the game's own picture";
}
#endif

#ifdef DEMO_BOOT_INTERP
// Interpreted, the routine is entered through the dispatcher all the same.
TEST(DemoTranslation, InterpretedTheSame) {
    const Boot plain = boot(DEMO_BOOT_INTERP, nullptr, nullptr);
    const Boot translated = boot(DEMO_BOOT_INTERP, GAME_TOML, nullptr);
    ASSERT_EQ(plain.image.size(), (size_t)kW * kH);
    ASSERT_EQ(translated.image.size(), plain.image.size());
    const std::map<uint64_t, char> font = learn(plain.image, kOriginal);
    EXPECT_EQ(read_line(translated.image, font), kTranslated);
}
#endif

}  // namespace
