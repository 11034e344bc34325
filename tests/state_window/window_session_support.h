// Helpers of the tests that play the demo in a window with the real frame
// work: key events pushed into SDL's queue, waits on what the guest thread
// shows, the presenter's screenshots read back, and the demo's entry point.
#pragma once

#include <png.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime_paths_cpp.h"
#include "app/startup_cpp.h"
#include "present/present_shot.h"
#include "runtime/core/psx_types.h"

// A PNG as 0xRRGGBB pixels.
struct Image {
    int w = 0, h = 0;
    std::vector<u32> px;
    u32 at(int x, int y) const { return px[(size_t)y * w + x]; }
    // The panel pixel (x, y) of a 640 x 480 menu drawn over the window.
    u32 panel(int x, int y) const { return at(x * w / 640, y * h / 480); }
};

// The picture, or an empty one (w == 0) when the file is missing or unreadable.
inline Image read_png(const std::string& path) {
    Image img;
    png_image p;
    std::memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&p, path.c_str())) return img;
    p.format = PNG_FORMAT_RGB;
    std::vector<u8> rgb(PNG_IMAGE_SIZE(p));
    if (!png_image_finish_read(&p, nullptr, rgb.data(), 0, nullptr)) return img;
    img.w = (int)p.width;
    img.h = (int)p.height;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) img.px.push_back((u32)rgb[i] << 16 | (u32)rgb[i + 1] << 8 | rgb[i + 2]);
    return img;
}

// A press and release of the key, queued for the frame work's event loop.
inline void push_key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e = {};
        e.type = type;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        e.key.keysym.mod = mod;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
}

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls f for up to ten seconds; false when it never held.
inline bool wait_for(const std::function<bool()>& f) {
    for (int i = 0; i < 1000; ++i) {
        if (f()) return true;
        sleep_ms(10);
    }
    return false;
}

// Asks the presenter for a shot of the next frame and waits until it is written.
inline void take_screenshot(const std::string& path) {
    const int seq = present_shot_seq();
    present_shot_request(path.c_str());
    wait_for([&] { return present_shot_seq() != seq; });
}

// The entry point from the demo executable's header.
inline u32 demo_entry_pc(const char* exe_path) {
    std::ifstream f(exe_path, std::ios::binary);
    u8 h[0x14] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    return (u32)h[0x10] | (u32)h[0x11] << 8 | (u32)h[0x12] << 16 | (u32)h[0x13] << 24;
}

// A session of the demo disc in the window, its memory cards in dir.
inline SessionPlan demo_window_plan(const std::string& dir) {
    SessionPlan plan;
    plan.bios = OPENBIOS_ROM;
    plan.disc = plan.mounted = normalize_disc_path_for_launch(DEMO_CUE);
    plan.renderer = 0;
    plan.memcard_dir = dir;
    plan.entry_pc = demo_entry_pc(DEMO_EXE);
    return plan;
}
