// The runner itself: what it does with files that are not runnable programs
// and with a program that never finishes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>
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

TEST(GuestRunner, ReportsTextAndStatusOfAFinishedProgram) {
    GuestRunResult r;
    ASSERT_TRUE(guest_run(std::string(GUEST_TEST_DIR) + "/gt_cpu.exe", 600, r)) << r.error;
    EXPECT_NE(r.text.find("ok addu"), std::string::npos);
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_GT(r.cycles, 0u);
}

}  // namespace
