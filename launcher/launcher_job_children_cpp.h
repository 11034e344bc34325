// Child programs of the launcher's background jobs (the recompiler tool and
// the cmake, ninja and compilers it starts, the disc preparation script, the
// toolchain's curl and unzip). Each is started in a process group of its own
// and recorded until it is reaped, so that leaving the launcher during a job
// stops the whole tree at once instead of waiting for it; whatever is still
// recorded when the process exits is sent SIGTERM. C++ only.
#pragma once

#include <spawn.h>
#include <sys/types.h>

// posix_spawn (posix_spawnp with search_path) of argv in a new process group,
// recorded as a job child. The result is posix_spawn's; ECANCELED (nothing
// started) once the jobs were stopped and not reset since.
int launcher_job_spawn(pid_t* pid, const char* program, const posix_spawn_file_actions_t* actions,
                       char* const argv[], char* const envp[], bool search_path);
// Waits for the child and forgets it once reaped: waitpid's result, with its
// status in *status. A quit signal (SIGINT, SIGTERM) ends the wait: the
// child's process group is sent SIGTERM, then SIGKILL after a second, and
// reaped.
pid_t launcher_job_wait(pid_t pid, int* status);
// The same (a quit signal included), for at most seconds: at the limit the
// child's whole process group is killed (SIGKILL) and reaped, and *timed_out
// is set.
pid_t launcher_job_wait_bounded(pid_t pid, int* status, int seconds, bool* timed_out);
// Sends sig to the process group of every recorded child; spawns fail from
// now on until launcher_job_children_reset.
void launcher_job_children_stop(int sig);
// Children may be started again (a new job, a new launcher run).
void launcher_job_children_reset(void);
// Children recorded and not yet reaped.
int launcher_job_children_count(void);
