// The launcher hand-over with a fake window: whether the launcher runs, what
// the window is given, and each of its results (play, closed, no window,
// relaunch) with the files written or left alone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/launcher_handover_cpp.h"
#include "launcher/launcher_testing_cpp.h"
#include "app_fixture.h"
#include "present/host_frontend.h"

namespace {

using QuorvaneV4::UserSettings;

const std::string kGame =
    "[game]\nname = \"G\"\nid = \"SLUS-00001\"\nexe = \"G.EXE\"\nload_address = \"80010000\"\ntext_size = \"80000\"\n"
    "[recompiler]\nseeds = \"s\"\n";

// What the fake window saw and does.
struct FakeWindow {
    // 0 is play, 1 closed, 2 no window and 3 relaunch.
    int result = 0;
    std::string title, initial, out;
    // -1 tells "the window was not called" apart from a real 0 or 1.
    int setup_required = -1;
    int window_width = 0;  // 0: leave the block as it came
    VeskarLauncherCSettings seen{};
    std::string relaunched;
    int relaunches = 0;
    std::string persist_disc, persist_bios;  // choices the wizard records; empty: none
    int worker_joins = 0;
    int joins_at_relaunch = -1;  // worker joins counted when the relaunch came
} g_fake;

int fake_window(const char* title, VeskarLauncherCSettings* s, const VeskarLauncherCConfig* c, const void*,
                const char* initial, char* out, size_t out_size) {
    g_fake.title = title;
    g_fake.initial = initial ? initial : "";
    g_fake.setup_required = c->setup_required;
    // Copied before the width is edited, so seen holds what start-up passed in and not the fake's
    // own change.
    g_fake.seen = *s;
    if (g_fake.window_width) s->window_width = g_fake.window_width;
    // The BIOS text is the switch: with it empty, a disc in persist_disc is not recorded either.
    if (!g_fake.persist_bios.empty() && c->persist_setup)
        c->persist_setup(c->setup_user, g_fake.persist_disc.c_str(), g_fake.persist_bios.c_str());
    std::snprintf(out, out_size, "%s", g_fake.out.c_str());
    return g_fake.result;
}

// Returns where a real restart would replace the process, so the test can look at the state
// afterwards. The join count is noted at this moment because the order is what matters: a join
// after the restart call would leave 0 here.
void fake_relaunch(const char* disc) {
    g_fake.joins_at_relaunch = g_fake.worker_joins;
    g_fake.relaunched = disc;
    ++g_fake.relaunches;
}

struct Env {
    std::string name;
    // A null value removes the variable. The destructor removes it too, whatever it held before.
    explicit Env(const char* n, const char* value) : name(n) { value ? setenv(n, value, 1) : unsetenv(n); }
    ~Env() { unsetenv(name.c_str()); }
};

// Lays out a project in a temporary directory, with the program in app and game.toml above it. A
// test calls start() first, sets what the fake window does, then calls run(), which it may repeat
// on the same state.
struct HandoverRun : testing::Test {
    TempDir dir;
    StartupConfig sc;
    StartupValues v;
    UserSettings file;
    HandoverInputs in;
    std::string exe;
    void SetUp() override {
        g_fake = FakeWindow{};
        write_file(dir / ".git", "");
        write_file(dir / "app/placeholder", "");
        exe = (dir / "app/Orrinvale_Recompiled").string();
        // Cleared so that a value inherited from the surrounding shell cannot affect the run.
        unsetenv("APPIMAGE");
        // Borrows exe's buffer, so exe must not change while in is used.
        in.argv0 = exe.c_str();
        in.settings_path = dir / "app/settings.toml";
        in.config_path = dir / "game.toml";
        in.window = fake_window;
        in.relaunch = fake_relaunch;
        in.join_overlay_worker = [] { ++g_fake.worker_joins; };
        in.init_sdl = false;
        // start() applies its files on top of these process-wide values, so leftovers of an
        // earlier test would show through wherever a file names no value.
        g_video_aspect_num = 4, g_video_aspect_den = 3, g_video_window_width = 0;
    }
    void start(const std::string& settings) {
        write_file(dir / "game.toml", kGame);
        write_file(in.settings_path, settings);
        testing::internal::CaptureStdout();
        // The game's configuration goes first so that the user's settings can override it. The
        // capture around both keeps their messages out of the test report.
        apply_game_config(QuorvaneV4::load_game_config(dir / "game.toml"), sc);
        file = QuorvaneV4::load_user_settings(in.settings_path);
        apply_user_settings(file, v, sc);
        testing::internal::GetCapturedStdout();
        in.file = &file;
    }
    HandoverOutcome run() {
        testing::internal::CaptureStdout();
        // printed holds the output of this run alone, which lets the tests compare it as a whole;
        // the next run replaces it.
        const HandoverOutcome o = run_launcher_handover(in, v, sc);
        printed = testing::internal::GetCapturedStdout();
        return o;
    }
    std::string printed;
};

TEST(LauncherWanted, SwitchesAndSetting) {
    UserSettings skip;
    // A setting counts through two fields: has_skip_launcher says that the file named it,
    // skip_launcher gives the value.
    skip.has_skip_launcher = skip.skip_launcher = true;
    const UserSettings none;
    StartupValues plain, forced, off, headless;
    forced.force_launcher = true;
    off.no_launcher = true;
    headless.headless = true;
    EXPECT_TRUE(launcher_should_run(plain, none));
    // Each switch is tried alone, then against the setting. force_launcher outranks both the
    // stored skip and the environment variable.
    EXPECT_FALSE(launcher_should_run(off, none));
    EXPECT_FALSE(launcher_should_run(headless, none));
    EXPECT_FALSE(launcher_should_run(plain, skip));
    EXPECT_TRUE(launcher_should_run(forced, skip));
    Env e("PSX_NO_LAUNCHER", "0");  // any value, even "0"
    EXPECT_FALSE(launcher_should_run(plain, none));
    EXPECT_TRUE(launcher_should_run(forced, none));
}

TEST_F(HandoverRun, PlayUnchangedWritesTheSameSettingsBack) {
    start("[video]\nwindow_width = 960\nsupersampling = 3\n[audio]\nfrequency = 48000\n"
          "[launcher]\nskip_launcher = false\n");
    g_fake.result = 0;
    EXPECT_EQ(run(), HandoverOutcome::Continue);
    EXPECT_EQ(g_fake.title, "G - Launcher");
    EXPECT_EQ(g_fake.setup_required, 1) << "no disc was chosen";
    EXPECT_EQ(g_fake.seen.window_width, 960);
    EXPECT_EQ(g_fake.seen.scale, 3);
    // Read back through the loader rather than from the process values, so a key that was not
    // written would be noticed here.
    const UserSettings back = QuorvaneV4::load_user_settings(in.settings_path);
    EXPECT_EQ(back.window_width, 960);
    EXPECT_EQ(back.supersampling, 3);
    EXPECT_EQ(back.frequency, 48000);
    EXPECT_FALSE(back.skip_launcher);
    // Without a BIOS choice bios.cfg is kept, written with an empty line.
    ASSERT_TRUE(fs::exists(dir / "app/bios.cfg"));
    EXPECT_EQ(read_file(dir / "app/bios.cfg"), "\n");
}

TEST_F(HandoverRun, PlayWithAChangeReachesTheSettingsFileAndTheDiscSidecar) {
    start("[video]\nwindow_width = 960\n");
    // 40 zeroed sectors, 81920 bytes, are long enough to reach past sector 16. There is no volume
    // descriptor, and the disc is accepted all the same.
    write_file(dir / "disc/game.iso", std::string(40 * 2048, '\0'));
    g_fake.result = 0;
    g_fake.window_width = 1600;
    g_fake.out = (dir / "disc/game.iso").string();
    EXPECT_EQ(run(), HandoverOutcome::Continue);
    EXPECT_EQ(QuorvaneV4::load_user_settings(in.settings_path).window_width, 1600);
    // The new width has to reach the running session as well as the file, since play goes on in
    // the same process.
    EXPECT_EQ(g_video_window_width, 1600);
    EXPECT_EQ(read_file(dir / "app/disc.cfg"), (dir / "disc/game.iso").string() + "\n");
    EXPECT_EQ(sc.disc_path, (dir / "disc/game.iso").string());
}

TEST_F(HandoverRun, ClosedOrNoWindowLeavesTheFilesAlone) {
    const std::string settings = "[video]\nwindow_width = 960\n";
    start(settings);
    g_fake.result = 1;
    // The window edits the width before it is closed; the 960 checked at the end shows that the
    // edit was dropped both on disk and in the process.
    g_fake.window_width = 1600;
    EXPECT_EQ(run(), HandoverOutcome::Exit);
    EXPECT_EQ(printed, "quorvane: launcher closed; exiting.\n");
    EXPECT_EQ(g_fake.worker_joins, 1) << "the overlay worker is joined before start-up ends";
    // The second run uses the same fixture, so the join count carries on from the first: it is
    // still 1 if this run adds none.
    g_fake.result = 2;
    EXPECT_EQ(run(), HandoverOutcome::Continue);
    EXPECT_EQ(g_fake.worker_joins, 1) << "going on to the session, start-up joins it itself";
    EXPECT_EQ(read_file(in.settings_path), settings);
    EXPECT_FALSE(fs::exists(dir / "app/bios.cfg"));
    EXPECT_FALSE(fs::exists(dir / "app/disc.cfg"));
    EXPECT_EQ(g_video_window_width, 960);
    EXPECT_EQ(g_fake.relaunches, 0);
}

TEST_F(HandoverRun, RelaunchTakesTheReturnedDiscElseTheInitialOne) {
    start("");
    sc.id.clear();  // any disc will do
    write_file(dir / "disc/first.iso", std::string(40 * 2048, '\0'));
    // The disc counts as given on the command line through both the flag and the path.
    v.has_disc_cli = true;
    v.disc_cli = (dir / "disc/first.iso").string();
    g_fake.result = 3;
    g_fake.out = "/rebuilt/disc.cue";
    run();
    EXPECT_EQ(g_fake.relaunched, "/rebuilt/disc.cue");
    EXPECT_EQ(g_fake.joins_at_relaunch, 1) << "the overlay worker is joined before the restart";
    EXPECT_EQ(printed, "quorvane: relaunch after generate/rebuild\n");
    // With no disc returned by the window, the restart falls back to the one it was opened with.
    g_fake.out.clear();
    run();
    EXPECT_EQ(g_fake.initial, (dir / "disc/first.iso").string()) << "a command-line disc is the initial one";
    EXPECT_EQ(g_fake.relaunched, g_fake.initial);
    EXPECT_EQ(g_fake.relaunches, 2);
}

// The restart after Generate & rebuild through the setup host's own relaunch
// (in a child process, which the rebuilt program, a script here, replaces):
// the settings.toml that the last PLAY wrote beside the program names the
// disc the wizard generated and the BIOS it recorded, and keeps everything
// else, so that the rebuilt program does not open the old disc.
TEST_F(HandoverRun, RelaunchRecordsTheGeneratedDiscAndBiosInTheSettings) {
    // The uneven spacing and the comments have to survive byte for byte, which shows that the file
    // is edited in place and not written anew.
    const std::string played =
        "# quorvane user settings - written by the launcher. Safe to hand-edit.\n"
        "# Overrides the bundled game.toml; the command line overrides this file.\n\n"
        "[video]\nwindow_width      = 960\n\n[audio]\nfrequency = 48000\n\n"
        "[bios]\npath = \"/old/SCPH1001.BIN\"\n\n[disc]\npath = \"/discs/A.bin\"\n\n"
        "[memcard]\ncard1   = \"/cards/one.mcd\"\n";
    start(played);
    write_file(dir / "quorvane/quorvane_cli.py", "#!/bin/sh\nexit 0\n");  // the project the setup host finds
    // Stands in for the rebuilt program: it writes its arguments to ran.txt, so the restart and
    // its command line can be checked from outside.
    write_file(exe, "#!/bin/sh\necho \"$@\" > \"" + (dir / "ran.txt").string() + "\"\n");
    fs::permissions(exe, fs::perms::owner_all);
    write_file(dir / "discs/B.cue", "FILE \"B.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_file(dir / "discs/B.bin", std::string(2352, '\0'));
    write_file(dir / "bios/retail.bin", "bios");
    g_fake.result = 3;
    g_fake.out = g_fake.persist_disc = (dir / "discs/B.cue").string();
    g_fake.persist_bios = (dir / "bios/retail.bin").string();
    // Without a callback the hand-over uses the real restart, which replaces the process; hence
    // the fork below.
    in.relaunch = nullptr;

    // Buffered output would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Everything the setup host touches stays in the test's directory.
        freopen((dir / "out.txt").c_str(), "w", stdout);
        freopen((dir / "err.txt").c_str(), "w", stderr);
        fs::current_path(dir.path);
        setenv("HOME", (dir / "home").c_str(), 1);
        setenv("ORRINVALEVESKAR_PROJECT_ROOT", dir.path.c_str(), 1);
        setenv("ORRINVALEVESKAR_BUILD_DIR", (dir / "app").c_str(), 1);
        launcher_set_relaunch_exe_for_test(exe.c_str());
        run_launcher_handover(in, v, sc);
        // Reached only if the restart did not replace the process. _exit keeps the child from
        // running the test program's own exit work, and 99 marks the case for the parent.
        _exit(99);
    }
    int status = -1;
    // A successful restart keeps the process id, so the status 0 collected here is the script's.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << read_file(dir / "err.txt");
    EXPECT_EQ(read_file(dir / "ran.txt"), "--launcher\n");
    std::string expected = played;
    // 17 and 12 are the lengths of the old paths. The BIOS is stored with its links resolved, and
    // the disc as B.bin although the wizard named B.cue.
    expected.replace(expected.find("/old/SCPH1001.BIN"), 17, fs::canonical(dir / "bios/retail.bin").string());
    expected.replace(expected.find("/discs/A.bin"), 12, (dir / "discs/B.bin").string());
    EXPECT_EQ(read_file(in.settings_path), expected) << read_file(dir / "err.txt");
}

// Any regular file whose contents say "retail" passes the test's check.
bool retail_marker(const fs::path& p) { return fs::is_regular_file(p) && read_file(p) == "retail"; }

TEST(RetailBiosDiscovery, NearestLevelFirstInFolderOrder) {
    TempDir dir;
    // The search starts in a/b/app and climbs through a/b to a.
    const fs::path exe_dir = dir / "a/b/app";
    fs::create_directories(exe_dir);
    EXPECT_EQ(discover_retail_bios(exe_dir, retail_marker), fs::path());
    write_file(dir / "a/bios/SCPH1001.BIN", "retail");
    // Closer than a/bios, but the check refuses it; the search has to go on upward instead of
    // stopping at the first file with a fitting name.
    write_file(dir / "a/b/firmware/scph1001.bin", "not it");  // a file the check refuses
    EXPECT_EQ(discover_retail_bios(exe_dir, retail_marker), fs::canonical(dir / "a/bios/SCPH1001.BIN"))
        << "found in a parent of the executable's directory";
    // Nearer levels win, and at one level "bios" comes before the folder itself.
    write_file(dir / "a/b/scph-1001.bin", "retail");
    // The level outranks the folder: a/b itself wins over a/bios, although the latter is a folder
    // named bios.
    EXPECT_EQ(discover_retail_bios(exe_dir, retail_marker), fs::canonical(dir / "a/b/scph-1001.bin"));
    write_file(dir / "a/b/bios/SCPH1001.bin", "retail");
    EXPECT_EQ(discover_retail_bios(exe_dir, retail_marker), fs::canonical(dir / "a/b/bios/SCPH1001.bin"));
}

}  // namespace
