/*
 * Stateless wrappers over SDL2 window, renderer, texture and start-up calls that turn SDL's
 * zero-for-success status into 1 for success and 0 for failure. A display index from
 * sdlh_display_for_window can go straight into sdlh_display_refresh_hz, which accepts the error
 * value and answers 0. The pixel read is the one call that changes renderer state for a moment and
 * puts it back.
 */
#include "present/sdl_host.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// SDL2 hands over a copy the caller frees.
int sdlh_base_path(char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    char* base = SDL_GetBasePath();
    if (!base) return 0;
    const size_t n = std::strlen(base);
    // Strictly less leaves room for the terminator: a 9-character path needs a size of 10. When it
    // does not fit, out stays empty rather than cut short.
    const int ok = n < size;
    if (ok) std::memcpy(out, base, n + 1);
    SDL_free(base);
    return ok;
}

u64 sdlh_get_ticks() { return (u64)SDL_GetTicks64(); }

u32 sdlh_display_for_window(SDL_Window* window) {
    if (!window) return 0x80000000u;
    const int idx = SDL_GetWindowDisplayIndex(window);
    return idx < 0 ? 0x80000000u : (u32)idx;
}

double sdlh_display_refresh_hz(u32 display) {
    if (display & 0x80000000u) return 0.0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode((int)display, &mode) != 0) return 0.0;
    return mode.refresh_rate > 0 ? (double)mode.refresh_rate : 0.0;
}

int sdlh_primary_usable_bounds(int* w, int* h) {
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(0, &r) != 0) return 0;
    *w = r.w;
    *h = r.h;
    return 1;
}

int sdlh_set_render_vsync(SDL_Renderer* renderer, int on) {
    if (!renderer) return 0;
    return SDL_RenderSetVSync(renderer, on ? 1 : 0) == 0;
}

int sdlh_set_render_logical_presentation(SDL_Renderer* renderer, int w, int h) {
    if (!renderer) return 0;
    // Integer scaling would hold the picture to whole multiples of the logical size, leaving wider
    // bars than the letterbox needs.
    SDL_RenderSetIntegerScale(renderer, SDL_FALSE);
    return SDL_RenderSetLogicalSize(renderer, w, h) == 0;
}

// SDL2 reads inside the viewport only, which a logical size letterboxes:
// the logical size is lifted for the read and set again.
u8* sdlh_render_read_rgb24(SDL_Renderer* renderer, int* w, int* h) {
    *w = *h = 0;
    if (!renderer) return nullptr;
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    SDL_RenderSetViewport(renderer, nullptr);
    u8* rgb = nullptr;
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(renderer, &ow, &oh) == 0 && ow > 0 && oh > 0) {
        rgb = static_cast<u8*>(std::malloc((size_t)ow * oh * 3));
        // The pitch packs rows without padding, 1920 bytes at a width of 640. A failed read frees
        // the buffer here, so the caller gets a complete image or null.
        if (rgb && SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb, ow * 3) != 0) {
            std::free(rgb);
            rgb = nullptr;
        }
    }
    // Runs even when the read failed; 0 x 0 means no logical size was set, so there is nothing to
    // put back.
    if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(renderer, lw, lh);
    if (rgb) {
        *w = ow;
        *h = oh;
    }
    return rgb;
}

int sdlh_get_render_logical_presentation(SDL_Renderer* renderer, int* w, int* h) {
    if (!renderer) return 0;
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    if (lw <= 0 || lh <= 0) return 0;
    *w = lw;
    *h = lh;
    return 1;
}

int sdlh_render_texture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* src,
                        const SDL_FRect* dst) {
    SDL_Rect s;
    const SDL_Rect* sp = nullptr;
    if (src) {
        s.x = (int)std::lround(src->x);
        s.y = (int)std::lround(src->y);
        s.w = (int)std::lround(src->w);
        s.h = (int)std::lround(src->h);
        sp = &s;
    }
    return SDL_RenderCopyF(renderer, texture, sp, dst) == 0;
}

int sdlh_set_texture_scale_linear(SDL_Texture* texture, int linear) {
    if (!texture) return 0;
    return SDL_SetTextureScaleMode(texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest) == 0;
}

int sdlh_init_video_gamepad() {
    const Uint32 want = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
    // SDL_WasInit returns the part of want already running, so one of the two alone is not enough.
    if (SDL_WasInit(want) == want) return 1;
    return SDL_Init(want) == 0;
}

int sdlh_video_driver_shows_nothing() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return 0;
    if (SDL_strcasecmp(driver, "offscreen") != 0 && SDL_strcasecmp(driver, "dummy") != 0) return 0;
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // The hint may be a comma-separated list, so a match anywhere in it counts as asked for:
    // "x11,dummy" with the dummy driver gives 0.
    return !(asked && SDL_strcasestr(asked, driver));
}

void sdlh_set_enhanced_reports_hint() {
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1", SDL_HINT_OVERRIDE);
}
