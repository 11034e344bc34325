// A client of the demo runner's debug server: the runner started in a child
// process on a free loopback port, and one-line requests to it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tools/loopback_client.h"

using loopback::free_port;

// One request, waiting up to a minute for the reply; the reply text, or ""
// when nothing could connect.
inline std::string request(int port, const std::string& line) { return loopback::request(port, line, 60); }

// The demo runner (at runner_path) in a child process; it reports its
// working directory on its standard output, kept in a temporary file. The
// runner, its working directory and that file go at the end.
struct Runner {
    pid_t pid = -1;
    int port = 0;
    std::string out_path;
    explicit Runner(const char* runner_path) {
        port = free_port();
        char tmpl[] = "/tmp/demo_debug_out_XXXXXX";
        const int fd = mkstemp(tmpl);
        out_path = tmpl;
        std::fflush(stdout);
        pid = fork();
        if (pid == 0) {
            dup2(fd, 1);
            const std::string p = std::to_string(port);
            execl(runner_path, runner_path, p.c_str(), (char*)nullptr);
            _exit(121);
        }
        close(fd);
    }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    ~Runner() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(workdir(), ec);
        std::filesystem::remove(out_path, ec);
    }
    std::string workdir() const {
        std::ifstream in(out_path);
        std::string word, dir;
        in >> word >> dir;
        return word == "workdir" ? dir : "";
    }
};
