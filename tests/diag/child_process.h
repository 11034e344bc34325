// Runs a piece of code in a forked child whose working directory is a fresh
// temporary directory, and collects its exit status and the last-run report.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct ChildResult {
    int status = 0;
    std::string report;  // empty when no report was written
    bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool signalled(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
};

template <class Body>
ChildResult run_in_child(Body body) {
    char tmpl[] = "/tmp/psx_diag_test_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    ChildResult r;
    if (!dir) return r;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir) != 0) _exit(98);
        body();
        _exit(97);  // the body is expected to end the process itself
    }
    waitpid(pid, &r.status, 0);
    std::ifstream in(std::string(dir) + "/psx_last_run_report.json");
    if (in) {
        std::stringstream ss;
        ss << in.rdbuf();
        r.report = ss.str();
    }
    std::filesystem::remove_all(dir);
    return r;
}
