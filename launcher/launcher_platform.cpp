// The launcher window: SDL with an OpenGL 3.3 core context, sized to fit the
// usable screen area, and the metrics the screens lay out by.
//
// Written against SDL2: the calls that SDL3 names differently (the gamepad
// subsystem, display ids) use their SDL2 equivalents here and in
// launcher_input.cpp; present/sdl_host answers the primary display's usable
// bounds.
#include "launcher/launcher_platform.h"
#include "runtime/core/env_switch.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/boot_timing.h"
#include "present/sdl_host.h"

namespace {

int s_quit_sdl = 1;

// The screen margin kept free around the window, and the smallest window
// worth shrinking to when the screen has room for it (plus that margin).
constexpr i32 kMargin = 64;
constexpr i32 kMinWidth = 820, kMinHeight = 600;

void quit_sdl_if_ours() {
    if (s_quit_sdl) SDL_Quit();
}

}  // namespace

extern "C" {

void launcher_platform_set_quit_sdl(i32 flag) { s_quit_sdl = flag ? 1 : 0; }

void launcher_window_fit_size(i32 req_w, i32 req_h, i32 bounds_w, i32 bounds_h, i32* out_w, i32* out_h) {
    i32 w = req_w, h = req_h;
    if (req_w > 0 && req_h > 0 && bounds_w > kMargin && bounds_h > kMargin) {
        const i32 avail_w = bounds_w - kMargin, avail_h = bounds_h - kMargin;
        if (req_w > avail_w || req_h > avail_h) {
            const float sw = (float)avail_w / (float)req_w, sh = (float)avail_h / (float)req_h;
            const float scale = sw < sh ? sw : sh;
            if (scale > 0.0f && scale < 1.0f) {
                i32 nw = (i32)((float)req_w * scale);
                if (nw < kMinWidth && bounds_w >= kMinWidth + kMargin) nw = kMinWidth;
                if (nw > avail_w) nw = avail_w;
                i32 nh = (i32)((float)req_h * scale);
                if (nh < kMinHeight && bounds_h >= kMinHeight + kMargin) nh = kMinHeight;
                if (nh > avail_h) nh = avail_h;
                if (nw > 0) w = nw;
                if (nh > 0) h = nh;
            }
        }
    }
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
}

int launcher_usable_bounds(i32* w, i32* h) {
    const char* forced = psx_env_text(ENV_LNG_FORCE_USABLE_BOUNDS);
    int fw = 0, fh = 0;
    if (forced && std::sscanf(forced, "%dx%d", &fw, &fh) == 2 && fw > 0 && fh > 0) {
        *w = fw;
        *h = fh;
        return 1;
    }
    int dw = 0, dh = 0;
    if (!sdlh_primary_usable_bounds(&dw, &dh)) return 0;
    *w = dw;
    *h = dh;
    return 1;
}

bool launcher_platform_open(LauncherPlatform* p, const char* title, i32 width, i32 height) {
    if (!p) return false;
    *p = LauncherPlatform{};
    launcher_boot_timing_mark("vui:platform_open:begin");
    SDL_SetMainReady();
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    i32 bw = 0, bh = 0;
    if (width > 0 && height > 0 && launcher_usable_bounds(&bw, &bh)) {
        launcher_window_fit_size(width, height, bw, bh, &width, &height);
    }
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                 height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_ours();
        return false;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_sdl_if_ours();
        return false;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    launcher_platform_refresh_metrics(p);
    launcher_boot_timing_mark("vui:platform_open:window+gl_ready");
    return true;
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (!p || !p->window) return;
    SDL_GetWindowSize(p->window, &p->width, &p->height);
    SDL_GL_GetDrawableSize(p->window, &p->pixel_width, &p->pixel_height);
    // SDL2 reports no display scale of its own: the drawable's size over the
    // window's is the same ratio on high-density displays.
    float scale = p->width > 0 ? (float)p->pixel_width / (float)p->width : 0.0f;
    p->display_scale = scale > 0.0f ? scale : 1.0f;
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
    if (!p || !p->window || !path || !*path) return;
    i32 w = 0, h = 0;
    u8* pixels = launcher_image_load_rgba(path, &w, &h);
    if (!pixels) return;
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (s) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    launcher_image_free(pixels);
}

bool launcher_platform_present(LauncherPlatform* p) {
    if (!p || !p->window) return false;
    SDL_GL_SwapWindow(p->window);
    return true;
}

void launcher_platform_close(LauncherPlatform* p) {
    if (!p) return;
    if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
    if (p->window) SDL_DestroyWindow(p->window);
    p->gl_context = nullptr;
    p->window = nullptr;
    quit_sdl_if_ours();
}

}  // extern "C"
