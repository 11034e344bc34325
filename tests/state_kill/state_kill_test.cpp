// A save-state writer is killed with SIGKILL at random moments, 200 times
// over the same two slots: after every kill each slot must hold a complete
// state, the one it held before the interrupted save or the new one, and its
// thumbnail a complete picture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "runtime/core/memory.h"
#include "state/boot_state.h"
#include "state/savestate.h"
#include "state_test_machine.h"

using namespace statetest;
namespace fs = std::filesystem;

namespace {

// The generation a slot's state holds; -1 when it is missing or refused.
long slot_generation(CPUState& cpu, const std::string& path) {
    testing::internal::CaptureStderr();
    const int ok = boot_state_load(path.c_str(), kBios, kEntry, &cpu);
    testing::internal::GetCapturedStderr();
    if (!ok) return -1;
    unsigned g;
    std::memcpy(&g, memory_get_ram_ptr(), sizeof g);
    return g;
}

TEST(StateKill, KilledSavesLeaveEachSlotOldOrNew) {
    const std::string root = temp_dir("state_kill");
    CPUState cpu{};
    machine_reset(cpu, 1);
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", kBios);
    char p0[1024], p1[1024];
    ASSERT_TRUE(savestate_slot_path(0, p0, sizeof p0) && savestate_slot_path(1, p1, sizeof p1));
    const std::string slot[2] = {p0, p1};
    std::mt19937 rng(1234);
    long done[2] = {-1, -1};  // the last generation each slot completed
    unsigned next = 0;
    int killed_mid_save = 0;
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const std::string first = std::to_string(next);
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execl(STATE_KILL_WRITER, STATE_KILL_WRITER, root.c_str(), first.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(out[1]);
        // Let it complete a random number of saves (0..2), then kill it at
        // a random moment of the next one.
        const int saves = (int)(rng() % 3);
        std::string text;
        long last = -1;
        char buf[256];
        while (true) {
            int complete = 0;
            for (size_t at = 0; (at = text.find("saved ", at)) != std::string::npos; at += 6) ++complete;
            if (complete >= saves) break;
            const ssize_t n = read(out[0], buf, sizeof buf);
            ASSERT_GT(n, 0) << "the writer ended";
            text.append(buf, (size_t)n);
        }
        usleep(rng() % 30000);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
        fcntl(out[0], F_SETFL, O_NONBLOCK);
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
        close(out[0]);
        for (size_t at = 0; (at = text.find("saved ", at)) != std::string::npos; at += 6) {
            last = std::stol(text.substr(at + 6));
            done[last % 2] = last;
        }
        const unsigned started = last < 0 ? next : (unsigned)last + 1;  // the save that was cut
        // Each slot: its last completed state, or the state being written.
        for (int s = 0; s < 2; ++s) {
            const long g = slot_generation(cpu, slot[s]);
            const bool new_one = started % 2 == (unsigned)s && g == (long)started;
            EXPECT_TRUE(g == done[s] || new_one) << "slot " << s << " holds " << g << ", last complete " << done[s];
            if (new_one) done[s] = g;  // written whole, just not reported
            else if (started % 2 == (unsigned)s) ++killed_mid_save;
            std::string thumb = slot[s];
            thumb.replace(thumb.size() - 4, 4, ".thumb");
            if (g >= 0) {
                std::vector<u32> px(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
                EXPECT_EQ(savestate_read_thumb(s, px.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H), 1);
                EXPECT_EQ(fs::file_size(thumb), SAVESTATE_THUMB_BYTES);
            }
        }
        next = started + 1;
    }
    // Most kills must have landed inside a save for the trial to mean much.
    EXPECT_GT(killed_mid_save, 100);
    savestate_reset_for_tests();
    fs::remove_all(root);
}

}  // namespace
