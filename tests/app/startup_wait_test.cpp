// Start-up's waits before the session end on a quit signal: the wait for the
// overlay worker returns once the worker is done, and at once after SIGTERM
// even while the worker would run on. Each case runs in a child process of
// the test, as the quit flag never clears; an alarm ends a wait that never
// comes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/startup_cpp.h"
#include "diag/debug_server.h"

namespace {

// Runs body in a child process with the quit handlers installed, in a
// directory of its own (the last-run report is written there); the child's
// wait status.
int run_in_child(void (*body)()) {
    char tmpl[] = "/tmp/psx_startup_wait_XXXXXX";
    if (!mkdtemp(tmpl)) return -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        if (chdir(tmpl) != 0) _exit(20);
        psx_diag_attach();
        psx_crash_trace_install_handlers();
        body();
        _exit(0);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return status;
}

bool exited_zero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

TEST(StartupWait, ReturnsOnceTheWorkIsDone) {
    const int status = run_in_child([] {
        static std::atomic<bool> done{false};
        std::thread worker([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            done = true;
        });
        const bool seen = startup_wait_unless_quit(done);
        worker.join();
        if (!seen) _exit(1);
    });
    EXPECT_TRUE(exited_zero(status)) << status;
}

TEST(StartupWait, QuitSignalEndsTheWaitForWorkThatNeverEnds) {
    const int status = run_in_child([] {
        static std::atomic<bool> done{false};
        kill(getpid(), SIGTERM);
        if (startup_wait_unless_quit(done)) _exit(1);
    });
    EXPECT_TRUE(exited_zero(status)) << (WIFSIGNALED(status) ? "the wait never came back" : "") << status;
}

}  // namespace
