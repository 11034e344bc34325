// The setup host's state, path helpers and child programs. Children run
// from argument vectors through posix_spawn, with an environment built for
// each of them, so that the toolchain's exports never touch this process's
// own environment (SDL reads it from other threads), each in a process group
// of its own that leaving the launcher during a job stops
// (launcher_job_children_cpp.h).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "launcher/codegen_host_cpp.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_job_children_cpp.h"
#include "runtime/core/file_read_cpp.h"

// Holds the setup host's one shared state and gives the host its path, environment and
// child-program helpers. The exports in child_env are laid over the process environment both when
// env_get looks up a name and when a child's environment is built, so they must be in place before
// a program is searched for or started. run_quiet and run_lines share one path: prepare finds the
// program and builds the arrays, launcher_job_spawn starts it, and wait_status turns its end into
// a number.
extern char** environ;

namespace fs = std::filesystem;

namespace qvh {

HostState& host() {
    static HostState s;
    return s;
}

// Builds a fresh state and carries over only the staged choices, so a field added to HostState is
// reset here unless it is moved across too. The setup table is cleared as well, and table_slot
// returns its default until the table is set again.
void host_reset_for_apply() {
    HostState& h = host();
    HostState fresh;
    fresh.staged_bios = std::move(h.staged_bios);
    fresh.bios_explicit = h.bios_explicit;
    fresh.staged_discs = std::move(h.staged_discs);
    fresh.staged_count = h.staged_count;
    h = std::move(fresh);
}

// The index is not checked against a length, so the caller must stay within the table.
const char* table_slot(int index, const char* def) {
    const char* const* t = host().table;
    if (!t || !t[index] || !t[index][0]) return def;
    return t[index];
}

// An absolute b gets no special treatment: "/a" and "/b" give "/a//b".
std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    const char last = a.back();
    if (last == '/' || last == '\\') return a + b;
    return a + "/" + b;
}

std::string parent_dir(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
    // The root is its own parent: a walk up stops there instead of going on
    // in the working directory.
    if (end == 0 && !path.empty()) return path.substr(0, 1);
    while (end > 0 && path[end - 1] != '/' && path[end - 1] != '\\') --end;
    // keep tells apart the two ways nothing can be left: "/a" had a separator before its name and
    // gives "/", while "a" had none and gives ".". For "/a/b/" the end moves from 4 to 3 to 2,
    // which gives "/a".
    const size_t keep = end;
    while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
    if (end == 0) return keep > 0 ? "/" : ".";
    return path.substr(0, end);
}

// A path that ends in a separator gives "".
std::string base_name(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool is_regular(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a link that leads nowhere counts here, while is_regular and
// is_dir follow it and say no.
bool exists_or_link(const std::string& path) {
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

std::string real_path(const std::string& path) {
    char buf[PATH_MAX];
    if (path.empty() || !::realpath(path.c_str(), buf)) return "";
    return buf;
}

// Both paths must exist, as real_path gives "" otherwise. Resolving them first means that links
// and ".." are followed before the comparison.
bool path_inside(const std::string& path, const std::string& dir) {
    const std::string p = real_path(path), d = real_path(dir);
    if (p.empty() || d.empty() || p == d) return false;
    // The added slash keeps "/a/bc" from counting as inside "/a/b". The root already ends in one.
    const std::string prefix = d == "/" ? d : d + "/";
    return p.compare(0, prefix.size(), prefix) == 0;
}

bool mkdir_p(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    // The result is judged by what is on disk, because create_directories also returns false when
    // the directory was already there. The error code only keeps it from throwing.
    return is_dir(path);
}

std::string read_first_line(const std::string& path, size_t max) {
    std::ifstream in;
    if (!psx_ifstream_open_regular(in, path)) return "";
    std::string line;
    std::getline(in, line);
    // The cut comes before the trimming, so blanks that end up last because of it are removed too.
    if (line.size() > max) line.resize(max);
    while (!line.empty() && std::strchr(" \t\r\n", line.back())) line.pop_back();
    return line;
}

bool write_line_atomic(const std::string& path, const std::string& line) {
    const std::string dir = parent_dir(path), name = base_name(path);
    return lm_write_sidecar_in_dir(dir.c_str(), name.c_str(), line.c_str()) == 1;
}

std::string env_get(const char* name) {
    const auto it = host().child_env.find(name);
    // An export wins even when its value is empty, and then hides the value in the process
    // environment.
    if (it != host().child_env.end()) return it->second;
    // A switch of the table reads through it; any other name is the host's
    // (HOME, PATH, XDG_DATA_HOME, CMAKE, PYTHON) or another tool's
    // (TOOLCHAIN_DIR, ZEV_TOOLCHAIN_DIR), not one of the program's switches.
    const PsxEnvSwitch id = psx_env_find(name);
    const char* v = id != PSX_ENV_SWITCH_COUNT ? psx_env_text(id) : std::getenv(name);
    return v ? v : "";
}

// Goes through the name so that an export overrides a switch asked for by id as well.
std::string env_get(PsxEnvSwitch id) { return env_get(psx_env_row(id)->name); }

bool env_set_nonempty(const char* name) { return !env_get(name).empty(); }

bool env_flag(const char* name) {
    const std::string v = env_get(name);
    return !v.empty() && v[0] != '0';
}

bool env_flag(PsxEnvSwitch id) { return env_flag(psx_env_row(id)->name); }

std::vector<std::string> child_environment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> over = host().child_env;
    // extra is laid on last, so it wins over an export of the same name.
    for (const auto& [k, v] : extra) over[k] = v;
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string key = eq ? std::string(*e, eq - *e) : std::string(*e);
        // An overridden variable is left out here and added once below; with two entries of one
        // name, a child might find the old value.
        if (!over.count(key)) out.emplace_back(*e);
    }
    for (const auto& [k, v] : over) out.push_back(k + "=" + v);
    return out;
}

namespace {

// The program is searched for on the PATH the child itself will get, including one passed in
// extra.
std::string child_path_value(const std::map<std::string, std::string>& extra) {
    const auto it = extra.find("PATH");
    return it != extra.end() ? it->second : env_get("PATH");
}

std::string find_program_on(const std::string& name, const std::string& path_value) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return name;
    size_t start = 0;
    // An empty element means the current directory, as is usual for PATH. The test uses <= so that
    // an empty PATH or a trailing colon still yields that element.
    while (start <= path_value.size()) {
        size_t end = path_value.find(':', start);
        if (end == std::string::npos) end = path_value.size();
        const std::string dir = path_value.substr(start, end - start);
        const std::string candidate = join(dir.empty() ? "." : dir, name);
        if (is_regular(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// The argv pointers lead into the caller's strings and the envp pointers into env_text, so neither
// may change or go away before the spawn call returns.
struct SpawnArgs {
    std::vector<std::string> env_text;
    std::vector<char*> argv, envp;
    std::string program;
};

bool prepare(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
             SpawnArgs* s) {
    if (argv.empty()) return false;
    s->program = find_program_on(argv[0], child_path_value(extra));
    if (s->program.empty()) return false;
    s->env_text = child_environment(extra);
    for (const std::string& a : argv) s->argv.push_back(const_cast<char*>(a.c_str()));
    s->argv.push_back(nullptr);
    // Pointers are taken only once env_text is complete, since adding a string later could move
    // the others.
    for (std::string& e : s->env_text) s->envp.push_back(e.data());
    s->envp.push_back(nullptr);
    return true;
}

// A child killed by a signal gives the same 1 as a child that exits with 1; -1 is kept for a
// failed wait.
int wait_status(pid_t pid) {
    int status = 0;
    if (launcher_job_wait(pid, &status) < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 1;  // killed by a signal
}

}  // namespace

std::string find_program(const std::string& name) { return find_program_on(name, env_get("PATH")); }

int run_quiet(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra) {
    SpawnArgs s;
    if (!prepare(argv, extra, &s)) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = launcher_job_spawn(&pid, s.program.c_str(), &actions, s.argv.data(), s.envp.data(), false);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    return wait_status(pid);
}

bool run_lines(const std::vector<std::string>& argv, const std::function<void(const std::string&)>& on_line,
               int* status, std::string* error, const char* label) {
    SpawnArgs s;
    int fds[2];
    // Close-on-exec keeps the pipe ends out of other programs, where a stray write end would hold
    // off the end of file. The copies that dup2 makes in the child do not carry the flag, so its
    // output still arrives.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("pipe() failed: ") + std::strerror(errno);
        return false;
    }
    if (!prepare(argv, {}, &s)) {
        ::close(fds[0]);
        ::close(fds[1]);
        *error = std::string("Failed to spawn ") + label + ": " + std::strerror(ENOENT);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    pid_t pid = -1;
    const int rc = launcher_job_spawn(&pid, s.program.c_str(), &actions, s.argv.data(), s.envp.data(), false);
    // The parent's own write end is closed right after this, on success and failure alike. While
    // it stayed open, the read loop would never reach the end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        *error = std::string("Failed to spawn ") + label + ": " + std::strerror(rc);
        return false;
    }
    // On success the stream owns fds[0] and fclose closes it, so the descriptor is closed by hand
    // only when fdopen fails.
    FILE* in = ::fdopen(fds[0], "r");
    if (!in) {
        ::close(fds[0]);
        // The child is already running and must still be waited for. With the read end closed
        // first, it cannot block forever on a full pipe.
        wait_status(pid);
        *error = "fdopen failed.";
        return false;
    }
    constexpr size_t kLineMax = 16383;
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    // The loop ends when every copy of the write end is closed, including those held by programs
    // the child started. on_line runs inside it, so a slow one holds the child back once the pipe
    // is full.
    while ((n = ::getline(&buf, &cap, in)) >= 0) {
        std::string line(buf, (size_t)n);
        // The rest of an overlong line is dropped, not passed on as a line of its own.
        if (line.size() > kLineMax) line.resize(kLineMax);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        on_line(line);
    }
    std::free(buf);
    std::fclose(in);
    // Waiting comes after reading to the end. In the other order, a child that fills the pipe
    // would block, and this call would wait for it forever.
    const int st = wait_status(pid);
    if (st < 0) {
        *error = std::string("waitpid failed: ") + std::strerror(errno);
        return false;
    }
    *status = st;
    // status is written only on success; after a false return the caller has error to go by.
    return true;
}

void set_text(char* buf, size_t size, const std::string& text) {
    // A caller that wants no text may pass a null buffer or size 0; otherwise the text is cut to
    // fit and terminated.
    if (!buf || !size) return;
    std::snprintf(buf, size, "%s", text.c_str());
}

void report(VeskarLauncherCProgressFn progress, void* user, const char* text, float fraction) {
    if (progress) progress(user, text, fraction);
}

}  // namespace qvh
