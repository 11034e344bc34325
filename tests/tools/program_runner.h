// Running the built program from a test as a user would: in a working
// directory of the test's tree, standard output and error written to files,
// its own directory given by APPIMAGE, audio on the dummy driver and SDL free
// to pick the video driver; plus xdotool runs for typing into its window.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace progtest {

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// How to start the program. Each env entry "NAME=VALUE" sets a variable of
// the program's environment and a bare "NAME" removes one, in order, after
// the common settings.
struct ProgramRun {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::filesystem::path work_dir;
    std::filesystem::path out, err;
    std::string appimage;
    std::vector<std::string> env;
};

// Forks and execs the program; its pid, or -1 when fork failed. The child
// ends with 120 when it cannot enter the working directory and 121 when exec
// fails. The output files (relative ones inside the working directory) are
// emptied before this returns, so a caller polling them never reads what an
// earlier run left there.
inline pid_t start_program(const ProgramRun& run) {
    std::vector<std::string> args = run.argv;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int out = open((run.work_dir / run.out).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open((run.work_dir / run.err).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid != 0) {
        close(out);
        close(err);
        return pid;
    }
    if (chdir(run.work_dir.c_str()) != 0) _exit(120);
    dup2(out, 1);
    dup2(err, 2);
    setenv("APPIMAGE", run.appimage.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_VIDEODRIVER");
    for (const std::string& e : run.env) {
        const size_t eq = e.find('=');
        if (eq == std::string::npos)
            unsetenv(e.c_str());
        else
            setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    execv(argv[0], argv.data());
    _exit(121);
}

// Kills the program if it still runs and reaps it.
inline void stop_program(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Runs xdotool (at path) with args; its exit status (-1 when it cannot run).
inline int run_xdotool(const char* path, const std::vector<std::string>& args) {
    std::vector<const char*> argv = {path};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(path, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace progtest
