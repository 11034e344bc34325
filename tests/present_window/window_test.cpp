#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "diag/telemetry.h"
#include "hostinput/host_keymap.h"
#include "present/frame_pacing.h"
#include "present/host_frontend.h"
#include "present/host_osd.h"
#include "present/host_present.h"
#include "present/present_shot.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

// A 320 x 240 NTSC 15-bit display from VRAM (0,0).
void show_display() {
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | (0x260u + 320u * 8u) << 12 | 0x260u);
    gpu_write_gp1(0x07000000u | (16u + 240u) << 10 | 16u);
    gpu_write_gp1(0x03000000u);
}

// GP0(02h) fill: colour 0xBBGGRR, x a multiple of 16.
void fill(u32 bgr, u32 x, u32 y, u32 w, u32 h) {
    gpu_write_gp0(0x02000000u | bgr);
    gpu_write_gp0(y << 16 | x);
    gpu_write_gp0(h << 16 | w);
}

// The test picture: red left half, blue right half, a green square at
// (144,104)-(175,135) in the middle.
void draw_picture() {
    fill(0x0000FF, 0, 0, 160, 240);
    fill(0xFF0000, 160, 0, 160, 240);
    fill(0x00FF00, 144, 104, 32, 32);
}

struct Grab {
    int w = 0, h = 0;
    XImage* img = nullptr;
    Display* dpy = nullptr;
    u32 at(int x, int y) const { return (u32)XGetPixel(img, x, y) & 0xFFFFFFu; }
    ~Grab() {
        if (img) XDestroyImage(img);
    }
};

// Reads the window's pixels back from the X server.
bool grab_window(Grab& g) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    g.dpy = info.info.x11.display;
    XSync(g.dpy, False);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(g.dpy, info.info.x11.window, &attrs)) return false;
    g.w = attrs.width;
    g.h = attrs.height;
    g.img = XGetImage(g.dpy, info.info.x11.window, 0, 0, (unsigned)g.w, (unsigned)g.h, AllPlanes, ZPixmap);
    return g.img != nullptr;
}

// A PNG file as libpng reads it: 0xRRGGBB pixels, top row first; empty
// when libpng refuses the file.
std::vector<u32> read_png(const std::string& path, int* w, int* h) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_RGB;
    std::vector<u8> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return {};
    *w = (int)img.width;
    *h = (int)img.height;
    std::vector<u32> px((size_t)*w * *h);
    for (size_t i = 0; i < px.size(); i++) px[i] = (u32)rgb[i * 3] << 16 | (u32)rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
    return px;
}

class HostWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
        unsetenv("SDL_VIDEODRIVER");
        // input.ini is written beside the executable, which APPIMAGE names.
        char dir[] = "/tmp/psx_window_testXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        tmp = dir;
        // A death-test child leaves through exit(), past TearDown.
        static std::string s_child_tmp;
        s_child_tmp = tmp;
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit([] {
                std::error_code ec;
                if (!s_child_tmp.empty()) std::filesystem::remove_all(s_child_tmp, ec);
            });
        }
        setenv("APPIMAGE", (tmp + "/program").c_str(), 1);
        // The window icon beside the program: 2 x 2 pixels, red, green / blue, white.
        std::filesystem::create_directories(tmp + "/assets");
        if (FILE* f = std::fopen((tmp + "/assets/quorvane.png").c_str(), "wb")) {
            const u8 icon[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
            EXPECT_EQ(png_write_rgb(f, icon, 2, 2), 1);
            std::fclose(f);
        }
        g_video_window_width = 640;  // not maximised: 640 x 480
        g_headless = 0;
        gpu_init();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gr_init(gpu_get_vram());
        ASSERT_EQ(host_frontend_bring_up(), 0) << SDL_GetError();
        show_display();
        draw_picture();
    }
    void TearDown() override {
        host_frontend_release();
        SDL_Quit();
        if (!tmp.empty()) std::filesystem::remove_all(tmp);
    }
    std::string tmp;
};

}  // namespace

TEST_F(HostWindow, ShowsTheGuestPictureAndTheOsd) {
    host_osd_push("Hello", 5000);
    const u64 before = s_frame_count;
    for (int i = 0; i < 6; i++) sdl_vblank_present();
    EXPECT_EQ(s_frame_count, before + 6);

    Grab g;
    ASSERT_TRUE(grab_window(g));
    ASSERT_EQ(g.w, 640);
    ASSERT_EQ(g.h, 480);
    // The picture is scaled 2x into the 640 x 480 view.
    EXPECT_EQ(g.at(100, 400), 0xF80000u);  // red half
    EXPECT_EQ(g.at(540, 400), 0x0000F8u);  // blue half
    EXPECT_EQ(g.at(320, 240), 0x00F800u);  // green square's centre
    EXPECT_EQ(g.at(289, 209), 0x00F800u);  // it spans (288,208)-(351,271)
    EXPECT_EQ(g.at(350, 270), 0x00F800u);
    EXPECT_EQ(g.at(286, 206), 0xF80000u);
    EXPECT_EQ(g.at(353, 273), 0x0000F8u);
    // The toast sits at the 8-pixel margin on its dark background.
    EXPECT_EQ(g.at(8, 8), 0x202020u);
    EXPECT_EQ(g.at(7, 7), 0xF80000u);
}

// The latency summary names the presenter the window came up with and the
// swap interval it was given.
TEST_F(HostWindow, TheLatencySummaryNamesThePresenter) {
    char json[512];
    ASSERT_GT(latency_ring_summary_json(json, sizeof json, 0), 0);
    const std::string expect = std::string("{\"backend\":\"") + (g_gl_active ? "opengl" : "software") +
                               "\",\"present_mode\":" + std::to_string(present_effective_swap_interval()) + ",";
    EXPECT_EQ(std::string(json).rfind(expect, 0), 0u) << json;
}

// A screenshot asked for while the window runs is the next present exactly
// as the window shows it, on-screen display included.
TEST_F(HostWindow, ScreenshotIsTheNextPresent) {
    host_osd_push("Shot", 5000);
    sdl_vblank_present();
    const std::string path = tmp + "/shot.png";
    const int seq = present_shot_seq();
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    EXPECT_EQ(present_shot_seq(), seq);  // nothing happens before a present
    sdl_vblank_present();
    ASSERT_EQ(present_shot_seq(), seq + 1);
    ASSERT_EQ(present_shot_ok(), 1);

    int w = 0, h = 0;
    const std::vector<u32> px = read_png(path, &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    Grab g;
    ASSERT_TRUE(grab_window(g));
    ASSERT_EQ(g.w, w);
    int differ = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) differ += px[(size_t)y * w + x] != g.at(x, y);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(px[(size_t)400 * w + 100], 0xF80000u);  // the picture's red half
    EXPECT_EQ(px[(size_t)8 * w + 8], 0x202020u);      // the toast's background

    // Later presents do not write again.
    std::filesystem::remove(path);
    sdl_vblank_present();
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The window's icon as the X server holds it: 0 when it is the 2 x 2
// fixture, else a code saying what was wrong.
int window_icon_check() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info)) return 2;
    Display* dpy = info.info.x11.display;
    XSync(dpy, False);
    Atom type;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(dpy, "_NET_WM_ICON", False);
    if (XGetWindowProperty(dpy, info.info.x11.window, icon, 0, 64, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success ||
        !data)
        return 3;
    // Width, height, then 0xAARRGGBB pixels (one long each).
    const unsigned long* v = reinterpret_cast<const unsigned long*>(data);
    const unsigned long want[6] = {2, 2, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    bool ok = format == 32 && items == 6;
    for (unsigned long i = 0; ok && i < items; i++) ok = (v[i] & 0xFFFFFFFFu) == want[i];  // 32-bit values in longs
    XFree(data);
    return ok ? 0 : 4;
}

// The window shows the icon found beside the program. The icon's path is
// looked up once per process, so the window is brought up in a child.
TEST_F(HostWindow, TheWindowHasItsIcon) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(window_icon_check()), ::testing::ExitedWithCode(0), "");
}

// Closing the window ends the process with status 0 through the normal shutdown.
TEST_F(HostWindow, ClosingTheWindowExitsWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            sdl_vblank_present();
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info);
            Display* dpy = info.info.x11.display;
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = info.info.x11.window;
            ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(dpy, info.info.x11.window, False, NoEventMask, &ev);
            XSync(dpy, False);
            for (int i = 0; i < 600; i++) {
                SDL_Delay(5);
                sdl_vblank_present();
            }
            std::exit(3);  // the close was never seen
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

// A key pressed in the window, as SDL delivers it.
void key_down(SDL_Keycode key, SDL_Scancode scancode, Uint16 mods = 0, bool repeat = false) {
    SDL_Event ev = {};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.repeat = repeat ? 1 : 0;
    ev.key.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(sdl_window));
    ev.key.keysym.sym = key;
    ev.key.keysym.scancode = scancode;
    ev.key.keysym.mod = mods;
    ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    sdl_vblank_present();
}

}  // namespace

// The host hotkeys act in the window: scanlines, the volume (its key
// repeats too), full screen; a repeat of any other hotkey does nothing.
TEST_F(HostWindow, HotkeysActInTheWindow) {
    host_keymap_load(nullptr);
    const int scanlines = g_video_scanlines;
    key_down(SDLK_F6, SDL_SCANCODE_F6);
    EXPECT_EQ(g_video_scanlines, !scanlines);
    key_down(SDLK_F6, SDL_SCANCODE_F6, 0, true);
    EXPECT_EQ(g_video_scanlines, !scanlines);
    key_down(SDLK_F6, SDL_SCANCODE_F6, KMOD_LCTRL);  // another chord
    EXPECT_EQ(g_video_scanlines, !scanlines);

    host_volume_set(50);
    key_down(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS);
    key_down(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, true);
    EXPECT_EQ(host_volume_get(), 60);
    key_down(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, KMOD_NUM);  // Num Lock does not matter
    EXPECT_EQ(host_volume_get(), 55);

    SDL_Window* w = static_cast<SDL_Window*>(sdl_window);
    ASSERT_FALSE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN);
    key_down(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_RALT);
    EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN);
    key_down(SDLK_f, SDL_SCANCODE_F, KMOD_LCTRL);
    EXPECT_FALSE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN);
}

// config.ini's KeyMap section moves a hotkey to another key.
TEST_F(HostWindow, HotkeysFollowConfigIni) {
    const std::string ini = tmp + "/config.ini";
    std::ofstream(ini) << "[KeyMap]\nScanlines = Shift+F2\nVolumeUp = Page Up\n";
    host_keymap_load(ini.c_str());
    const int scanlines = g_video_scanlines;
    key_down(SDLK_F6, SDL_SCANCODE_F6);
    EXPECT_EQ(g_video_scanlines, scanlines);
    key_down(SDLK_F2, SDL_SCANCODE_F2, KMOD_RSHIFT);
    EXPECT_EQ(g_video_scanlines, !scanlines);
    host_volume_set(50);
    key_down(SDLK_PAGEUP, SDL_SCANCODE_PAGEUP);
    key_down(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS);
    EXPECT_EQ(host_volume_get(), 55);
    host_keymap_load(nullptr);
}
