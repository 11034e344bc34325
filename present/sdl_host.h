// The one place that maps the SDL3 calls the presenter is written against
// onto SDL2 2.26. Everything in present/ that talks to SDL goes through these
// names (or SDL2 calls that have the same meaning in both versions).
//
// Differences this layer absorbs:
// - Display ids: SDL3 numbers displays from 1 and 0 is "none"; SDL2 numbers
//   them from 0 (the primary display) and returns -1 on error. The layer
//   keeps SDL2's indices; an error comes back with the top bit set.
// - Refresh rates are whole Hertz in SDL2 (a 59.94 Hz panel reports 59 or 60).
// - Logical presentation: SDL2's logical size always letterboxes.
// - Float rectangles: SDL2 copies with an integer source rectangle and a float
//   destination rectangle.
#pragma once

#include <SDL2/SDL.h>

#include "runtime/core/psx_types.h"

// SDL_GetBasePath: the running program's directory (with its trailing
// separator) copied into out; 0 (out empty) when SDL cannot tell or it does
// not fit.
int sdlh_base_path(char* out, size_t size);
// SDL_GetTicks (milliseconds since SDL_Init).
u64 sdlh_get_ticks();
// SDL_GetDisplayForWindow: the window's display, or a value with the top bit
// set when it is unknown.
u32 sdlh_display_for_window(SDL_Window* window);
// SDL_GetCurrentDisplayMode(display)->refresh_rate; 0 when unknown.
double sdlh_display_refresh_hz(u32 display);
// SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay()): 1 with the size, else 0.
int sdlh_primary_usable_bounds(int* w, int* h);
// SDL_SetRenderVSync(renderer, on): 1 on success.
int sdlh_set_render_vsync(SDL_Renderer* renderer, int on);
// SDL_SetRenderLogicalPresentation(renderer, w, h, LETTERBOX): 1 on success.
int sdlh_set_render_logical_presentation(SDL_Renderer* renderer, int w, int h);
// SDL_GetRenderLogicalPresentation: 1 with a positive size, else 0.
int sdlh_get_render_logical_presentation(SDL_Renderer* renderer, int* w, int* h);
// SDL_RenderReadPixels(renderer, NULL) converted to SDL_PIXELFORMAT_RGB24:
// the whole render target (bars outside a logical presentation included),
// rows of w x 3 bytes, top row first, in a malloc'd buffer; null on failure.
u8* sdlh_render_read_rgb24(SDL_Renderer* renderer, int* w, int* h);
// SDL_RenderTexture with float rectangles (either may be null = whole).
int sdlh_render_texture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* src,
                        const SDL_FRect* dst);
// SDL_SetTextureScaleMode(texture, linear ? LINEAR : NEAREST).
int sdlh_set_texture_scale_linear(SDL_Texture* texture, int linear);
// SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD) unless both are initialised: 1 on success.
int sdlh_init_video_gamepad();
// Whether SDL settled on a video driver that shows nothing ("offscreen" or
// "dummy") without being asked for it through SDL_VIDEODRIVER: SDL2 falls
// back to its offscreen driver when no display server answers.
int sdlh_video_driver_shows_nothing();
// SDL_HINT_JOYSTICK_ENHANCED_REPORTS has no SDL2 name; its nearest
// equivalents are the HIDAPI PS4/PS5 rumble hints.
void sdlh_set_enhanced_reports_hint();
