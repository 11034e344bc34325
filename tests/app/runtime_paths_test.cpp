// Runtime paths relative to the executable and the one-line sidecar files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/runtime_paths_cpp.h"
#include "app/startup_cpp.h"
#include "app_fixture.h"
#include "hostinput/host_keymap.h"
#include "runtime/disc/iso_reader.h"

namespace {

// Sets or clears APPIMAGE for one test.
struct AppImageEnv {
    std::string saved;
    bool had = false;
    explicit AppImageEnv(const char* value) {
        if (const char* v = std::getenv("APPIMAGE")) {
            had = true;
            saved = v;
        }
        if (value) setenv("APPIMAGE", value, 1);
        else unsetenv("APPIMAGE");
    }
    ~AppImageEnv() {
        if (had) setenv("APPIMAGE", saved.c_str(), 1);
        else unsetenv("APPIMAGE");
    }
};

TEST(RuntimePaths, ExecutableDirectory) {
    TempDir dir;
    const std::string exe = (dir / "bin/prog").string();
    {
        AppImageEnv env(nullptr);
        EXPECT_EQ(exe_dir_from_argv(exe.c_str()), dir / "bin");
        EXPECT_EQ(exe_dir_from_argv(nullptr), fs::path("."));
        EXPECT_EQ(exe_dir_from_argv(""), fs::path("."));
    }
    {
        AppImageEnv env((dir / "img/Game.AppImage").c_str());
        EXPECT_EQ(exe_dir_from_argv(exe.c_str()), dir / "img");
        EXPECT_EQ(sidecar_cfg_path(exe.c_str(), "bios.cfg"), dir / "img/bios.cfg");
    }
    {
        AppImageEnv env("");
        EXPECT_EQ(exe_dir_from_argv(exe.c_str()), dir / "bin");
    }
}

TEST(RuntimePaths, SidecarReading) {
    AppImageEnv env(nullptr);
    TempDir dir;
    const std::string exe = (dir / "prog").string();
    struct Case {
        const char* content;
        const char* want;
    } cases[] = {
        {"/discs/game.bin\r\n", "/discs/game.bin"},
        {"/discs/game.bin\r\r\n", "/discs/game.bin"},
        {"/discs/one.bin\n/discs/two.bin\n", "/discs/one.bin"},
        {"  spaced name  \n", "  spaced name  "},
        {"no newline", "no newline"},
        {"\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        write_file(dir / "disc.cfg", c.content);
        EXPECT_EQ(read_cached_path(exe.c_str(), "disc.cfg"), fs::path(c.want)) << c.content;
    }
    EXPECT_EQ(read_cached_path(exe.c_str(), "missing.cfg"), fs::path());
    fs::create_directory(dir / "dir.cfg");
    EXPECT_EQ(read_cached_path(exe.c_str(), "dir.cfg"), fs::path());
}

TEST(RuntimePaths, SidecarWritingIsWholeAndAtomic) {
    AppImageEnv env(nullptr);
    TempDir dir;
    const std::string exe = (dir / "prog").string();
    ASSERT_TRUE(write_cached_path(exe.c_str(), "bios.cfg", "/roms/bios one.bin"));
    EXPECT_EQ(read_file(dir / "bios.cfg"), "/roms/bios one.bin\n");
    ASSERT_TRUE(write_cached_path(exe.c_str(), "bios.cfg", fs::path()));
    EXPECT_EQ(read_file(dir / "bios.cfg"), "\n");
    EXPECT_EQ(read_cached_path(exe.c_str(), "bios.cfg"), fs::path());
    // Only the sidecar itself is left behind.
    EXPECT_EQ(list_tree(dir.path), std::vector<std::string>{"bios.cfg"});
}

TEST(RuntimePaths, FailedSidecarWriteLeavesWhatWasThere) {
    AppImageEnv env(nullptr);
    TempDir dir;
    const std::string exe = (dir / "prog").string();
    // The name is taken by a directory: the rename fails, nothing is lost and
    // no temporary file stays behind.
    write_file(dir / "disc.cfg/keep", "k");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_cached_path(exe.c_str(), "disc.cfg", "/new.bin"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quorvane: could not write " + (dir / "disc.cfg").string() + ": Is a directory\n");
    EXPECT_EQ(read_file(dir / "disc.cfg/keep"), "k");
    EXPECT_EQ(list_tree(dir.path), (std::vector<std::string>{"disc.cfg", "disc.cfg/keep"}));
    // The executable's directory does not exist.
    const std::string nowhere = (dir / "gone/prog").string();
    EXPECT_FALSE(write_cached_path(nowhere.c_str(), "disc.cfg", "/new.bin"));
}

TEST(RuntimePaths, FindUpwardAndRuntimeFileLookup) {
    AppImageEnv env(nullptr);
    TempDir dir;
    write_file(dir / "proj/game.toml", "x");
    write_file(dir / "proj/build/bin/prog", "x");
    write_file(dir / "proj/tools/prepare.py", "x");
    const std::string exe = (dir / "proj/build/bin/prog").string();
    EXPECT_EQ(find_upward(dir / "proj/build/bin", "game.toml"), dir / "proj");
    EXPECT_EQ(find_upward(dir / "proj/build/bin/prog", "tools/prepare.py"), dir / "proj");
    EXPECT_EQ(find_upward(dir / "proj/build/bin", "no-such-file-anywhere.xyz"), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", exe.c_str()), dir / "proj/game.toml");
    EXPECT_EQ(resolve_existing_runtime_path("no-such-file-anywhere.xyz", exe.c_str()), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path((dir / "missing.toml").c_str(), exe.c_str()), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("", exe.c_str()), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path(nullptr, exe.c_str()), fs::path());
}

// The search for a runtime file stops at the project's root, and a file
// lying in the directory the program was started from is not the program's:
// never taken, not even before the one beside the program. An absolute name
// is taken as it is.
TEST(RuntimePaths, UpwardSearchStopsAtTheProjectRootAndSkipsTheWorkingDirectory) {
    AppImageEnv env(nullptr);
    TempDir dir;
    WorkingDirectory cwd(dir.path);
    write_file(dir / "game.toml", "stray");
    write_file(dir / "proj/CMakeLists.txt", "x");
    write_file(dir / "proj/build/bin/prog", "x");
    const std::string exe = (dir / "proj/build/bin/prog").string();
    EXPECT_EQ(find_upward(dir / "proj/build/bin", "game.toml"), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", exe.c_str()), fs::path());
    write_file(dir / "proj/game.toml", "ours");
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", exe.c_str()), dir / "proj/game.toml");
    write_file(dir / "proj/build/bin/game.toml", "beside");
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", exe.c_str()), dir / "proj/build/bin/game.toml");
    EXPECT_EQ(resolve_existing_runtime_path((dir / "game.toml").c_str(), exe.c_str()), dir / "game.toml");
}

// A game.toml that is a link to nothing is named, as a settings.toml one
// is, whether it lies beside the program, further up the project or is
// named with --game; the search passes it over as before.
TEST(RuntimePaths, GameTomlLinkToNothingIsNamed) {
    AppImageEnv env(nullptr);
    TempDir dir;
    write_file(dir / "proj/CMakeLists.txt", "x");
    write_file(dir / "proj/build/bin/prog", "x");
    const std::string exe = (dir / "proj/build/bin/prog").string();
    const fs::path beside = dir / "proj/build/bin/game.toml";
    fs::create_symlink(dir / "gone/game.toml", beside);
    auto run = [&](const StartupValues& v, fs::path& found) {
        testing::internal::CaptureStderr();
        found = session_config_path(v, exe.c_str());
        return testing::internal::GetCapturedStderr();
    };
    const std::string named =
        "quorvane: " + beside.string() + " is a link to " + (dir / "gone/game.toml").string() + ", which does not exist\n";
    fs::path found;
    EXPECT_EQ(run(StartupValues{}, found), named);
    EXPECT_EQ(found, fs::path());
    write_file(dir / "proj/game.toml", "ours");
    EXPECT_EQ(run(StartupValues{}, found), named);
    EXPECT_EQ(found, dir / "proj/game.toml");

    StartupValues given;
    given.has_game = true, given.game_path = beside.string();
    EXPECT_EQ(run(given, found), named);
    EXPECT_EQ(found, beside);
    fs::remove(beside);
    EXPECT_EQ(run(StartupValues{}, found), "");  // no link: nothing to name
}

// The hotkeys come from config.ini beside the program; one in the
// working directory binds nothing.
TEST(RuntimePaths, HotkeysOnlyFromBesideTheProgram) {
    TempDir dir;
    WorkingDirectory cwd(dir.path);
    write_file(dir / "config.ini", "[KeyMap]\nRewind = F2\n");
    fs::create_directories(dir / "exe");
    char label[32];
    load_host_hotkeys(dir / "exe");
    EXPECT_STREQ(host_keymap_label(HOST_KEYMAP_REWIND, label, sizeof label), "F8") << "the built-in key";
    write_file(dir / "exe/config.ini", "[KeyMap]\nRewind = F3\n");
    load_host_hotkeys(dir / "exe");
    EXPECT_STREQ(host_keymap_label(HOST_KEYMAP_REWIND, label, sizeof label), "F3");
    host_keymap_load(nullptr);
}

TEST(RuntimePaths, DiscPathNormalisation) {
    TempDir dir;
    write_file(dir / "a/game.CUE", "x");
    write_file(dir / "a/game.bin", "x");
    write_file(dir / "b/game.cue", "x");
    write_file(dir / "b/game.BIN", "x");
    write_file(dir / "c/game.cue", "x");
    write_file(dir / "d/game.iso", "x");
    EXPECT_EQ(normalize_disc_path_for_launch(dir / "a/game.CUE"), dir / "a/game.bin");
    EXPECT_EQ(normalize_disc_path_for_launch(dir / "b/game.cue"), dir / "b/game.BIN");
    EXPECT_EQ(normalize_disc_path_for_launch(dir / "c/game.cue"), dir / "c/game.cue");
    EXPECT_EQ(normalize_disc_path_for_launch(dir / "d/game.iso"), dir / "d/game.iso");
    EXPECT_TRUE(normalize_disc_path_for_launch("rel.iso").is_absolute());
}

// A cue sheet with a data file and an audio file stays the disc that is
// launched, even with a .bin of its own name beside it, so the audio track
// is mounted; a one-file sheet still gives its .bin.
TEST(RuntimePaths, MultiFileCueIsLaunchedWhole) {
    TempDir dir;
    const std::string two_sectors(2 * 2352, '\0');
    write_file(dir / "game.cue",
               "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    write_file(dir / "game.bin", two_sectors);
    write_file(dir / "game (Track 2).bin", two_sectors);
    const fs::path launched = normalize_disc_path_for_launch(dir / "game.cue");
    EXPECT_EQ(launched, dir / "game.cue");
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(launched.string()));
    EXPECT_EQ(reader.TrackCount(), 2);
    EXPECT_TRUE(reader.TrackIsAudio(2));

    write_file(dir / "one/game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_file(dir / "one/game.bin", two_sectors);
    EXPECT_EQ(normalize_disc_path_for_launch(dir / "one/game.cue"), dir / "one/game.bin");
}

}  // namespace
