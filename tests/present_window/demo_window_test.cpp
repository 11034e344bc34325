// The program as a user starts it with a display: it plays the demo disc in
// a window, and the window shows the demo's cube and its line of text. The
// window's pixels are read back from the (virtual) X server.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

namespace fs = std::filesystem;

namespace {

constexpr int kDemoW = 320, kDemoH = 240;  // the demo's display

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A capture of a window: 0xRRGGBB pixels.
struct Capture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// The top-level window the process pid made (the largest when several).
Window window_of(Display* dpy, pid_t pid) {
    const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", True);
    if (pid_atom == None) return 0;
    Window root_ret, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n)) return 0;
    Window best = 0;
    long best_area = 0;
    for (unsigned i = 0; i < n; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) != Success)
            continue;
        const bool mine = data && items == 1 && (pid_t)*reinterpret_cast<unsigned long*>(data) == pid;
        if (data) XFree(data);
        XWindowAttributes a;
        if (!mine || !XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
        if ((long)a.width * a.height > best_area) {
            best_area = (long)a.width * a.height;
            best = children[i];
        }
    }
    if (children) XFree(children);
    return best;
}

bool grab(Display* dpy, Window win, Capture& c) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, win, &a)) return false;
    XImage* img = XGetImage(dpy, win, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!img) return false;
    c.w = a.width;
    c.h = a.height;
    c.px.resize((size_t)c.w * c.h);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) c.px[(size_t)y * c.w + x] = (uint32_t)XGetPixel(img, x, y) & 0xFFFFFFu;
    XDestroyImage(img);
    return true;
}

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
            else if (p != r.background) ++r.text_other;
        }
    return r;
}

struct DemoWindow : testing::Test {
    fs::path root;
    pid_t pid = -1;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
        char tmpl[] = "/tmp/psx_demo_window_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root / "app/bios");
        fs::create_directories(root / "work");
        fs::copy_file(OPENBIOS_ROM, root / "app/bios/openbios.bin");
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
    // Starts the program as a user would (no --headless), with its own
    // directory (APPIMAGE) and working directory in the temporary tree.
    void start() {
        const std::string out = (root / "stdout.txt").string(), err = (root / "stderr.txt").string();
        const std::string appimage = (root / "app/Orrinvale.AppImage").string();
        std::fflush(stdout);
        pid = fork();
        if (pid == 0) {
            if (chdir((root / "work").c_str()) != 0) _exit(120);
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            setenv("APPIMAGE", appimage.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("PSX_HEADLESS");
            execl(PROGRAM, PROGRAM, "--disc", DEMO_CUE, (char*)nullptr);
            _exit(121);
        }
    }
};

TEST_F(DemoWindow, ShowsTheCubeAndTheTextLine) {
    start();
    ASSERT_GT(pid, 0);
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    Capture cap;
    Reading r;
    Window win = 0;
    // Boot from reset takes a moment; wait until the demo is on screen.
    for (int i = 0; i < 600 && !(r.found && r.cube_pixels > 0 && r.text_white > 0); ++i) {
        usleep(100000);
        int status = 0;
        ASSERT_NE(waitpid(pid, &status, WNOHANG), pid)
            << "the program ended (status " << status << ")\n" << read_file(root / "stderr.txt");
        if (!win) win = window_of(dpy, pid);
        if (win && grab(dpy, win, cap)) r = read_demo(cap);
    }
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

}  // namespace
