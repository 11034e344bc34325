#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "present/host_frontend.h"
#include "present/host_osd.h"
#include "present/host_present.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/input/host_keymap.h"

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
