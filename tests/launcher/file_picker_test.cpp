// Native file pickers against fake zenity and kdialog programs on PATH that
// record their arguments and answer as the test tells them: the argument
// lists, the desktop preference and the order of tries, the extension check
// with its warning, cancel, a quit signal while a dialog is open, and no
// usable program.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../support/proc_stat.h"
#include "diag/debug_server.h"
#include "launcher/launcher_file_picker.h"
#include "launcher_test_support.h"

namespace {

// The fake dialog: logs its name and arguments, prints FAKE_ANSWER_<name>
// (with printf escapes) and exits with FAKE_STATUS_<name>; "kill" makes it
// die by a signal instead.
constexpr char kFakeDialog[] = R"(#!/bin/sh
name=${0##*/}
echo "$name" >> "$FAKE_LOG_DIR/order"
: > "$FAKE_LOG_DIR/$name.args"
for a in "$@"; do printf '%s\n' "$a" >> "$FAKE_LOG_DIR/$name.args"; done
eval "answer=\${FAKE_ANSWER_$name}"
eval "status=\${FAKE_STATUS_$name:-0}"
if [ "$status" = kill ]; then kill -9 $$; fi
printf "$answer"
exit "$status"
)";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::vector<std::string> g_warnings;
void record_warning(const char* title, const char* text) { g_warnings.push_back(std::string(title) + "|" + text); }

struct PickerFixture : testing::Test {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> saved_env;

    PickerFixture() {
        for (const char* name : {"PATH", "XDG_SESSION_DESKTOP", "XDG_CURRENT_DESKTOP", "FAKE_LOG_DIR",
                                 "FAKE_ANSWER_zenity", "FAKE_ANSWER_kdialog", "FAKE_STATUS_zenity",
                                 "FAKE_STATUS_kdialog"}) {
            const char* v = std::getenv(name);
            saved_env.emplace_back(name, v ? std::string(1, '=') + v : "");
            unsetenv(name);
        }
        fs::create_directories(dir / "bin");
        setenv("PATH", (dir / "bin").c_str(), 1);
        setenv("FAKE_LOG_DIR", dir.path.c_str(), 1);
        g_warnings.clear();
        launcher_picker_set_warning_for_test(record_warning);
    }
    ~PickerFixture() override {
        launcher_picker_set_warning_for_test(nullptr);
        for (const auto& [name, value] : saved_env) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str() + 1, 1);
            }
        }
    }
    void install(const char* name) {
        const std::string path = dir / ("bin/" + std::string(name));
        write_bytes(path, kFakeDialog);
        ::chmod(path.c_str(), 0755);
    }
    void answer(const char* name, const char* text, const char* status = "0") {
        setenv((std::string("FAKE_ANSWER_") + name).c_str(), text, 1);
        setenv((std::string("FAKE_STATUS_") + name).c_str(), status, 1);
    }
    std::vector<std::string> args(const char* name) { return lines(read_bytes(dir / (std::string(name) + ".args"))); }
    std::vector<std::string> order() {
        std::vector<std::string> o = lines(read_bytes(dir / "order"));
        fs::remove(dir / "order");
        return o;
    }
};

const char* const kDiscPatterns[] = {"*.cue", "*.bin"};

TEST_F(PickerFixture, ArgumentLists) {
    install("zenity");
    install("kdialog");
    answer("zenity", "/g/game.cue\\n");
    answer("kdialog", "/g/game.cue\\n");
    char out[512];
    EXPECT_EQ(launcher_try_pick_file("Select disc", kDiscPatterns, 2, "Disc images", out, sizeof out), 1);
    EXPECT_STREQ(out, "/g/game.cue");
    EXPECT_EQ(args("zenity"), (std::vector<std::string>{"--file-selection", "--title=Select disc",
                                                        "--file-filter=Disc images | *.cue *.bin"}));
    EXPECT_EQ(order(), std::vector<std::string>{"zenity"});

    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    EXPECT_EQ(launcher_try_pick_file("Select disc", kDiscPatterns, 2, "Disc images", out, sizeof out), 1);
    EXPECT_EQ(args("kdialog"), (std::vector<std::string>{"--getopenfilename", ".", "*.cue *.bin | Disc images",
                                                         "--title", "Select disc"}));
    EXPECT_TRUE(launcher_pick_save_file("Save as", kDiscPatterns, 2, nullptr, out, sizeof out));
    EXPECT_EQ(args("kdialog"),
              (std::vector<std::string>{"--getsavefilename", ".", "*.cue *.bin", "--title", "Save as"}));
    EXPECT_TRUE(launcher_pick_folder(nullptr, out, sizeof out));
    EXPECT_EQ(args("kdialog"), (std::vector<std::string>{"--getexistingdirectory", ".", "--title", "Select folder"}));
    order();

    unsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_TRUE(launcher_pick_save_file(nullptr, nullptr, 0, nullptr, out, sizeof out));
    EXPECT_EQ(args("zenity"), (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                                        "--title=Save file", "--file-filter=*",
                                                        "--file-filter=All files | *"}));
    EXPECT_TRUE(launcher_pick_folder("Mods folder", out, sizeof out));
    EXPECT_EQ(args("zenity"), (std::vector<std::string>{"--file-selection", "--directory", "--title=Mods folder"}));
    EXPECT_TRUE(launcher_pick_rom(out, sizeof out));
    EXPECT_EQ(args("zenity"), (std::vector<std::string>{"--file-selection", "--title=Select game file",
                                                        "--file-filter=*", "--file-filter=All files | *"}));
}

// The desktop decides which program goes first; a cancel (0) is final, a
// program that cannot answer (-1) lets the next one try.
TEST_F(PickerFixture, DesktopPreferenceAndOrder) {
    install("zenity");
    install("kdialog");
    char out[512];
    const struct {
        const char* session;
        const char* current;
        const char* zenity_status;
        const char* kdialog_status;
        int result;
        std::vector<std::string> tried;
    } cases[] = {
        {"", "ubuntu:GNOME", "0", "0", 1, {"zenity"}},
        {nullptr, "KDE", "1", "1", 0, {"kdialog"}},             // cancelled in kdialog: zenity not tried
        {"plasma", "GNOME", "0", "0", 1, {"kdialog"}},           // the session desktop comes first
        {nullptr, "LXQt", "0", "kill", 1, {"kdialog", "zenity"}},
        {nullptr, nullptr, "kill", "0", 1, {"zenity", "kdialog"}},
        {nullptr, nullptr, "kill", "kill", -1, {"zenity", "kdialog"}},
        {nullptr, nullptr, "3", "0", 0, {"zenity"}},             // a non-zero exit is a cancel
    };
    for (const auto& c : cases) {
        for (const auto& [name, value] : {std::pair{"XDG_SESSION_DESKTOP", c.session},
                                          std::pair{"XDG_CURRENT_DESKTOP", c.current}}) {
            if (value) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        }
        answer("zenity", "/z/a.cue", c.zenity_status);
        answer("kdialog", "/k/a.cue", c.kdialog_status);
        EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, out, sizeof out), c.result)
            << (c.current ? c.current : "-");
        EXPECT_EQ(order(), c.tried) << (c.current ? c.current : "-");
        if (c.result != 1) {
            EXPECT_STREQ(out, "");
        }
    }
}

TEST_F(PickerFixture, AnswersAndTheExtensionCheck) {
    install("zenity");
    char out[512];
    const struct {
        const char* answer;
        std::vector<const char*> patterns;
        int result;
        const char* path;
    } cases[] = {
        {"/g/Game.CUE\\n", {"*.cue"}, 1, "/g/Game.CUE"},
        {"/g/archive.tar.gz", {"*.tar.gz"}, 0, ""},
        {"/g/archive.tar.gz", {"*.gz"}, 1, "/g/archive.tar.gz"},
        {"/g.d/README", {"*.cue", "*.*"}, 1, "/g.d/README"},
        {"/g.d/README", {"*.cue"}, 0, ""},
        {"/g/a.cue", {"cue", ".cue"}, 0, ""},                 // patterns must start with '*'
        {"/g/a.bin", {nullptr, "", "*"}, 1, "/g/a.bin"},
        {"/g/first.cue\\n/g/second.cue\\n", {"*.cue"}, 1, "/g/first.cue"},
        {"/g/crlf.cue\\r\\n", {"*.cue"}, 1, "/g/crlf.cue"},
        {"", {"*.cue"}, 0, ""},                               // printed nothing
    };
    for (const auto& c : cases) {
        answer("zenity", c.answer);
        g_warnings.clear();
        EXPECT_EQ(launcher_try_pick_file("Pick", c.patterns.data(), (i32)c.patterns.size(), nullptr, out, sizeof out),
                  c.result)
            << c.answer;
        EXPECT_STREQ(out, c.path) << c.answer;
        const bool refused = c.result == 0 && c.answer[0];
        ASSERT_EQ(g_warnings.size(), refused ? 1u : 0u) << c.answer;
        if (refused) {
            EXPECT_EQ(g_warnings[0],
                      "Pick|That file type is not allowed for this picker.\nPlease choose a file matching the filter "
                      "(for PlayStation discs, select the .cue sheet).");
        }
    }
    // A path the buffer cannot hold whole is refused with a warning, never
    // cut into the name of another file; one that just fits is taken.
    const std::string fits = "/g/" + std::string(sizeof out - 1 - 7, 'a') + ".cue";
    for (const std::string& path : {fits, fits + "x"}) {
        answer("zenity", (path + "\\n").c_str());
        g_warnings.clear();
        const bool whole = path.size() < sizeof out;
        EXPECT_EQ(launcher_try_pick_file("Pick", nullptr, 0, nullptr, out, sizeof out), whole ? 1 : 0);
        EXPECT_STREQ(out, whole ? path.c_str() : "");
        ASSERT_EQ(g_warnings.size(), whole ? 0u : 1u);
        if (!whole) {
            EXPECT_EQ(g_warnings[0], "Pick|The chosen path is longer than 511 bytes, more than this field can hold.\n"
                                     "Please choose a file with a shorter path.");
        }
    }
    // A one-byte buffer can hold no answer.
    answer("zenity", "/g/a.cue");
    EXPECT_EQ(launcher_try_pick_file("Pick", nullptr, 0, nullptr, out, 1), 0);
    EXPECT_EQ(launcher_try_pick_file("Pick", nullptr, 0, nullptr, nullptr, 16), -1);
    EXPECT_FALSE(launcher_pick_folder("x", out, 0));
}

// A quit signal (Ctrl+C, SIGTERM) while the dialog is open closes it with
// what it started, and the pick counts as cancelled: no other program is
// tried. The stand-in dialog starts a sleep, asks its parent to quit and
// waits. The pick runs in a child process of the test, as the quit flag
// never clears; an alarm ends a pick that never comes back.
TEST_F(PickerFixture, AQuitSignalClosesTheDialogAndCancelsThePick) {
    const std::string zenity = dir / "bin/zenity";
    write_bytes(zenity, "#!/bin/sh\nPATH=/usr/bin:/bin\necho zenity >> \"$FAKE_LOG_DIR/order\"\nsleep 60 &\n"
                        "echo $$ $! > \"$FAKE_LOG_DIR/pids\"\nkill -TERM $PPID\nwait\n");
    ::chmod(zenity.c_str(), 0755);
    install("kdialog");
    answer("kdialog", "/k/a.cue");
    std::fflush(nullptr);
    const pid_t picker = fork();
    ASSERT_GE(picker, 0);
    if (picker == 0) {
        alarm(20);
        psx_crash_trace_install_handlers();
        char out[512] = "stale";
        const int r = launcher_try_pick_file("Select disc", kDiscPatterns, 2, "Disc images", out, sizeof out);
        _exit(r == 0 && !out[0] ? 0 : 10 + r);
    }
    int status = -1;
    ASSERT_EQ(waitpid(picker, &status, 0), picker);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "the pick never came back" : "the pick answered ") << WEXITSTATUS(status) - 10;
    EXPECT_EQ(order(), std::vector<std::string>{"zenity"});
    std::istringstream pids(read_bytes(dir / "pids"));
    pid_t dialog = 0, sleeper = 0;
    ASSERT_TRUE(pids >> dialog >> sleeper) << "the dialog never started";
    for (int i = 0; i < 200 && process_running(sleeper); ++i) usleep(10000);  // reaped by init
    EXPECT_FALSE(process_running(dialog));
    EXPECT_FALSE(process_running(sleeper)) << "the dialog's sleep outlived the pick";
    for (const pid_t left : {dialog, sleeper})
        if (process_running(left)) kill(left, SIGKILL);
}

TEST_F(PickerFixture, NoUsableProgram) {
    char out[512] = "stale";
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    EXPECT_EQ(launcher_try_pick_file("Pick", kDiscPatterns, 2, nullptr, out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(launcher_pick_folder("Pick", out, sizeof out));
    // A directory or a file that may not be run is no program.
    fs::create_directories(dir / "bin/zenity");
    write_bytes(dir / "bin/kdialog", "#!/bin/sh\n");
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    unsetenv("PATH");
    EXPECT_EQ(launcher_try_pick_file("Pick", nullptr, 0, nullptr, out, sizeof out), -1);
    setenv("PATH", (dir / "bin").c_str(), 1);
    fs::remove(dir / "bin/kdialog");
    install("kdialog");
    EXPECT_EQ(launcher_native_file_picker_available(), 1);
}

}  // namespace
