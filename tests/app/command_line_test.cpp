// Command line: options, values, re-joined paths and stray arguments.
#include <gtest/gtest.h>

#include <vector>

#include "app/command_line_cpp.h"
#include "app_fixture.h"

namespace {

// Runs parse_command_line over short argument lists and compares the StartupValues it fills and
// the text it prints on stderr. The cases go through parse, which puts a program name in front,
// presets the netplay defaults and captures stderr, so an empty err means the parser stayed
// silent. The join tests create real files first, because split words are glued back together only
// when the joined path exists.
struct Parsed {
    StartupValues v;
    std::string err;
};

Parsed parse(std::vector<std::string> args) {
    // This must come before the pointers are taken, since inserting moves the strings.
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which live until parse returns. No null entry is
    // appended, so the end of the list is known from the count alone.
    for (auto& a : args) argv.push_back(a.data());
    Parsed p;
    psx_netplay_config_defaults(&p.v.net);
    testing::internal::CaptureStderr();
    parse_command_line((int)argv.size(), argv.data(), p.v);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

TEST(CommandLine, DefaultsWithoutArguments) {
    Parsed p = parse({});
    EXPECT_EQ(p.v.bios_path, "bios/SCPH1001.BIN");
    EXPECT_FALSE(p.v.bios_from_cli);
    EXPECT_FALSE(p.v.has_disc_cli);
    EXPECT_EQ(p.v.renderer_override, -1);
    EXPECT_FALSE(p.v.headless);
    EXPECT_EQ(p.v.net.enabled, 0);
    EXPECT_TRUE(p.err.empty());
}

TEST(CommandLine, PathSplitAtSpacesIsJoinedWhenTheJoinExists) {
    TempDir dir;
    write_file(dir / "my bios.bin", "x");
    const std::string first = (dir / "my").string();
    Parsed p = parse({"--bios", first, "bios.bin", "--headless"});
    EXPECT_EQ(p.v.bios_path, (dir / "my bios.bin").string());
    EXPECT_TRUE(p.v.bios_from_cli);
    EXPECT_TRUE(p.v.headless);
    EXPECT_TRUE(p.err.empty()) << p.err;
}

TEST(CommandLine, LongestExistingJoinWins) {
    TempDir dir;
    write_file(dir / "a b", "x");
    write_file(dir / "a b c", "x");
    // "a" alone does not exist, while "a b" and "a b c" both do. Stopping at the first hit would
    // yield "a b" and leave "c" as a stray argument.
    Parsed p = parse({"--disc", (dir / "a").string(), "b", "c"});
    EXPECT_EQ(p.v.disc_cli, (dir / "a b c").string());
    EXPECT_TRUE(p.err.empty()) << p.err;
}

TEST(CommandLine, FailedJoinKeepsFirstPartAndReportsTheRest) {
    TempDir dir;
    const std::string first = (dir / "nothing").string();
    Parsed p = parse({"--bios", first, "here"});
    EXPECT_EQ(p.v.bios_path, first);
    EXPECT_EQ(p.err,
              "quorvane: ignoring unexpected positional argument after BIOS selection: here\n");
}

TEST(CommandLine, JoinStopsBeforeTheNextOption) {
    TempDir dir;
    write_file(dir / "game.cue", "x");
    Parsed p = parse({"--disc", (dir / "game.cue").string(), "--no-launcher"});
    EXPECT_EQ(p.v.disc_cli, (dir / "game.cue").string());
    EXPECT_TRUE(p.v.no_launcher);
}

TEST(CommandLine, ValueOptionsConsumeTheirValueWhateverItLooksLike) {
    Parsed p = parse({"--window-title", "--launcher", "--debug-port", "4370", "--renderer", "opengl"});
    // The option name became the title, so it must not act as an option too.
    EXPECT_EQ(p.v.window_title_cli, "--launcher");
    EXPECT_FALSE(p.v.force_launcher);
    EXPECT_EQ(p.v.renderer_override, 1);
    EXPECT_TRUE(p.err.empty()) << p.err;
}

TEST(CommandLine, RendererNames) {
    EXPECT_EQ(parse({"--renderer", "software"}).v.renderer_override, 0);
    EXPECT_EQ(parse({"--renderer", "vulkan"}).v.renderer_override, 2);
    // Names are matched with their case, and an unmatched one leaves -1, the same value as no
    // option.
    EXPECT_EQ(parse({"--renderer", "OpenGL"}).v.renderer_override, -1);
    EXPECT_EQ(parse({"--renderer", "metal"}).v.renderer_override, -1);
}

TEST(CommandLine, UnknownOptionsAndTrailingValueOptionsAreIgnoredSilently) {
    Parsed p = parse({"--frobnicate", "-x", "--Headless", "--bios=foo", "--memcard-dir"});
    EXPECT_FALSE(p.v.headless);
    EXPECT_FALSE(p.v.bios_from_cli);
    EXPECT_FALSE(p.v.has_memcard_dir_cli);
    EXPECT_TRUE(p.err.empty()) << p.err;
}

TEST(CommandLine, BareArgumentChoosesTheBiosOnlyOnce) {
    // A bare argument first and --bios later: the later one wins, silently.
    Parsed a = parse({"first.bin", "--bios", "second.bin"});
    EXPECT_EQ(a.v.bios_path, "second.bin");
    EXPECT_TRUE(a.err.empty()) << a.err;
    // --bios first and a bare argument later: the bare one is reported.
    Parsed b = parse({"--bios", "first.bin", "second.bin"});
    EXPECT_EQ(b.v.bios_path, "first.bin");
    EXPECT_NE(b.err.find("after BIOS selection: second.bin"), std::string::npos);
}

TEST(CommandLine, NetplayOptions) {
    const std::string long_addr(100, 'a');
    // Numbers are read leniently: " 5x" gives 5 despite the blank and the letter, and "zz" gives
    // 0.
    Parsed p = parse({"--net-bind", long_addr, "--net-slot", "1", "--net-delay", " 5x",
                      "--net-session-id", "42", "--net-input-player", "zz"});
    EXPECT_EQ(p.v.net.enabled, 1);
    // Of the 100 characters 63 are kept; the rest is cut without failing the parse.
    EXPECT_EQ(std::string(p.v.net.bind), long_addr.substr(0, 63));
    EXPECT_EQ(p.v.net.slot, 1);
    EXPECT_EQ(p.v.net.delay, 5);
    EXPECT_EQ(p.v.net.session_id, 42u);
    EXPECT_EQ(p.v.net.input_player, 0);
}

}  // namespace
