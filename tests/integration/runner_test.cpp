// The runner itself: what it does with files that are not runnable programs
// and with a program that never finishes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guest_runner.h"

namespace {

std::string temp_dir() {
    char tmpl[] = "/tmp/psx_runner_test_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

std::vector<char> read_all(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void write_all(const std::string& p, const std::vector<char>& d) {
    std::ofstream f(p, std::ios::binary);
    f.write(d.data(), (std::streamsize)d.size());
}

TEST(GuestRunner, RefusesFilesThatAreNotPrograms) {
    const std::string dir = temp_dir();
    std::vector<char> exe = read_all(GUEST_HELLO_EXE);
    ASSERT_GT(exe.size(), 2048u);

    std::vector<char> truncated(exe.begin(), exe.begin() + 1000);
    write_all(dir + "/truncated.exe", truncated);
    std::vector<char> text(4096, 'x');
    write_all(dir + "/notes.exe", text);

    for (const std::string p : {dir + "/missing.exe", dir + "/truncated.exe", dir + "/notes.exe"}) {
        GuestRunResult r;
        EXPECT_FALSE(guest_run(p, 10, r)) << p;
        EXPECT_FALSE(r.loaded) << p;
        EXPECT_NE(r.error.find(p), std::string::npos) << r.error;
    }
}

TEST(GuestRunner, StopsAProgramThatOverrunsItsFrameBudget) {
    GuestRunResult r;
    EXPECT_FALSE(guest_run(std::string(GUEST_TEST_DIR) + "/gt_spin.exe", 3, r));
    EXPECT_TRUE(r.loaded);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.frames, 3);
    EXPECT_EQ(r.text, "spinning\n");
    EXPECT_NE(r.error.find("3 frames"), std::string::npos) << r.error;
}

// A fatal stop ends the runner with status 1; the text the program printed
// before it comes out, and the report the stop's message names is written
// (in the working directory).
TEST(GuestRunner, AFatalStopKeepsTheTextAndWritesTheReport) {
    const std::string dir = temp_dir();
    const std::string exe = std::string(GUEST_TEST_DIR) + "/gt_fatal.exe";
    const std::string cmd = "cd '" + dir + "' && '" GUEST_RUNNER "' '" + exe + "' >out.txt 2>err.txt";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<char> out = read_all(dir + "/out.txt"), err = read_all(dir + "/err.txt");
    EXPECT_EQ(std::string(out.begin(), out.end()), "before the stop\n");
    const std::string e(err.begin(), err.end());
    EXPECT_NE(e.find("psx: fatal: GPU GP0 unknown command 0xF1 (word 0xF1000000) (details in "
                     "psx_last_run_report.json)"),
              std::string::npos)
        << e;
    EXPECT_FALSE(read_all(dir + "/psx_last_run_report.json").empty());
    std::filesystem::remove_all(dir);
}

TEST(GuestRunner, ReportsTextAndStatusOfAFinishedProgram) {
    GuestRunResult r;
    ASSERT_TRUE(guest_run(std::string(GUEST_TEST_DIR) + "/gt_cpu.exe", 600, r)) << r.error;
    EXPECT_NE(r.text.find("ok addu"), std::string::npos);
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_GT(r.cycles, 0u);
}

// The SPU program's mixed output. Its first voice plays alone: every sample
// 8192 at pitch 0x1000 (fraction 0, the history filling in: raw -1, 1217,
// 6958, then 8160), a linear attack of 0x3800 a frame (levels 0, 0x3800,
// 0x7000, 0x7FFF), one decay step to 0x3FFF, held; o = raw x level >> 15,
// then x 0x7FFE >> 15 for the voice volume and again for the main volume:
// 0, 530, 6086, 8157, then 4077 until its 84 samples are done.
TEST(GuestRunner, SpuProgramOutputFollowsTheHardwareRules) {
    GuestRunResult r;
    ASSERT_TRUE(guest_run(std::string(GUEST_TEST_DIR) + "/gt_spu.exe", 600, r)) << r.error;
    ASSERT_EQ(r.status, 0) << r.text;
    const size_t frames = r.audio.size() / 2;
    ASSERT_GT(frames, 44100u / 2) << "about a second of guest time was recorded";

    size_t first = 0;
    while (first < frames && r.audio[first * 2] == 0) ++first;
    ASSERT_LT(first + 90, frames);
    std::vector<int> want = {530, 6086, 8157};
    want.resize(83, 4077);
    want.push_back(0);
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(r.audio[(first + i) * 2], want[i]) << "frame " << i;
        ASSERT_EQ(r.audio[(first + i) * 2 + 1], want[i]) << "frame " << i;
    }

    // The program exits 20 frames after its last voice fell silent: what
    // sounds at the end is the reverb, quieter than the voice was.
    int voice_peak = 0, tail_peak = 0;
    const size_t tail = frames - 4000;
    for (size_t i = first + want.size(); i < frames; ++i) {
        const int m = std::abs(r.audio[i * 2]) > std::abs(r.audio[i * 2 + 1]) ? std::abs(r.audio[i * 2])
                                                                             : std::abs(r.audio[i * 2 + 1]);
        int& peak = i < tail ? voice_peak : tail_peak;
        if (m > peak) peak = m;
    }
    EXPECT_GT(voice_peak, 1000);
    EXPECT_GT(tail_peak, 0) << "the reverb rings on";
    EXPECT_LT(tail_peak, voice_peak);
}

}  // namespace
