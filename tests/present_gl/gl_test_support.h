// Shared pieces of the OpenGL renderer's tests: one OpenGL window on the
// (virtual) X display, the pipeline brought up at a chosen internal scale,
// GP0 helpers and window read-back.
#pragma once

#include <SDL2/SDL.h>

#include <initializer_list>
#include <vector>

#include "runtime/core/psx_types.h"

namespace gltest {

constexpr int kWinW = 1920, kWinH = 1080;

// The test window (1920 x 1080, OpenGL 3.3 core); null when none can be
// made (no display).
SDL_Window* window();
// Puts the GPU on the OpenGL backend with the pipeline ready at this scale
// (re-initialising the context when the scale differs) and powers the GPU
// on with VRAM cleared on every copy. False when OpenGL cannot come up.
bool gl_session(int scale);
// The same on the software backend at scale 1.
void sw_session();

void gp0(std::initializer_list<u32> words);
void gp0(const std::vector<u32>& words);
// A vertex word.
inline u32 xy(int x, int y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }
// GP0(A0h) upload of a w x h block of 16-bit pixels.
void upload(int x, int y, int w, int h, const std::vector<u16>& px);
// GP0(C0h) read-back of a block through GPUREAD.
std::vector<u16> read_back(int x, int y, int w, int h);
// The whole VRAM as the active backend's transfer-out sees it.
std::vector<u16> vram_snapshot();
// A 15-bit display of w x h from VRAM (x, y) (GP1 commands).
void show_display(int x, int y, int w, int h);

// The window's pixels from the X server, 0xRRGGBB, top row first.
struct Capture {
    int w = 0, h = 0;
    std::vector<u32> px;
    u32 at(int x, int y) const { return px[(size_t)y * w + x]; }
};
bool grab_window(Capture& c);
// One pixel of the window from the X server, 0xRRGGBB.
u32 grab_pixel(int x, int y);
// Resizes the window and waits until the X server has it.
void resize_window(int w, int h);

}  // namespace gltest
