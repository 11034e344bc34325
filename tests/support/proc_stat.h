// What Linux's /proc/PID/stat tells of a process: its state, its parent and
// process group, and the CPU time it has run; and the questions tests ask
// of it (has a process ended, which processes of a group still run).
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct ProcStat {
    bool found = false;
    char state = 0;
    int ppid = 0, pgrp = 0;
    double cpu_seconds = 0;  // user and system time
};

// pid is a number or "self".
inline ProcStat proc_stat(const std::string& pid) {
    ProcStat s;
    std::ifstream f("/proc/" + pid + "/stat");
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t name_end = text.rfind(')');  // the name may hold spaces and parentheses
    if (name_end == std::string::npos) return s;
    unsigned long long utime = 0, stime = 0;
    // Fields 3 to 5, then 14 and 15 past the eight between.
    s.found = std::sscanf(text.c_str() + name_end + 1, " %c %d %d %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu",
                          &s.state, &s.ppid, &s.pgrp, &utime, &stime) == 5;
    s.cpu_seconds = (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
    return s;
}

// Whether the process still runs: a zombie waiting for its parent has ended.
inline bool process_running(pid_t pid) {
    const ProcStat s = proc_stat(std::to_string(pid));
    return s.found && s.state != 'Z' && s.state != 'X';
}

// The processes of the group that still run.
inline std::vector<pid_t> live_group_members(pid_t group) {
    std::vector<pid_t> alive;
    DIR* d = opendir("/proc");
    if (!d) return alive;
    while (dirent* e = readdir(d)) {
        const pid_t pid = (pid_t)std::atoi(e->d_name);
        if (pid <= 0) continue;
        const ProcStat s = proc_stat(e->d_name);
        if (s.found && s.pgrp == group && s.state != 'Z' && s.state != 'X') alive.push_back(pid);
    }
    closedir(d);
    return alive;
}
