/*
 * Drives the emulated GPU through its GP0 and GP1 ports and reads results back from VRAM or from
 * the X server. Both session functions restart the GPU and reopen the drawing area, so each test
 * draws from a known state on its backend. The window is created once, on first use, and shared by
 * later OpenGL sessions. The grab functions use that window without creating it, so a session or
 * window() must come first.
 */
#include "gl_test_support.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

#include "present/host_present.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_present.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace gltest {
namespace {

SDL_Window* s_window = nullptr;
// Makes a failed attempt final: later calls return the null window without trying SDL again.
bool s_tried = false;

// The whole VRAM as drawing area, no offset (power-on leaves it empty).
void open_drawing_area() {
    // Corners pack x in bits 0-9 and y from bit 10. The bottom right corner is inclusive, hence
    // 1023 and 511.
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);
    gpu_write_gp0(0xE5000000u);
}

}  // namespace

SDL_Window* window() {
    if (s_tried) return s_window;
    s_tried = true;
    psx_present_attach();  // offers the OpenGL backend to the GPU's backend switch
    if (!std::getenv("DISPLAY")) return nullptr;
    // A video driver forced through the environment could keep SDL off X11, which the grab
    // functions need.
    unsetenv("SDL_VIDEODRIVER");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    // SDL reads these attributes when it creates the window, so they have to be set before that.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    s_window = SDL_CreateWindow("gl test", 0, 0, kWinW, kWinH, SDL_WINDOW_OPENGL);
    if (s_window) {
        // The renderer goes first because its context belongs to the window.
        std::atexit([] {
            gl_renderer_shutdown();
            SDL_DestroyWindow(s_window);
            SDL_Quit();
        });
    }
    return s_window;
}

bool gl_session(int scale) {
    if (!window()) return false;
    if (gr_backend() != GR_BACKEND_OPENGL) gr_set_backend(GR_BACKEND_OPENGL);
    if (!gl_renderer_ready() || gr_scale() != scale) {
        gl_renderer_shutdown();
        gr_set_scale(scale);
        if (!gl_renderer_init_context(window())) return false;
    }
    gl_renderer_set_cpu_auth_dual(0);
    gpu_init();
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    // Has to follow gpu_init, which would undo it.
    open_drawing_area();
    // A scale that did not take effect fails the session, so no test runs at the wrong size.
    return gr_scale() == scale;
}

void sw_session() {
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_set_scale(1);
    gpu_init();
    open_drawing_area();
}

void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_write_gp0(w);
}

void gp0(const std::vector<u32>& words) {
    for (u32 w : words) gpu_write_gp0(w);
}

void upload(int x, int y, int w, int h, const std::vector<u16>& px) {
    gp0({0xA0000000u, xy(x, y), ((u32)h << 16) | (u32)w});
    const size_t n = (size_t)w * h;
    // Each word carries two pixels, the first in the low half. An odd count pads the last high
    // half with zero: 3 x 1 sends two words. px must hold at least w * h entries.
    for (size_t i = 0; i < n; i += 2) {
        const u32 lo = px[i], hi = i + 1 < n ? px[i + 1] : 0;
        gpu_write_gp0(lo | hi << 16);
    }
}

std::vector<u16> read_back(int x, int y, int w, int h) {
    gp0({0xC0000000u, xy(x, y), ((u32)h << 16) | (u32)w});
    std::vector<u16> out;
    const size_t n = (size_t)w * h;
    while (out.size() < n) {
        const u32 word = gpu_read_gpuread();
        out.push_back((u16)word);
        // With an odd count the last word's high half is padding and is dropped.
        if (out.size() < n) out.push_back((u16)(word >> 16));
    }
    return out;
}

std::vector<u16> vram_snapshot() {
    std::vector<u16> out((size_t)GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
    gr_vram_transfer_out(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, out.data());
    return out;
}

void show_display(int x, int y, int w, int h) {
    // Any width other than 256, 320 or 512 gets the 640 mode.
    const u32 hres = w == 256 ? 0 : w == 320 ? 1 : w == 512 ? 2 : 3;
    gpu_write_gp1(0x08000000u | hres);
    gpu_write_gp1(0x05000000u | ((u32)y << 10) | (u32)x);
    // Video clocks per pixel: 320 * 8 = 2560, so the range runs from 0x260 to 0xC60. The other
    // widths, up to 640 * 4, span the same 2560.
    const u32 dots = w == 256 ? 10 : w == 320 ? 8 : w == 512 ? 5 : 4;
    gpu_write_gp1(0x06000000u | (0x260u + (u32)w * dots) << 12 | 0x260u);
    gpu_write_gp1(0x07000000u | (16u + (u32)h) << 10 | 16u);
    gpu_write_gp1(0x03000000u);
}

bool grab_window(Capture& c) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!s_window || !SDL_GetWindowWMInfo(s_window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* dpy = info.info.x11.display;
    // Lets the server finish the requests already sent on this connection before the pixels are
    // read.
    XSync(dpy, False);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, info.info.x11.window, &attrs)) return false;
    XImage* img =
        XGetImage(dpy, info.info.x11.window, 0, 0, (unsigned)attrs.width, (unsigned)attrs.height, AllPlanes, ZPixmap);
    if (!img) return false;
    c.w = attrs.width;
    c.h = attrs.height;
    c.px.resize((size_t)c.w * c.h);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) c.px[(size_t)y * c.w + x] = (u32)XGetPixel(img, x, y) & 0xFFFFFFu;
    XDestroyImage(img);
    return true;
}

// Returns 0 on failure too, which a caller cannot tell from a black pixel.
u32 grab_pixel(int x, int y) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!s_window || !SDL_GetWindowWMInfo(s_window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    Display* dpy = info.info.x11.display;
    XSync(dpy, False);
    XImage* img = XGetImage(dpy, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    const u32 px = (u32)XGetPixel(img, 0, 0) & 0xFFFFFFu;
    XDestroyImage(img);
    return px;
}

void resize_window(int w, int h) {
    SDL_SetWindowSize(s_window, w, h);
    // Pumping events lets SDL learn the new size. After 100 polls 10 ms apart, about a second, it
    // returns without reporting a mismatch.
    for (int i = 0; i < 100; i++) {
        SDL_PumpEvents();
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(s_window, &dw, &dh);
        if (dw == w && dh == h) return;
        SDL_Delay(10);
    }
}

}  // namespace gltest
