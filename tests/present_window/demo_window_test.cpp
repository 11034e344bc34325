// The program as a user starts it with a display: it plays the demo disc in
// a window, and the window shows the demo's cube and its line of text. The
// window's pixels are read back from the (virtual) X server.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "../support/host_load.h"
#include "../tools/program_runner.h"
#include "../tools/x_window.h"

namespace fs = std::filesystem;

namespace {

using progtest::Capture;
using progtest::grab;
using progtest::read_file;
using progtest::window_of;

constexpr int kDemoW = 320, kDemoH = 240;  // the demo's display

bool write_png(const Capture& c, const std::string& path) {
    std::vector<uint8_t> rgb((size_t)c.w * c.h * 3);
    for (size_t i = 0; i < c.px.size(); ++i) {
        rgb[i * 3] = (uint8_t)(c.px[i] >> 16);
        rgb[i * 3 + 1] = (uint8_t)(c.px[i] >> 8);
        rgb[i * 3 + 2] = (uint8_t)c.px[i];
    }
    return stbi_write_png(path.c_str(), c.w, c.h, 3, rgb.data(), c.w * 3) != 0;
}

bool bright(uint32_t c) { return (c >> 16 & 0xFF) >= 0xC0 && (c >> 8 & 0xFF) >= 0xC0 && (c & 0xFF) >= 0xC0; }

// The same 15-bit colour as a filled area shows it (its full range, c / 31)
// or as a drawn one does (c * 8): the two differ by up to 7 in a channel.
bool same_shade(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > 7) return false;
    return true;
}

// What the capture shows, in the demo's own 320 x 240 coordinates: the
// picture is the area of the demo's background colour (the most common
// colour that is not the black of the letterbox bars).
struct Reading {
    bool found = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the picture in the window, [x0, x1) x [y0, y1)
    uint32_t background = 0;
    int cube_pixels = 0;  // not background, in the cube's square
    size_t cube_shades = 0;
    int text_white = 0, text_other = 0;  // in the text line's band
};

Reading read_demo(const Capture& c) {
    Reading r;
    std::map<uint32_t, long> count;
    for (uint32_t p : c.px)
        if (p != 0) ++count[p];
    long most = 0;
    for (auto& [colour, n] : count)
        if (n > most) {
            most = n;
            r.background = colour;
        }
    if (most == 0) return r;
    r.x0 = c.w, r.y0 = c.h;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.at(x, y) == r.background) {
                r.x0 = std::min(r.x0, x), r.y0 = std::min(r.y0, y);
                r.x1 = std::max(r.x1, x + 1), r.y1 = std::max(r.y1, y + 1);
            }
    if (r.x1 - r.x0 < kDemoW || r.y1 - r.y0 < kDemoH) return r;
    r.found = true;
    auto win_x = [&](int dx) { return r.x0 + dx * (r.x1 - r.x0) / kDemoW; };
    auto win_y = [&](int dy) { return r.y0 + dy * (r.y1 - r.y0) / kDemoH; };
    std::set<uint32_t> shades;
    for (int y = win_y(70); y < win_y(150); ++y)
        for (int x = win_x(120); x < win_x(200); ++x)
            if (c.at(x, y) != r.background) {
                ++r.cube_pixels;
                shades.insert(c.at(x, y));
            }
    r.cube_shades = shades.size();
    for (int y = win_y(220); y < win_y(236); ++y)
        for (int x = win_x(16); x < win_x(300); ++x) {
            const uint32_t p = c.at(x, y);
            if (bright(p)) ++r.text_white;
            else if (!same_shade(p, r.background)) ++r.text_other;
        }
    return r;
}

// The size of a window's icon as the X server holds it (_NET_WM_ICON: width,
// height, pixels); 0 x 0 when it has none.
void icon_size(Display* dpy, Window win, long* w, long* h) {
    *w = *h = 0;
    Atom type;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(dpy, "_NET_WM_ICON", False);
    if (XGetWindowProperty(dpy, win, icon, 0, 2, False, AnyPropertyType, &type, &format, &items, &after, &data) ==
            Success &&
        data && format == 32 && items == 2) {
        *w = reinterpret_cast<long*>(data)[0];
        *h = reinterpret_cast<long*>(data)[1];
    }
    if (data) XFree(data);
}

// The demo's readout of how far the D-pad has turned the cube (top right,
// in the demo's coordinates), as window pixels.
std::vector<uint32_t> turn_readout(const Capture& c, const Reading& r) {
    std::vector<uint32_t> px;
    for (int y = r.y0 + 6 * (r.y1 - r.y0) / kDemoH; y < r.y0 + 18 * (r.y1 - r.y0) / kDemoH; ++y)
        for (int x = r.x0 + 196 * (r.x1 - r.x0) / kDemoW; x < r.x0 + 300 * (r.x1 - r.x0) / kDemoW; ++x)
            px.push_back(c.at(x, y));
    return px;
}

// Pixels that differ between two readouts (all of them when the sizes differ).
size_t changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

int bright_count(const std::vector<uint32_t>& px) {
    int n = 0;
    for (uint32_t p : px) n += bright(p);
    return n;
}

// Runs xdotool with args; its exit status (-1 when it cannot run).
int xdotool(const std::vector<std::string>& args) { return progtest::run_xdotool(XDOTOOL, args); }

void sleep_ms(int ms) {
    const timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

struct DemoWindow : testing::Test {
    void expect_demo_on_screen();
    fs::path root;
    pid_t pid = -1;
    long icon_w = -1, icon_h = -1;  // the window's icon, read while it runs
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
        char tmpl[] = "/tmp/psx_demo_window_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root / "app/bios");
        fs::create_directories(root / "work");
        fs::copy_file(OPENBIOS_ROM, root / "app/bios/openbios.bin");
        // The icon the build draws, shipped beside the program.
        fs::create_directories(root / "app/assets");
        fs::copy_file(WINDOW_ICON, root / "app/assets/quorvane.png");
    }
    void TearDown() override {
        progtest::stop_program(pid);
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
    // Starts the program as a user would (no --headless), with its own
    // directory (APPIMAGE) and working directory in the temporary tree; the
    // renderer named when one is given, and one more environment variable
    // NAME=VALUE when given.
    void start(const char* renderer = nullptr, const char* env = nullptr) {
        progtest::ProgramRun run{{PROGRAM, "--disc", DEMO_CUE},
                                 root / "work",
                                 root / "stdout.txt",
                                 root / "stderr.txt",
                                 (root / "app/Orrinvale.AppImage").string(),
                                 {"PSX_HEADLESS", "PSX_NO_LAUNCHER=1"}};  // the game's window is under test
        if (env) run.env.push_back(env);
        if (renderer) run.argv.insert(run.argv.end(), {"--renderer", renderer});
        pid = progtest::start_program(run);
    }

    // Boot from reset takes a moment; waits until the demo is on screen.
    void wait_for_demo(Display* dpy, Window& win, Capture& cap, Reading& r) {
        for (int i = 0; i < 600 && !(r.found && r.cube_pixels > 0 && r.text_white > 0); ++i) {
            usleep(100000);
            int status = 0;
            ASSERT_NE(waitpid(pid, &status, WNOHANG), pid)
                << "the program ended (status " << status << ")\n" << read_file(root / "stderr.txt");
            if (!win) win = window_of(dpy, pid);
            if (win && grab(dpy, win, cap)) r = read_demo(cap);
        }
        ASSERT_TRUE(r.found) << "no picture in the window\n" << read_file(root / "stdout.txt");
    }
    void stop() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // The turn readout as the window shows it now.
    std::vector<uint32_t> readout(Display* dpy, Window win, const Reading& r) {
        Capture c;
        if (!grab(dpy, win, c) || c.w < r.x1 || c.h < r.y1) {
            ADD_FAILURE() << "the window changed under the test";
            return {};
        }
        return turn_readout(c, r);
    }
    // Holds key in the focused window for ms, through the X server.
    void hold(const char* key, int ms) {
        ASSERT_EQ(xdotool({"keydown", key}), 0);
        sleep_ms(ms);
        ASSERT_EQ(xdotool({"keyup", key}), 0);
        sleep_ms(200);  // a few frames for the picture to follow
    }
};

TEST_F(DemoWindow, ShowsTheCubeAndTheTextLine) {
    start("software");
    expect_demo_on_screen();
    // The window carries the program's icon.
    EXPECT_EQ(icon_w, 64);
    EXPECT_EQ(icon_h, 64);
}

// The same through the OpenGL renderer: its context comes up on the window
// and the picture is drawn and presented by it.
TEST_F(DemoWindow, ShowsTheDemoThroughOpenGl) {
    start("opengl");
    expect_demo_on_screen();
    if (HasFatalFailure()) return;
    const std::string out = read_file(root / "stdout.txt");
    EXPECT_NE(out.find("quorvane: renderer = opengl (opengl)"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvane: GL GPU pipeline ready (internal scale"), std::string::npos) << out;
}

// The renderer chosen in settings.toml beside the program, without
// --renderer on the command line.
TEST_F(DemoWindow, ShowsTheDemoThroughOpenGlChosenInTheSettingsFile) {
    std::ofstream(root / "app/settings.toml") << "[video]\nrenderer = \"opengl\"\n";
    start();
    expect_demo_on_screen();
    if (HasFatalFailure()) return;
    const std::string out = read_file(root / "stdout.txt");
    EXPECT_NE(out.find("quorvane: renderer = opengl (opengl)"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvane: GL GPU pipeline ready (internal scale"), std::string::npos) << out;
    EXPECT_EQ(icon_w, 64);
}

// No Vulkan presenter is built: asking for it ends on the OpenGL renderer,
// with the message, never with an error.
TEST_F(DemoWindow, AVulkanRequestEndsOnOpenGl) {
    start("vulkan");
    expect_demo_on_screen();
    if (HasFatalFailure()) return;
    const std::string out = read_file(root / "stdout.txt");
    EXPECT_NE(out.find("quorvane: Vulkan renderer is not available in this build"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvane: renderer = opengl (opengl)"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvane: GL GPU pipeline ready (internal scale"), std::string::npos) << out;
}

// An OpenGL context that cannot be made (Mesa told to offer only OpenGL
// 3.0) leaves the session on the software presenter, with the message.
TEST_F(DemoWindow, FallsBackToSoftwareWithoutAnOpenGlContext) {
    start("opengl", "MESA_GL_VERSION_OVERRIDE=3.0");
    expect_demo_on_screen();
    if (HasFatalFailure()) return;
    const std::string out = read_file(root / "stdout.txt"), err = read_file(root / "stderr.txt");
    EXPECT_NE(err.find("quorvane: GL context creation failed ("), std::string::npos) << err;
    EXPECT_EQ(out.find("GL GPU pipeline ready"), std::string::npos) << out;
}

void DemoWindow::expect_demo_on_screen() {
    ASSERT_GT(pid, 0);
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    Capture cap;
    Reading r;
    Window win = 0;
    for (int i = 0; i < 600 && !(r.found && r.cube_pixels > 0 && r.text_white > 0); ++i) {
        usleep(100000);
        int status = 0;
        ASSERT_NE(waitpid(pid, &status, WNOHANG), pid)
            << "the program ended (status " << status << ")\n" << read_file(root / "stderr.txt");
        if (!win) win = window_of(dpy, pid);
        // A window the program closed (the OpenGL one it gave up, say) cannot
        // be read: look for its current one on the next round.
        if (win && grab(dpy, win, cap)) r = read_demo(cap);
        else win = 0;
    }
    if (win) icon_size(dpy, win, &icon_w, &icon_h);
    XCloseDisplay(dpy);
    const std::string out = read_file(root / "stdout.txt");
    ASSERT_TRUE(win) << "no window\n" << out << read_file(root / "stderr.txt");
    if (const char* keep = std::getenv("PSX_DEMO_WINDOW_PNG")) write_png(cap, keep);
    ASSERT_TRUE(r.found) << "no picture in the " << cap.w << "x" << cap.h << " window";
    EXPECT_EQ(out.find("headless"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvane: text image guard armed"), std::string::npos) << out;
    // The picture keeps the console's 4:3 shape.
    EXPECT_NEAR((double)(r.x1 - r.x0) / (r.y1 - r.y0), 4.0 / 3.0, 0.02);
    const int area = (r.x1 - r.x0) * (r.y1 - r.y0) / (kDemoW * kDemoH);  // window pixels per demo pixel
    // The cube: lit faces in many shades in the middle of the picture.
    EXPECT_GT(r.cube_pixels, 4000 * area);
    EXPECT_GT(r.cube_shades, 20u);
    // The text line: white on the background under the cube.
    EXPECT_GT(r.text_white, 300 * area);
    EXPECT_LT(r.text_other, r.text_white / 4);  // scaling may blend a few edge pixels

    // The window closes like any other: SIGTERM ends the program with status 0.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Keys pressed in the window turn the cube through the default keyboard
// bindings (the arrows are the D-pad of pad 1), and a binding changed in
// keybinds.ini beside the executable changes which key does it.
TEST_F(DemoWindow, KeysTurnTheCubeThroughTheKeyboardBindings) {
    if (!std::strlen(XDOTOOL)) GTEST_SKIP() << "xdotool is not installed";
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    struct Close {
        Display* d;
        ~Close() { XCloseDisplay(d); }
    } close_display{dpy};

    start();
    Window win = 0;
    Capture cap;
    Reading r;
    wait_for_demo(dpy, win, cap, r);
    if (HasFatalFailure()) return;
    ASSERT_EQ(xdotool({"windowfocus", "--sync", std::to_string(win)}), 0);
    // The binding files were created beside the executable, not in the
    // working directory.
    EXPECT_TRUE(fs::exists(root / "app/keybinds.ini"));
    EXPECT_TRUE(fs::exists(root / "app/input.ini"));
    EXPECT_FALSE(fs::exists(root / "work/keybinds.ini"));

    const std::vector<uint32_t> at_rest = readout(dpy, win, r);
    EXPECT_GT(bright_count(at_rest), 50) << "the readout is on screen";
    sleep_ms(300);
    EXPECT_EQ(changed(readout(dpy, win, r), at_rest), 0u) << "nothing turns the cube while no key is held";
    hold("Right", 700);
    const std::vector<uint32_t> turned = readout(dpy, win, r);
    EXPECT_GT(changed(turned, at_rest), 0u) << "Right turned the cube";
    hold("d", 500);
    EXPECT_EQ(changed(readout(dpy, win, r), turned), 0u) << "D is not bound to the D-pad";
    stop();

    // Rebound: D is Right now, and the arrow no longer is.
    std::ofstream(root / "app/keybinds.ini") << "[player1]\nright = D\n";
    start();
    win = 0;
    r = Reading{};
    wait_for_demo(dpy, win, cap, r);
    if (HasFatalFailure()) return;
    ASSERT_EQ(xdotool({"windowfocus", "--sync", std::to_string(win)}), 0);
    const std::vector<uint32_t> rebound = readout(dpy, win, r);
    hold("Right", 500);
    EXPECT_EQ(changed(readout(dpy, win, r), rebound), 0u) << "the arrow was rebound away";
    hold("d", 700);
    EXPECT_GT(changed(readout(dpy, win, r), rebound), 0u) << "D turned the cube";
    EXPECT_NE(read_file(root / "stdout.txt").find("[Keybinds] Loaded " + (root / "app/keybinds.ini").string()),
              std::string::npos);
    stop();
}

}  // namespace

namespace {

// What a window at the console's rate takes of the host: about a core for
// the program's threads (the X server's time counts among the other jobs'),
// and no stop longer than three frames.
constexpr double kCoresToReachTheRate = 1.5;
constexpr double kLongestStallMs = 50;

// The game frame rates the program reported on standard error so far.
std::vector<double> reported_fps(const std::string& err) {
    std::vector<double> fps;
    for (size_t at = 0; (at = err.find("[FPS] game: ", at)) != std::string::npos; ++at)
        fps.push_back(std::atof(err.c_str() + at + 12));
    return fps;
}

}  // namespace

// A disc that opens but cannot boot leaves the BIOS in its halt loop with
// its message on screen; the window still runs at the console's rate.
TEST_F(DemoWindow, ADiscThatCannotBootIsPacedAtTheConsolesRate) {
    std::string noise(40 * 2352, '\0');
    uint32_t x = 12345;
    for (char& c : noise) c = (char)((x = x * 1103515245u + 12345u) >> 24);
    std::ofstream(root / "work/noise.bin", std::ios::binary) << noise;
    progtest::ProgramRun run{{PROGRAM, "--disc", (root / "work/noise.bin").string(), "--renderer", "software"},
                             root / "work", root / "stdout.txt", root / "stderr.txt",
                             (root / "app/Orrinvale.AppImage").string(),
                             {"PSX_HEADLESS", "PSX_NO_LAUNCHER=1", "PSX_FPS_TELEMETRY=1"}};
    pid = progtest::start_program(run);
    const HostCpu cpu_before = host_cpu({pid});
    const auto started = std::chrono::steady_clock::now();
    StallWatch stalls;
    // One reading a second; the first three may include the start. The fault
    // guarded against is a window running unpaced, many times the console's
    // rate: no reading may pass the rate, and the rate must be reached where
    // the host leaves the run room for it. A busy
    // host may fall below it for a while and reads a second of frames a little
    // late or early, so up to 15 readings are taken and one within 5% counts.
    const auto at_rate = [](double f) { return std::abs(f - 59.94) <= 59.94 * 0.05; };
    const auto reached = [&](const std::vector<double>& f) {
        return f.size() > 3 && std::any_of(f.begin() + 3, f.end(), at_rate);
    };
    std::vector<double> fps;
    for (int i = 0; i < 400 && (fps.size() < 6 || (!reached(fps) && fps.size() < 15)); ++i) {
        usleep(100000);
        int status = 0;
        ASSERT_NE(waitpid(pid, &status, WNOHANG), pid)
            << "the program ended (status " << status << ")\n" << read_file(root / "stderr.txt");
        fps = reported_fps(read_file(root / "stderr.txt"));
    }
    const double longest_stall_ms = stalls.stop();
    const HostCpu cpu_after = host_cpu({pid});  // while the program still runs: its time is the test's
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stop();
    ASSERT_GE(fps.size(), 6u) << read_file(root / "stderr.txt");
    const std::string out = read_file(root / "stdout.txt");
    EXPECT_EQ(out.find("headless"), std::string::npos) << out;
    std::string seen;
    for (double f : fps) seen += std::to_string(f) + " ";
    // A pacer that fell behind for a moment catches up in the next second, so
    // one reading may pass the rate a little, or by what the one before fell
    // short (53.1 then 67.0 on a loaded host); unpaced runs many times faster.
    // This holds on any host.
    for (size_t i = 3; i < fps.size(); ++i) {
        const bool catching_up = (fps[i] + fps[i - 1]) / 2 <= 59.94 * 1.05;
        EXPECT_LE(fps[i], 59.94 * (catching_up ? 1.5 : 1.10)) << "reading " << i << ": " << seen;
    }
    // Reaching the rate is judged only where other jobs left the run the cores
    // it takes and the host never stopped the test for three frames.
    const double others = other_jobs_cores(cpu_before, cpu_after, seconds);
    const double room = host_cores() - others;
    std::printf("other jobs kept %.1f of %d cores busy through the run; the host stopped the test for %.1f ms at "
                "the longest\n", others, host_cores(), longest_stall_ms);
    if (room >= kCoresToReachTheRate && longest_stall_ms < kLongestStallMs) {
        EXPECT_TRUE(reached(fps)) << "the console's rate was never reached: " << seen;
    } else {
        std::printf("the console's rate was not judged: the host left the run too little room (%s)\n",
                    seen.c_str());
    }
    std::fflush(stdout);
}
