// The record of the background jobs' child process groups (see the header).
// posix_spawn runs under the record's lock, so a stop can never fall between
// a child's start and its recording.
#include "launcher/launcher_job_children_cpp.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "diag/debug_server.h"

namespace {

struct JobChildren {
    std::mutex lock;
    std::vector<pid_t> groups;  // each child leads its own group: pgid == pid
    bool stopped = false;
};

// Never destroyed: the exit handler below may run after static destructors.
JobChildren& children() {
    static JobChildren* c = new JobChildren;
    return *c;
}

void stop_at_exit() { launcher_job_children_stop(SIGTERM); }

}  // namespace

int launcher_job_spawn(pid_t* pid, const char* program, const posix_spawn_file_actions_t* actions,
                       char* const argv[], char* const envp[], bool search_path) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(stop_at_exit); });
    JobChildren& c = children();
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.stopped) return ECANCELED;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t child = -1;
    const int rc = search_path ? posix_spawnp(&child, program, actions, &attr, argv, envp)
                               : posix_spawn(&child, program, actions, &attr, argv, envp);
    posix_spawnattr_destroy(&attr);
    if (rc == 0) c.groups.push_back(child);
    if (pid) *pid = child;
    return rc;
}

namespace {

void forget(pid_t pid) {
    JobChildren& c = children();
    std::lock_guard<std::mutex> hold(c.lock);
    c.groups.erase(std::remove(c.groups.begin(), c.groups.end(), pid), c.groups.end());
}

constexpr auto kPollInterval = std::chrono::milliseconds(10);
// How long a child stopped by a quit signal has to end after SIGTERM
// before its group is killed.
constexpr auto kQuitGrace = std::chrono::milliseconds(1000);

enum class WaitEnd { Reaped, Failed, Deadline, Quit };

// Polls the child until it is reaped, waitpid fails, the deadline passes or
// a quit signal arrives (the program is ending: its children end with it).
WaitEnd poll_child(pid_t pid, int* status, std::chrono::steady_clock::time_point deadline, pid_t* rc) {
    for (;;) {
        *rc = ::waitpid(pid, status, WNOHANG);
        if (*rc == pid || (*rc < 0 && errno == ECHILD)) {
            forget(pid);
            return WaitEnd::Reaped;
        }
        if (*rc < 0 && errno != EINTR) return WaitEnd::Failed;
        if (psx_crash_trace_quit_requested()) return WaitEnd::Quit;
        if (std::chrono::steady_clock::now() >= deadline) return WaitEnd::Deadline;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Blocks until the child is reaped (again after EINTR).
pid_t reap(pid_t pid, int* status) {
    pid_t rc;
    while ((rc = ::waitpid(pid, status, 0)) < 0 && errno == EINTR) {
    }
    if (rc == pid || errno == ECHILD) forget(pid);
    return rc;
}

// The child's group is asked to end, then killed when it does not in time.
pid_t stop_for_quit(pid_t pid, int* status) {
    ::kill(-pid, SIGTERM);
    pid_t rc = -1;
    if (poll_child(pid, status, std::chrono::steady_clock::now() + kQuitGrace, &rc) == WaitEnd::Reaped) return rc;
    ::kill(-pid, SIGKILL);
    return reap(pid, status);
}

}  // namespace

pid_t launcher_job_wait(pid_t pid, int* status) {
    pid_t rc = -1;
    switch (poll_child(pid, status, std::chrono::steady_clock::time_point::max(), &rc)) {
        case WaitEnd::Quit:
            return stop_for_quit(pid, status);
        default:
            return rc;
    }
}

pid_t launcher_job_wait_bounded(pid_t pid, int* status, int seconds, bool* timed_out) {
    *timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pid_t rc = -1;
    switch (poll_child(pid, status, deadline, &rc)) {
        case WaitEnd::Quit:
            return stop_for_quit(pid, status);
        case WaitEnd::Deadline:
            ::kill(-pid, SIGKILL);
            *timed_out = true;
            return reap(pid, status);
        default:
            return rc;
    }
}

void launcher_job_children_stop(int sig) {
    JobChildren& c = children();
    std::lock_guard<std::mutex> hold(c.lock);
    c.stopped = true;
    for (pid_t g : c.groups) ::kill(-g, sig);
}

void launcher_job_children_reset(void) {
    JobChildren& c = children();
    std::lock_guard<std::mutex> hold(c.lock);
    c.stopped = false;
}

int launcher_job_children_count(void) {
    JobChildren& c = children();
    std::lock_guard<std::mutex> hold(c.lock);
    return (int)c.groups.size();
}
