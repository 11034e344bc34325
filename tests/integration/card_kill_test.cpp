// A card write path that survives being killed: the writer is killed with
// SIGKILL at random moments, 200 times over the same card, and after each
// kill the card file must still load as a card with no torn frame. Most
// kills land while frames are being written (after the writer has replaced
// the card file once), some while it starts and loads the card.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "card_stamp.h"
#include "runtime/input/memcard.h"

namespace {

namespace fs = std::filesystem;

ino_t inode_of(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Waits until the card file was replaced (its inode changed), 10 s at most.
bool wait_replaced(const fs::path& card, ino_t before) {
    for (int i = 0; i < 10000; ++i) {
        if (inode_of(card) != before) return true;
        usleep(1000);
    }
    return false;
}

std::vector<uint8_t> file_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/psx_card_kill_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(CardKill, KilledWritersNeverLeaveABrokenCard) {
    const TempDir temp;
    const fs::path& dir = temp.path;
    const fs::path card = dir / "card1.mcd";
    ASSERT_EQ(memcard_format_file(card.c_str()), 0);

    std::mt19937 rng(20240229);
    std::uniform_int_distribution<int> delay_us(0, 30000);
    std::uniform_int_distribution<int> phase(0, 3);
    const std::vector<uint8_t> fresh = file_bytes(card);
    uint32_t newest = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const ino_t before = inode_of(card);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(ready[1], STDOUT_FILENO);
            close(ready[0]);
            close(ready[1]);
            execl(CARD_KILL_WRITER, CARD_KILL_WRITER, dir.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(ready[1]);
        if (phase(rng) != 0) {
            pollfd p = {ready[0], POLLIN, 0};
            char c;
            ASSERT_EQ(poll(&p, 1, 10000), 1) << "the writer never got ready";
            ASSERT_EQ(read(ready[0], &c, 1), 1);
            ASSERT_TRUE(wait_replaced(card, before)) << "the writer never wrote a frame";
        }
        usleep((useconds_t)delay_us(rng));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(ready[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in trial " << trial;

        const std::vector<uint8_t> c = file_bytes(card);
        ASSERT_EQ(c.size(), MEMCARD_BYTES) << "trial " << trial;
        ASSERT_TRUE(std::equal(fresh.begin(), fresh.begin() + 64 * 128, c.begin())) << "header block, trial " << trial;
        for (uint32_t f = card_stamp_first_frame; f < MEMCARD_FRAMES; ++f) {
            const uint8_t* frame = c.data() + f * 128;
            ASSERT_TRUE(card_stamp_whole(f, frame)) << "torn frame " << f << " in trial " << trial;
            if (frame[0] != 0xFF || frame[1] != 0xFF) {
                const uint32_t g = frame[2] | frame[3] << 8 | frame[4] << 16 | (uint32_t)frame[5] << 24;
                if (g > newest) newest = g;
            }
        }
        MemcardSummary s;
        memcard_summary_path(card.c_str(), &s);
        ASSERT_EQ(s.valid, 1) << "trial " << trial;
    }
    EXPECT_GE(newest, 100u) << "the writers got to write frames before they were killed";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "card1.mcd.lock") left.push_back(e.path().filename().string());
    EXPECT_LE(left.size(), 2u) << "the card, its lock file and at most one temporary file";
}

}  // namespace
