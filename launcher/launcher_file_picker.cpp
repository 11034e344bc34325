// Native file pickers through zenity or kdialog. The programs are looked up
// on PATH and the desktop preference read again for every dialog; a program
// runs through posix_spawn with an argument list, never through a shell, and
// its first line of standard output is the answer. A quit signal closes an
// open dialog and cancels the pick.
#include "launcher/launcher_file_picker.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diag/debug_server.h"
#include "launcher/launcher_job_children_cpp.h"
#include "launcher/launcher_testing_cpp.h"

extern char** environ;

namespace {

constexpr char kWrongType[] =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

constexpr char kTooLong[] =
    "The chosen path is longer than %zu bytes, more than this field can hold.\nPlease choose a file with a "
    "shorter path.";

void show_warning_box(const char* title, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
}
void (*s_warning)(const char*, const char*) = show_warning_box;

// The first executable regular file named program in a PATH directory.
bool find_program(const char* program, std::string& found) {
    const char* path = std::getenv("PATH");  // the host's search path, not a switch
    if (!path) return false;
    char dirs[4096];
    std::snprintf(dirs, sizeof dirs, "%s", path);
    char* save = nullptr;
    for (char* dir = strtok_r(dirs, ":", &save); dir; dir = strtok_r(nullptr, ":", &save)) {
        char candidate[512];
        if (std::snprintf(candidate, sizeof candidate, "%s/%s", dir, program) >= (int)sizeof candidate) continue;
        struct stat st;
        if (::stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate, X_OK) == 0) {
            found = candidate;
            return true;
        }
    }
    return false;
}

// kdialog suits KDE, Plasma and LXQt desktops.
bool prefers_kdialog() {
    // The desktop session's own variables, not switches.
    const char* desktop = std::getenv("XDG_SESSION_DESKTOP");
    if (!desktop || !*desktop) desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktop || !*desktop) return false;
    return strcasestr(desktop, "KDE") || strcasestr(desktop, "plasma") || strcasestr(desktop, "LXQt");
}

// How long a read of the dialog's answer waits before the quit flag is
// looked at again.
constexpr int kAnswerPollMs = 100;

enum class Answer { Read, TooLong, Quit };

// Reads the dialog's output to its end, keeping the first line in out (empty
// when the pipe fails). The rest is read and dropped: closing the pipe early
// would kill a program that is still writing (SIGPIPE). A quit signal ends
// the read at once. A first line that out cannot hold whole is TooLong: cut,
// it would name another file.
Answer read_answer(int fd, char* out, size_t out_size) {
    size_t len = 0;
    bool line_done = false, too_long = false;
    for (;;) {
        if (psx_crash_trace_quit_requested()) return Answer::Quit;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kAnswerPollMs);
        if (ready < 0 && errno != EINTR) {
            len = 0;
            break;
        }
        if (ready <= 0) continue;
        char chunk[256];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) len = 0;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !line_done; ++i) {
            line_done = chunk[i] == '\n' || chunk[i] == '\r';
            too_long = !line_done && len + 1 >= out_size;
            line_done = line_done || too_long;
            if (!line_done) out[len++] = chunk[i];
        }
    }
    out[len] = '\0';
    return too_long ? Answer::TooLong : Answer::Read;
}

// Runs program with args; the first line of its output goes to out. The
// dialog is a job child (a process group of its own, stopped with the
// launcher), so a quit signal closes it: the pick then counts as cancelled.
int run_dialog(const std::string& program, const std::vector<std::string>& args, const std::string& title, char* out,
               size_t out_size) {
    out[0] = '\0';
    if (psx_crash_trace_quit_requested()) return 0;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = launcher_job_spawn(&pid, program.c_str(), &actions, argv.data(), environ, false);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return -1;
    }
    const Answer answer = read_answer(fds[0], out, out_size);
    ::close(fds[0]);
    int status = 0;
    // On a quit the wait stops the dialog's group (SIGTERM, then SIGKILL).
    const bool reaped = launcher_job_wait(pid, &status) == pid;
    if (answer == Answer::Quit || psx_crash_trace_quit_requested()) {
        out[0] = '\0';
        return 0;
    }
    if (!reaped || WIFSIGNALED(status)) {
        out[0] = '\0';
        return -1;
    }
    const bool answered = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (answered && answer == Answer::TooLong) {
        out[0] = '\0';
        char text[160];
        std::snprintf(text, sizeof text, kTooLong, out_size - 1);
        s_warning(title.c_str(), text);
        return 0;
    }
    if (answered && out[0]) return 1;
    out[0] = '\0';
    return 0;
}

// The patterns joined with single spaces (256 bytes at most), "*" for none.
std::string join_patterns(const char* const* patterns, i32 count) {
    std::string joined;
    for (i32 i = 0; patterns && i < count; ++i) {
        const char* p = patterns[i];
        if (!p || !*p) continue;
        const size_t need = std::strlen(p) + (joined.empty() ? 0 : 1);
        if (joined.size() + need > 255) break;
        if (!joined.empty()) joined += ' ';
        joined += p;
    }
    return joined.empty() ? "*" : joined;
}

// Formats into a fixed-size argument, truncated as the dialogs' buffers are.
template <typename... Args>
std::string bounded(size_t size, const char* format, Args... args) {
    std::vector<char> buf(size);
    std::snprintf(buf.data(), size, format, args...);
    return buf.data();
}

enum class Dialog { Open, Save, Folder };

struct Request {
    Dialog kind;
    const char* title;
    const char* const* patterns;
    i32 count;
    const char* label;
};

std::vector<std::string> kdialog_args(const Request& r, const std::string& title, const std::string& joined) {
    const bool labelled = r.label && *r.label;
    const std::string filter =
        labelled ? bounded(768, "%s | %s", joined.c_str(), r.label) : bounded(768, "%s", joined.c_str());
    const std::string t = bounded(512, "%s", title.c_str());
    switch (r.kind) {
        case Dialog::Open: return {"kdialog", "--getopenfilename", ".", filter, "--title", t};
        case Dialog::Save: return {"kdialog", "--getsavefilename", ".", filter, "--title", t};
        default: return {"kdialog", "--getexistingdirectory", ".", "--title", t};
    }
}

std::vector<std::string> zenity_args(const Request& r, const std::string& title, const std::string& joined) {
    const std::string t = bounded(640, "--title=%s", title.c_str());
    if (r.kind == Dialog::Folder) return {"zenity", "--file-selection", "--directory", t};
    const bool labelled = r.label && *r.label;
    const std::string filter = labelled ? bounded(768, "--file-filter=%s | %s", r.label, joined.c_str())
                                        : bounded(768, "--file-filter=%s", joined.c_str());
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (r.kind == Dialog::Save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    args.push_back(t);
    args.push_back(filter);
    if (!r.patterns || r.count <= 0) args.push_back("--file-filter=All files | *");
    return args;
}

// kdialog first on a desktop that prefers it, then zenity, then kdialog;
// the first answer of 0 or 1 is final.
int pick(const Request& r, char* out, size_t out_size) {
    static const char* const kDefaultTitles[] = {"Select file", "Save file", "Select folder"};
    const std::string title = r.title && *r.title ? r.title : kDefaultTitles[(int)r.kind];
    const std::string joined = join_patterns(r.patterns, r.count);
    std::string kdialog, zenity;
    const bool have_kdialog = find_program("kdialog", kdialog);
    const bool have_zenity = find_program("zenity", zenity);
    const bool kdialog_first = have_kdialog && prefers_kdialog();
    if (kdialog_first) {
        const int res = run_dialog(kdialog, kdialog_args(r, title, joined), title, out, out_size);
        if (res >= 0) return res;
    }
    if (have_zenity) {
        const int res = run_dialog(zenity, zenity_args(r, title, joined), title, out, out_size);
        if (res >= 0) return res;
    }
    if (have_kdialog && !kdialog_first) {
        const int res = run_dialog(kdialog, kdialog_args(r, title, joined), title, out, out_size);
        if (res >= 0) return res;
    }
    out[0] = '\0';
    return -1;
}

bool clear_out(char* out, size_t out_size) {
    if (!out || !out_size) return false;
    out[0] = '\0';
    return true;
}

}  // namespace

void launcher_picker_set_warning_for_test(void (*show)(const char* title, const char* text)) {
    s_warning = show ? show : show_warning_box;
}

extern "C" {

int launcher_native_file_picker_available(void) {
    std::string found;
    return find_program("zenity", found) || find_program("kdialog", found) ? 1 : 0;
}

int launcher_pick_extension_allowed(const char* path, const char* const* patterns, i32 count) {
    const char* name = path ? std::strrchr(path, '/') : nullptr;
    name = name ? name + 1 : (path ? path : "");
    const char* ext = std::strrchr(name, '.');
    for (i32 i = 0; patterns && i < count; ++i) {
        const char* p = patterns[i];
        if (!p) continue;
        if (std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0) return 1;
        if (ext && p[0] == '*' && p[1] == '.' && p[2] && strcasecmp(p + 1, ext) == 0) return 1;
    }
    return 0;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, i32 count, const char* filter_label,
                           char* out, size_t out_size) {
    if (!clear_out(out, out_size)) return -1;
    const int res = pick(Request{Dialog::Open, title, patterns, count, filter_label}, out, out_size);
    if (res != 1 || !patterns || count <= 0) return res;
    if (launcher_pick_extension_allowed(out, patterns, count)) return 1;
    s_warning(title && *title ? title : "Select file", kWrongType);
    out[0] = '\0';
    return 0;
}

bool launcher_pick_file(const char* title, const char* const* patterns, i32 count, const char* filter_label,
                        char* out, size_t out_size) {
    return launcher_try_pick_file(title, patterns, count, filter_label, out, out_size) == 1;
}

bool launcher_pick_folder(const char* title, char* out, size_t out_size) {
    if (!clear_out(out, out_size)) return false;
    return pick(Request{Dialog::Folder, title, nullptr, 0, nullptr}, out, out_size) == 1;
}

bool launcher_pick_save_file(const char* title, const char* const* patterns, i32 count, const char* filter_label,
                             char* out, size_t out_size) {
    if (!clear_out(out, out_size)) return false;
    return pick(Request{Dialog::Save, title, patterns, count, filter_label}, out, out_size) == 1;
}

bool launcher_pick_rom(char* out, size_t out_size) {
    return launcher_pick_file("Select game file", nullptr, 0, nullptr, out, out_size);
}

}  // extern "C"
