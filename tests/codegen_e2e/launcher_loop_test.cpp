// The loop a user runs through the launcher, under a virtual X server: the
// program opens on a disc in a project that has no generated code yet, the
// first-run wizard offers Generate & rebuild, the automation script presses
// it, the recompiler generates the disc's code and the rebuild (a project of
// the test's own, which puts a copy of the program into its build directory)
// finishes, the program restarts into the rebuilt executable, and PLAY there
// boots the disc that was generated, though an earlier PLAY left another
// disc in settings.toml.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tools/program_runner.h"
#include "e2e_project.h"

namespace fs = std::filesystem;

namespace {

using progtest::read_file;

const std::string kPack = PSX_BINARY_DIR "/toolchain/cmake-clang-v1";
const char* kRelaunch = "quorvane: relaunch after generate/rebuild\n";
const char* kRunning = "quorvane runtime: executing from PC=0xBFC00000";

// The launcher's window made 1100 x 1000, so that the whole wizard fits; in
// it, the wizard's Generate & rebuild button (no track-image warning above it: the
// recorded bands.bin has its cue sheet beside it), and PLAY.
const char* kSize = "size:1100x1000";
const char* kClickGenerate = "click:373,816";
const char* kClickPlay = "click:970,938";

struct LauncherLoop : testing::Test {
    fs::path tmp, proj, build;
    pid_t pid = -1;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        if (!fs::exists(kPack + "/bin/cmake")) GTEST_SKIP() << "this build made no toolchain pack (no clang or ld.lld)";
        char tmpl[] = "/tmp/psx_launcher_loop_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tmp = tmpl;
        proj = tmp / "proj";
        build = proj / "build-release";
    }
    void TearDown() override {
        progtest::stop_program(pid);
        std::error_code ec;
        if (!tmp.empty()) fs::remove_all(tmp, ec);
    }
    std::string out() const { return read_file(tmp / "stdout.txt"); }
    std::string err() const { return read_file(tmp / "stderr.txt"); }

    // The project, with a CMake project whose rebuild puts a copy of the
    // program (renamed into place, as a linker does, so the running one is
    // not written over) and its BIOS image into the build directory. The
    // program starts from that directory.
    void make_project() {
        e2e::make_project(proj);
        e2e::write_file(proj / "CMakeLists.txt",
                        "cmake_minimum_required(VERSION 3.16)\nproject(LoopProject NONE)\n"
                        "set(exe ${CMAKE_BINARY_DIR}/Orrinvale_Recompiled)\n"
                        "add_custom_target(psx-runtime ALL\n"
                        "  COMMAND ${CMAKE_COMMAND} -E copy \"" PROGRAM "\" ${exe}.new\n"
                        "  COMMAND ${CMAKE_COMMAND} -E rename ${exe}.new ${exe}\n"
                        "  COMMAND ${CMAKE_COMMAND} -E copy \"" OPENBIOS_DIR "/openbios.bin\" "
                        "${CMAKE_BINARY_DIR}/bios/openbios.bin)\n");
        fs::create_directories(build / "bios");
        fs::copy_file(PROGRAM, build / "Orrinvale_Recompiled");
        fs::copy_file(OPENBIOS_DIR "/openbios.bin", build / "bios/openbios.bin");
    }
    // Waits up to 300 s for text in what the program wrote so far (standard
    // output unless told otherwise); false when the program ended without
    // writing it or the time ran out.
    bool wait_for(const std::string& text, size_t from = 0,
                  std::string (LauncherLoop::*written)() const = &LauncherLoop::out) {
        for (int i = 0; i < 3000; ++i) {
            if ((this->*written)().find(text, from) != std::string::npos) return true;
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return (this->*written)().find(text, from) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

TEST_F(LauncherLoop, GenerateAndRebuildRestartsOnTheGeneratedDisc) {
    make_project();
    // The last PLAY of this program was on another disc (serial SLES-12345).
    e2e::write_file(build / "settings.toml", "[audio]\nfrequency = 48000\n\n[disc]\npath = \"" PLAYED_CUE "\"\n");
    // The same script runs in both launchers. In the first, Generate &
    // rebuild starts the job, whose progress dialog takes every later click
    // until the restart; in the restarted one the wizard is gone, the first
    // click falls on the dashboard and a PLAY click starts the game.
    std::string script = std::string(kSize) + ";wait:60;" + kClickGenerate;
    for (int i = 0; i < 30; ++i) script += std::string(";wait:300;") + kClickPlay;
    fs::create_directories(tmp / "work");
    progtest::ProgramRun run{{(build / "Orrinvale_Recompiled").string(), "--launcher", "--game",
                              (proj / "game.toml").string(), "--disc", BANDS_CUE},
                             tmp / "work",
                             tmp / "stdout.txt",
                             tmp / "stderr.txt",
                             "",
                             {"PSX_HEADLESS", "PSX_NO_LAUNCHER", "ORRINVALEVESKAR_BUILD_DIR",
                              "ORRINVALEVESKAR_FORCE_SETUP", "BRINMOOR_PYTHON", "PYTHON",
                              "ORRINVALEVESKAR_PROJECT_ROOT=" + proj.string(), "BRINMOOR_TOOLCHAIN_DIR=" + kPack,
                              "BRINMOOR_TOOLCHAIN_SKIP_UPDATE=1", "HOME=" + (tmp / "home").string(),
                              "PYTHONDONTWRITEBYTECODE=1", "LNG_SCRIPT=" + script}};
    pid = progtest::start_program(run);

    ASSERT_TRUE(wait_for(kRelaunch)) << out() << err();
    const size_t relaunched = out().find(kRelaunch);
    // The handover prints its line before the job's helper names the program
    // it starts again, so that line may still be on its way.
    EXPECT_TRUE(wait_for("quorvane-codegen: relaunching " + (build / "Orrinvale_Recompiled").string(), 0,
                         &LauncherLoop::err))
        << err();
    // Generate was given the disc's cue sheet (the launcher held its data
    // track) and named it in the project's game.toml.
    EXPECT_NE(read_file(proj / "game.toml").find("disc = \"" BANDS_CUE "\""), std::string::npos)
        << read_file(proj / "game.toml");
    EXPECT_TRUE(fs::is_regular_file(proj / "generated/QRVX_517.29_dispatch.c"));

    // The restarted program: its launcher holds the generated disc, and PLAY
    // boots it (its code is not the copied program's demo code).
    ASSERT_TRUE(wait_for(kRunning, relaunched)) << out() << err();
    EXPECT_EQ(out().find(kRunning), out().find(kRunning, relaunched)) << "the game started only after the restart";
    EXPECT_NE(out().find("the disc's code differs from the translated game code", relaunched), std::string::npos)
        << out();
    EXPECT_NE(out().find("quorvane: disc region NTSC-U (serial SLUS-90001)\n", relaunched), std::string::npos)
        << "the restarted program opens the generated disc, not the one settings.toml named before\n"
        << out();
    EXPECT_NE(read_file(build / "disc.cfg").find("bands.bin"), std::string::npos) << read_file(build / "disc.cfg");
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
