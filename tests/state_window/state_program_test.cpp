// The program as a user plays it: F7 opens the save-state menu over the
// demo, 's' saves into the first slot, F7 and 'l' load it back, and closing
// the window while the menu is open ends the program normally, and so does
// one SIGTERM with the menu or the rewind strip open; a menu hotkey rebound
// in the launcher opens the menu of the game PLAY starts. Keys are typed
// into the window through the X server.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/program_runner.h"
#include "../tools/x_window.h"

namespace fs = std::filesystem;

namespace {

using progtest::read_file;
using progtest::window_of;

// The most common colour of the window (0xRRGGBB), 0 when it cannot be read.
uint32_t dominant_colour(Display* dpy, Window win) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, win, &a)) return 0;
    XImage* img = XGetImage(dpy, win, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!img) return 0;
    std::map<uint32_t, long> count;
    for (int y = 0; y < a.height; y += 2)
        for (int x = 0; x < a.width; x += 2) ++count[(uint32_t)XGetPixel(img, x, y) & 0xFFFFFFu];
    XDestroyImage(img);
    uint32_t best = 0;
    long most = 0;
    for (auto& [c, n] : count)
        if (n > most) most = n, best = c;
    return best;
}

int xdotool(const std::vector<std::string>& args) { return progtest::run_xdotool(XDOTOOL, args); }

// Asks the window to close, as a window manager's close button does.
void close_window(Display* dpy, Window win) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, win, False, NoEventMask, &e);
    XFlush(dpy);
}

struct StateProgram : testing::Test {
    fs::path root;
    pid_t pid = -1;
    Display* dpy = nullptr;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        if (!std::strlen(XDOTOOL)) GTEST_SKIP() << "xdotool is not installed";
        char tmpl[] = "/tmp/psx_state_program_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root / "app/bios");
        fs::create_directories(root / "work");
        fs::create_directories(root / "cards");
        fs::copy_file(OPENBIOS_ROM, root / "app/bios/openbios.bin");
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
    }
    void TearDown() override {
        progtest::stop_program(pid);
        if (dpy) XCloseDisplay(dpy);
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
    // The game's window is under test: no launcher unless the environment
    // gives the launcher a script.
    void start(std::vector<std::string> env = {"PSX_NO_LAUNCHER=1"}) {
        const std::string cards = (root / "cards").string();
        pid = progtest::start_program({{PROGRAM, "--game", GAME_TOML, "--disc", DEMO_CUE, "--memcard-dir", cards,
                                        "--renderer", "software"},
                                       root / "work",
                                       root / "stdout.txt",
                                       root / "stderr.txt",
                                       (root / "app/Orrinvale.AppImage").string(),
                                       std::move(env)});
    }
    std::string out() { return read_file(root / "stdout.txt"); }
    // Waits (10 s at most) until pred holds; fails when the program ended.
    bool wait(const std::function<bool()>& pred) {
        for (int i = 0; i < 200; ++i) {
            if (pred()) return true;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                ADD_FAILURE() << "the program ended (" << status << ")\n" << read_file(root / "stderr.txt");
                return false;
            }
            usleep(50000);
        }
        return false;
    }
    void key(const char* k) { ASSERT_EQ(xdotool({"key", k}), 0); }
    // Starts the program and waits for the demo in its window, which gets
    // the keyboard focus; 0 when it did not come up.
    Window start_playing(std::vector<std::string> env = {"PSX_NO_LAUNCHER=1"}) {
        start(std::move(env));
        Window win = 0;
        if (!wait([&] { return (win = window_of(dpy, pid)) != 0 && out().find("executing from PC") != std::string::npos; }))
            return 0;
        usleep(2000000);  // the demo on screen
        if (xdotool({"windowfocus", "--sync", std::to_string(win)}) != 0) return 0;
        return win;
    }
    // Sends one SIGTERM; true when the program then ends with status 0
    // within 10 s.
    bool one_sigterm_ends_it() {
        kill(pid, SIGTERM);
        int status = -1;
        bool ended = false;
        for (int i = 0; i < 200 && !(ended = waitpid(pid, &status, WNOHANG) == pid); ++i) usleep(50000);
        if (!ended) return false;
        pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return true;
    }
};

// Pixels of the given colour (0xRRGGBB) in the window.
long pixels_of(Display* dpy, Window win, uint32_t colour) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, win, &a)) return 0;
    XImage* img = XGetImage(dpy, win, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!img) return 0;
    long n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) n += ((uint32_t)XGetPixel(img, x, y) & 0xFFFFFFu) == colour;
    XDestroyImage(img);
    return n;
}

TEST_F(StateProgram, SaveAndLoadThroughTheMenu) {
    start();
    Window win = 0;
    ASSERT_TRUE(wait([&] { return (win = window_of(dpy, pid)) != 0 && out().find("executing from PC") != std::string::npos; }))
        << out();
    usleep(2000000);  // the demo on screen
    ASSERT_EQ(xdotool({"windowfocus", "--sync", std::to_string(win)}), 0);
    // The menu's unselected cards are the largest area of its panel.
    const std::function<bool()> menu_shown = [&] { return dominant_colour(dpy, win) == 0x191D27u; };
    key("F7");
    EXPECT_TRUE(wait(menu_shown)) << "the menu covers the window; it shows " << std::hex << dominant_colour(dpy, win);
    key("s");
    const fs::path dir = root / "cards/openbios";
    auto slot_file = [&](const char* ext) {
        if (!fs::is_directory(dir)) return fs::path();
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("state_", 0) == 0 && n.size() > 14 && n.substr(n.size() - std::strlen(ext)) == ext &&
                n.find("_slot00") != std::string::npos)
                return e.path();
        }
        return fs::path();
    };
    ASSERT_TRUE(wait([&] { return !slot_file(".pst").empty() && !slot_file(".thumb").empty(); })) << out();
    EXPECT_TRUE(wait([&] { return !menu_shown(); })) << "the menu closed after the save";
    EXPECT_NE(out().find("savestate: SAVED slot 0"), std::string::npos);

    key("F7");
    ASSERT_TRUE(wait(menu_shown));
    key("l");
    EXPECT_TRUE(wait([&] { return out().find("savestate: LOADED slot 0 -> resuming pc=0x") != std::string::npos; }))
        << out() << read_file(root / "stderr.txt");

    // Closing the window while the menu is open ends the program with 0.
    key("F7");
    ASSERT_TRUE(wait(menu_shown));
    close_window(dpy, win);
    int status = -1;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) != pid; ++i) usleep(50000);
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// One quit signal while the save-state menu holds the game ends the program
// as closing the window does, with status 0.
TEST_F(StateProgram, QuitSignalWithTheMenuOpenEndsTheProgram) {
    const Window win = start_playing();
    ASSERT_NE(win, 0u) << out();
    key("F7");
    ASSERT_TRUE(wait([&] { return dominant_colour(dpy, win) == 0x191D27u; })) << "the menu did not open";
    EXPECT_TRUE(one_sigterm_ends_it()) << "one SIGTERM left the program running with the menu open";
}

// A hotkey rebound in the launcher holds in the game PLAY starts there: the
// save-state menu opens on the new key, no longer on the old one, and names
// the new key (its picture differs from the built-in key's only there).
TEST_F(StateProgram, MenuHotkeyReboundInTheLauncher) {
    // The launcher's script: capture the save-state menu's hotkey (row 15),
    // press F9, then PLAY (in the 1100 x 880 window).
    const char* script = "wait:10;caphk:15;wait:2;key:F9;wait:2;click:970,818;wait:2";
    // Installed outside a project tree: the launcher opens on its dashboard.
    std::ofstream(root / "app/Orrinvale.AppImage").put('\n');
    Window win = start_playing({"PSX_NO_LAUNCHER", std::string("LNG_SCRIPT=") + script,
                                "TESSUI_BUILTIN_FILE_PICKER=1"});
    ASSERT_NE(win, 0u) << out() << read_file(root / "stderr.txt");
    const std::string hotkeys = read_file(root / "app/config.ini");
    ASSERT_NE(hotkeys.find("SaveStateMenu"), std::string::npos) << hotkeys;
    ASSERT_NE(hotkeys.find("F9"), std::string::npos) << hotkeys;
    const std::function<bool()> menu_shown = [&] { return dominant_colour(dpy, win) == 0x191D27u; };
    key("F7");
    usleep(1000000);
    EXPECT_FALSE(menu_shown()) << "the built-in key still opens the menu";
    key("F9");
    ASSERT_TRUE(wait(menu_shown)) << "the rebound key did not open the menu";
    progtest::Capture rebound;
    ASSERT_TRUE(progtest::grab(dpy, win, rebound));
    ASSERT_TRUE(one_sigterm_ends_it());

    // The same game with the built-in hotkeys (the launcher's other choices
    // kept): the menu as F7 opens it.
    std::filesystem::remove(root / "app/config.ini");
    win = start_playing();
    ASSERT_NE(win, 0u) << out();
    key("F7");
    ASSERT_TRUE(wait(menu_shown));
    progtest::Capture builtin;
    ASSERT_TRUE(progtest::grab(dpy, win, builtin));
    ASSERT_EQ(builtin.w, rebound.w);
    ASSERT_EQ(builtin.h, rebound.h);
    // The pictures differ, and only in the key's label ("%s MENU" at the
    // right of the 640 x 480 panel's top band, 46 rows high).
    int left = builtin.w, top = builtin.h, right = -1, bottom = -1;
    for (int y = 0; y < builtin.h; ++y)
        for (int x = 0; x < builtin.w; ++x)
            if (builtin.at(x, y) != rebound.at(x, y))
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
    ASSERT_GE(right, 0) << "the menu shows the same label for both keys";
    EXPECT_GE(left, builtin.w * 432 / 640) << "a difference left of the label";
    EXPECT_LT(bottom, builtin.h * 46 / 480) << "a difference below the top band";
}

// The same with the rewind strip open over the frozen game.
TEST_F(StateProgram, QuitSignalWithTheRewindStripOpenEndsTheProgram) {
    std::ofstream(root / "app/settings.toml") << "[video]\nrewind = true\n";
    const Window win = start_playing();
    ASSERT_NE(win, 0u) << out();
    ASSERT_NE(read_file(root / "stderr.txt").find("quorvane: rewind on"), std::string::npos)
        << read_file(root / "stderr.txt");
    key("F8");
    // The strip's selected snapshot has a gold border.
    ASSERT_TRUE(wait([&] { return pixels_of(dpy, win, 0xFFD24Du) > 100; })) << "the rewind strip did not open";
    EXPECT_TRUE(one_sigterm_ends_it()) << "one SIGTERM left the program running with the strip open";
}

}  // namespace
