// Runs code that must not block on a FIFO it is handed, with a bounded
// wait: when the code is still blocked after the wait (the fault is back),
// the FIFO is opened for writing and closed, which releases a reader
// blocked in open() or read(), so the test fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

// True when body returned within the wait.
inline bool finishes_despite_fifo(const std::filesystem::path& fifo, const std::function<void()>& body,
                                  std::chrono::seconds wait = std::chrono::seconds(30)) {
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    bool in_time = done.wait_for(wait) == std::future_status::ready;
    while (!in_time && done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails until a reader waits
        if (fd >= 0) ::close(fd);
    }
    runner.join();
    return in_time;
}
