// game_options.toml and the persisted option values: the table, the values
// file read at start-up and written from guest RAM at exit.
#include <algorithm>
#include <climits>
#include <cstring>

#include <nlohmann/json.hpp>

#include "config/game_options.h"
#include "config/game_options_store.h"
#include "config_fixture.h"
#include "runtime/core/memory.h"

namespace {

using QuorvaneV4::load_game_options;

struct Options : testing::Test {
    TempDir dir;
    std::string error_of(const std::string& text) {
        write_text(dir / "game_options.toml", text);
        try {
            load_game_options(dir / "game_options.toml");
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(loaded)";
    }
    void TearDown() override {
        game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        std::memset(memory_get_ram_ptr(), 0, 0x100);
    }
};

TEST_F(Options, Table) {
    EXPECT_TRUE(load_game_options({}).empty());
    EXPECT_TRUE(load_game_options(dir / "none.toml").empty());
    write_text(dir / "game_options.toml", "[other]\nx = 1\n");
    EXPECT_TRUE(load_game_options(dir / "game_options.toml").empty());
    write_text(dir / "game_options.toml",
               "[[option]]\nname = \"sound\"\naddr = \"80000010\"\nsize = 1\ninit_store_pc = \"80012345\"\n"
               "[[option]]\nname = \"vib\"\naddr = \"12\"\nsize = 2\nmin = 5\n"
               "[[option]]\nname = \"level\"\naddr = \"14\"\nsize = 1\nmax = 3\n");
    const QuorvaneV4::GameOptions o = load_game_options(dir / "game_options.toml");
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].addr, 0x80000010u);
    EXPECT_EQ(o[0].init_store_pc, 0x80012345u);
    EXPECT_FALSE(o[1].has_range);  // min without max
    EXPECT_EQ(o[1].size, 2u);
    EXPECT_TRUE(o[2].has_range);
    EXPECT_EQ(o[2].min, 0);
    EXPECT_EQ(o[2].max, 3);
}

TEST_F(Options, TableMessages) {
    EXPECT_EQ(error_of("[[option]]\nname = \"s\"\naddr = \"10\"\nsize = 3\n"),
              "game_options [[option]] 's' size must be 1 or 2: 3");
    EXPECT_EQ(error_of("[[option]]\nname = \"s\"\naddr = \"10\"\nsize = 4294967297\n"),
              "game_options [[option]] 's' size must be 1 or 2: 4294967297");
    EXPECT_EQ(error_of("[[option]]\nname = \"s\"\naddr = \"10\"\nsize = 1\nmin = 4\nmax = 3\n"),
              "game_options 's' max (3) < min (4)");
    // Bounds the values store cannot hold are refused, not cut to 32 bits
    // (which would turn 0..2^32 into 0..0).
    for (const char* range : {"min = 0\nmax = 4294967296\n", "min = -2147483649\nmax = 0\n"})
        EXPECT_EQ(error_of(std::string("[[option]]\nname = \"s\"\naddr = \"10\"\nsize = 1\n") + range),
                  "game_options 's' min and max must lie in -2147483648..2147483647")
            << range;
    EXPECT_EQ(error_of("[[option]]\nname = \"s\"\naddr = \"q\"\nsize = 1\n"),
              "config field 'game_options [[option]] 's' addr': expected hex string, got 'q' (stoul)");
    EXPECT_EQ(error_of("[[option]]\nname = \"s\"\naddr = \"10\"\nsize = 1\ninit_store_pc = \"-1\"\n"),
              "config field 'game_options 's' init_store_pc': expected hex string, got '-1' (negative values are not "
              "addresses)");
    EXPECT_NE(error_of("[[option]]\nname = \"s\"\nsize = 1\n").find("addr"), std::string::npos);
    EXPECT_NE(error_of("option = 1\n").find("array"), std::string::npos);
}

void arm(const fs::path& values, std::initializer_list<const char*> names, const int32_t* mins = nullptr,
         const int32_t* maxs = nullptr) {
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    std::vector<const char*> n(names);
    for (size_t i = 0; i < n.size(); ++i) addrs.push_back(0x80000010u + 2 * (uint32_t)i), sizes.push_back(i == 1 ? 2 : 1);
    game_options_configure(values.c_str(), addrs.data(), sizes.data(), n.data(), mins, maxs, (int32_t)n.size());
}

std::string json() {
    char buf[4096];
    game_options_debug_json(buf, sizeof buf);
    return buf;
}

TEST_F(Options, ValuesFileLoading) {
    write_text(dir / "g.options", "# c\nsound=0x10\nvib = 2\nlevel=7\nunknown=1\n\nlevel2\n");
    const int32_t mins[] = {INT32_MIN, INT32_MIN, 0}, maxs[] = {INT32_MAX, INT32_MAX, 5};
    arm(dir / "g.options", {"sound", "vib", "level"}, mins, maxs);
    EXPECT_EQ(psx_game_option_store(0x80000010u, 99), 16u);
    EXPECT_EQ(psx_game_option_store(0x00000010u, 99), 16u);  // a mirror of the same word
    EXPECT_EQ(psx_game_option_store(0x80000012u, 99), 99u);  // "vib " never matched
    EXPECT_EQ(psx_game_option_store(0x80000014u, 99), 99u);  // 7 is out of range
    const std::string j = json();
    EXPECT_NE(j.find("\"count\":3,\"have_file\":1,\"fopen\":1,\"matched\":1,\"rejected\":1,\"version_rejected\":0"),
              std::string::npos)
        << j;

    write_text(dir / "g.options", "format_version=2\nsound=1\n");
    arm(dir / "g.options", {"sound"});
    EXPECT_EQ(psx_game_option_store(0x80000010u, 5), 5u);
    EXPECT_NE(json().find("\"have_file\":0,\"fopen\":1,\"matched\":0,\"rejected\":0,\"version_rejected\":1"),
              std::string::npos);
}

// The path and the names are outside text: quotes, backslashes and control
// characters in them still give a reply that parses, with the texts as they
// are (the path's backslashes as slashes).
TEST_F(Options, DebugReplyParsesWhateverThePathHolds) {
    const fs::path folder = dir / "say \"hi\"\tnow\\x\x01";
    fs::create_directories(folder);
    write_text(folder / "g.options", "so\"und=3\n");
    arm(folder / "g.options", {"so\"und", "v\x7f\x1f"});
    const std::string text = json();
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << text;
    std::string path = (folder / "g.options").string();
    std::replace(path.begin(), path.end(), '\\', '/');
    EXPECT_EQ(j["path"], path);
    ASSERT_EQ(j["fields"].size(), 2u);
    EXPECT_EQ(j["fields"][0]["name"], "so\"und");
    EXPECT_EQ(j["fields"][0]["loaded"], 3);
    EXPECT_EQ(j["fields"][0]["addr"], "0x80000010");
    EXPECT_EQ(j["fields"][1]["name"], "v\x7f\x1f");
    EXPECT_EQ(j["have_file"], 1);

    // A short buffer keeps a prefix and the return says what the whole needs.
    char small[16];
    EXPECT_EQ(game_options_debug_json(small, sizeof small), (int)text.size());
    EXPECT_EQ(std::string(small), text.substr(0, sizeof small - 1));
}

TEST_F(Options, AtMostThirtyTwoFields) {
    std::vector<uint32_t> addrs(40, 0x80000010u);
    std::vector<uint8_t> sizes(40, 1);
    std::vector<const char*> names(40, "x");
    game_options_configure((dir / "v").c_str(), addrs.data(), sizes.data(), names.data(), nullptr, nullptr, 40);
    EXPECT_NE(json().find("\"count\":32,"), std::string::npos);
}

TEST_F(Options, SavedAtExitFromGuestRam) {
    const fs::path values = dir / "g.options";
    arm(values, {"sound", "vib"});
    game_options_save_now();
    EXPECT_FALSE(fs::exists(values));  // all zero, nothing loaded: no file of zeros
    uint8_t* ram = memory_get_ram_ptr();
    ram[0x12] = 0x34, ram[0x13] = 0x12;
    game_options_save_now();
    std::ifstream in(values);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\nsound=0\nvib=4660\n");
    // Loaded at the next start; zeros after a loaded file are written.
    arm(values, {"sound", "vib"});
    EXPECT_EQ(psx_game_option_store(0x80000012u, 0), 4660u);
    ram[0x12] = ram[0x13] = 0;
    game_options_save_now();
    std::ifstream again(values);
    std::stringstream zeros;
    zeros << again.rdbuf();
    EXPECT_NE(zeros.str().find("vib=0\n"), std::string::npos);
    // Nothing but the values file is left in the directory.
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir.path)) (void)e, ++entries;
    EXPECT_EQ(entries, 1u);
}

// Lines are read whole: the end of a long comment sets no option, and a
// line past 4,096 bytes is skipped, named, while the lines after it count.
TEST_F(Options, LongLinesInTheValuesFile) {
    const std::string comment = "#" + std::string(254, '-') + "sound=5\n";
    write_text(dir / "g.options", comment + "vib=" + std::string(4096, '0') + "7\nlevel=2\n");
    testing::internal::CaptureStderr();
    arm(dir / "g.options", {"sound", "vib", "level"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_game_option_store(0x80000010u, 99), 99u);
    EXPECT_EQ(psx_game_option_store(0x80000012u, 99), 99u);
    EXPECT_EQ(psx_game_option_store(0x80000014u, 99), 2u);
    EXPECT_NE(err.find((dir / "g.options").string() + ": line 2 is longer than 4096 bytes and is skipped"),
              std::string::npos)
        << err;
}

}  // namespace

// A values file that cannot be written is named with the system's reason.
TEST_F(Options, AFailedSaveNamesTheFileAndTheReason) {
    write_text(dir / "taken", "a file where the directory should be");
    const fs::path values = dir / "taken/g.options";
    arm(values, {"sound"});
    memory_get_ram_ptr()[0x10] = 7;
    testing::internal::CaptureStderr();
    game_options_save_now();
    const std::string err = testing::internal::GetCapturedStderr();
    memory_get_ram_ptr()[0x10] = 0;
    EXPECT_NE(err.find("quorvane: could not write the game option values " + values.string() +
                       ": cannot write: Not a directory\n"),
              std::string::npos)
        << err;
}
