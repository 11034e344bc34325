// How much room a busy host leaves a test that needs real time: the cores
// other jobs kept busy through a run, and the longest time the host stopped
// the test's process outright. A test that judges timing judges it only when
// the host left it the room; otherwise it says so.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "proc_stat.h"

// The CPU seconds every core has spent busy (including time the hypervisor
// gave to other machines), and the part of them spent by this process and
// the helpers named (the program under test, a sound server).
struct HostCpu {
    double busy = 0, ours = 0;
};

inline HostCpu host_cpu(const std::vector<pid_t>& helpers) {
    HostCpu c;
    std::ifstream f("/proc/stat");
    std::string cpu;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    f >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    c.busy = (double)(user + nice + system + irq + softirq + steal) / (double)sysconf(_SC_CLK_TCK);
    c.ours = proc_stat("self").cpu_seconds;
    for (pid_t pid : helpers) c.ours += proc_stat(std::to_string(pid)).cpu_seconds;
    return c;
}

// The cores other jobs kept busy on average between two readings.
inline double other_jobs_cores(const HostCpu& from, const HostCpu& to, double seconds) {
    const double others = (to.busy - from.busy) - (to.ours - from.ours);
    return seconds > 0 ? std::max(0.0, others) / seconds : 0;
}

// The cores the host has.
inline int host_cores() { return std::max(1, (int)sysconf(_SC_NPROCESSORS_ONLN)); }

// The longest time a thread that asks to sleep 1 ms stays asleep past it,
// while it runs: a host that stops this process (a virtual machine whose
// cores the hypervisor takes away, which no load figure shows) stops the
// program under test and its helpers with it.
class StallWatch {
public:
    StallWatch() : thread_([this] { run(); }) {}
    ~StallWatch() { stop(); }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;
    // Stops the watch; the longest stall in milliseconds.
    double stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return longest_ms_;
    }

private:
    void run() {
        while (!done_) {
            const auto asked = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
            std::this_thread::sleep_until(asked);
            const double late =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
            longest_ms_ = std::max(longest_ms_, late);
        }
    }
    std::atomic<bool> done_{false};
    double longest_ms_ = 0;
    std::thread thread_;
};
