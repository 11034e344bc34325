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

// A loopback port nothing listens on at the moment of asking.
inline int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// One request; the reply text, or "" when nothing could connect.
inline std::string request(int port, const std::string& line) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return "";
    }
    timeval tv{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string bytes = line + "\n";
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, (size_t)n);
    close(fd);
    return out;
}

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
