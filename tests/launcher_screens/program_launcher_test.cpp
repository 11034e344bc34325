// The program under a virtual X server as a user meets it: the launcher
// opens first; PLAY (clicked by the launcher's automation script) starts the
// game in the same process and writes the settings beside the executable;
// closing the launcher ends the program; --no-launcher and the skip setting
// go straight to the game.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/program_runner.h"

namespace fs = std::filesystem;

namespace {

using progtest::read_file;

const char* kRunning = "quorvane runtime: executing from PC=";
// PLAY in the launcher's 1100 x 880 window.
const char* kClickPlay = "wait:10;click:970,818;wait:2";

struct Program : testing::Test {
    fs::path root;
    pid_t pid = -1;
    int status = -1;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        char tmpl[] = "/tmp/psx_program_launcher_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root / "app/bios");
        fs::create_directories(root / "work");
        fs::copy_file(OPENBIOS_ROM, root / "app/bios/openbios.bin");
        // The program as installed from an AppImage, outside any project tree:
        // the launcher offers no Generate & rebuild and goes to its dashboard.
        std::ofstream(root / "app/Orrinvale.AppImage").put('\n');
    }
    void TearDown() override {
        progtest::stop_program(pid);
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
    std::string out() const { return read_file(root / "stdout.txt"); }
    // Starts the program with its own directory (APPIMAGE) in the tree.
    void start(std::vector<std::string> args, const char* script) {
        args.insert(args.begin(), PROGRAM);
        progtest::ProgramRun run{args, root / "work", root / "stdout.txt", root / "stderr.txt",
                                 (root / "app/Orrinvale.AppImage").string(),
                                 {"PSX_HEADLESS", "PSX_NO_LAUNCHER"}};
        if (script) run.env.push_back(std::string("LNG_SCRIPT=") + script);
        pid = progtest::start_program(run);
    }
    // Waits up to 90 s for the text on standard output or the program's end.
    bool wait_for(const char* text) {
        for (int i = 0; i < 900; ++i) {
            if (out().find(text) != std::string::npos) return true;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return out().find(text) != std::string::npos;
            }
            usleep(100000);
        }
        return false;
    }
    // Waits up to 30 s for the program to end by itself.
    bool wait_end() {
        for (int i = 0; i < 300 && pid > 0; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) pid = -1;
            else usleep(100000);
        }
        return pid <= 0;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
        pid = -1;
    }
};

TEST_F(Program, PlayStartsTheGameInTheSameProcess) {
    start({"--game", GAME_TOML, "--disc", DEMO_CUE}, kClickPlay);
    ASSERT_TRUE(wait_for(kRunning)) << out();
    stop();
    EXPECT_EQ(out().find("launcher closed"), std::string::npos);
    EXPECT_NE(read_file(root / "stderr.txt").find("[dbg] script:"), std::string::npos) << "the launcher ran";
    // Play wrote the settings and the disc choice beside the executable.
    EXPECT_NE(read_file(root / "app/settings.toml").find("[video]"), std::string::npos);
    EXPECT_NE(read_file(root / "app/disc.cfg").find("demo"), std::string::npos);
    EXPECT_TRUE(fs::exists(root / "app/bios.cfg"));
}

TEST_F(Program, ClosingTheLauncherEndsTheProgram) {
    start({"--game", GAME_TOML, "--disc", DEMO_CUE}, "wait:5;quit");
    EXPECT_TRUE(wait_for("quorvane: launcher closed; exiting.\n")) << out();
    ASSERT_TRUE(wait_end());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(out().find(kRunning), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "app/settings.toml"));
}

TEST_F(Program, NoLauncherAndTheSkipSettingGoStraightToTheGame) {
    for (const bool by_setting : {false, true}) {
        SCOPED_TRACE(by_setting ? "skip_launcher" : "--no-launcher");
        const std::string settings = "[launcher]\nskip_launcher = true\n";
        if (by_setting) {
            std::ofstream(root / "app/settings.toml") << settings;
            start({"--game", GAME_TOML, "--disc", DEMO_CUE}, "quit");
        } else {
            start({"--no-launcher", "--game", GAME_TOML, "--disc", DEMO_CUE}, "quit");
        }
        ASSERT_TRUE(wait_for(kRunning)) << out();
        stop();
        EXPECT_EQ(read_file(root / "stderr.txt").find("[dbg] script:"), std::string::npos);
        EXPECT_FALSE(fs::exists(root / "app/disc.cfg"));
    }
}

}  // namespace
