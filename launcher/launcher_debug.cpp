// The UI automation script and the PNG capture of the rendered frame.
#include "launcher/launcher_debug.h"
#include "runtime/core/env_switch.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/hooks.h"

// The encoder's implementation lives here, private to this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// ---- The script ----

char s_buffer[LAUNCHER_SCRIPT_BYTES];
// These point into s_buffer, so they hold only until the next script is loaded.
const char* s_commands[LAUNCHER_SCRIPT_MAX_COMMANDS];
int s_count = 0;
int s_next = 0;
// Counts the calls of launcher_debug_step still to be skipped.
int s_wait = 0;
bool s_active = false;

// On a match, rest points just past the prefix. On a mismatch it is left untouched, which lets
// run_command reuse one variable along its whole chain.
bool starts_with(const char* s, const char* prefix, const char** rest) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(s, prefix, n) != 0) return false;
    *rest = s + n;
    return true;
}

// ---- What the script does to the window (SDL) ----

void sdl_resize(LauncherPlatform* p, i32 width, i32 height) {
    if (!p || !p->window) return;
    SDL_SetWindowSize(p->window, width, height);
    // The platform's stored sizes have to follow the window, since sdl_shot takes the capture size
    // from them.
    launcher_platform_refresh_metrics(p);
}

void sdl_click(LauncherPlatform* p, float x, float y) {
    if (!p || !p->window) return;
    const Uint32 window_id = SDL_GetWindowID(p->window);
    // The real cursor is moved as well as the event queued, so code that polls the mouse position
    // agrees with code that reads events. The motion goes in before the button, so the pointer is
    // already in place when the press arrives.
    SDL_WarpMouseInWindow(p->window, (int)x, (int)y);
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id;
    e.motion.x = (Sint32)x;
    e.motion.y = (Sint32)y;
    SDL_PushEvent(&e);
    for (const Uint32 type : {(Uint32)SDL_MOUSEBUTTONDOWN, (Uint32)SDL_MOUSEBUTTONUP}) {
        // SDL_Event is a union, so the fields of the event sent before must be cleared first.
        std::memset(&e, 0, sizeof e);
        e.type = type;
        e.button.windowID = window_id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = (Sint32)x;
        e.button.y = (Sint32)y;
        SDL_PushEvent(&e);
    }
}

// Queues a press and a release without modifiers. An unknown name returns 0 and queues nothing. A
// missing window does not stop it, unlike resize and click: the events then carry window id 0.
int sdl_key(LauncherPlatform* p, const char* name) {
    const SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN) return 0;
    const SDL_Scancode scancode = SDL_GetScancodeFromKey(key);
    const Uint32 window_id = p && p->window ? SDL_GetWindowID(p->window) : 0;
    for (const Uint32 type : {(Uint32)SDL_KEYDOWN, (Uint32)SDL_KEYUP}) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = type;
        e.key.windowID = window_id;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = 0;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = KMOD_NONE;
        SDL_PushEvent(&e);
    }
    return 1;
}

int sdl_shot(LauncherPlatform* p, const char* path) {
    // Uses the size in pixels, which is what glReadPixels counts in; on a scaled display the
    // window's own units can be smaller.
    return p ? launcher_capture_png(path, p->pixel_width, p->pixel_height) : 0;
}

const LauncherDebugOps k_sdl_ops = {sdl_resize, sdl_click, sdl_key, sdl_shot};
LauncherDebugOps s_installed_ops;
// Points at the table in use; run_command goes through it for anything that touches the window.
const LauncherDebugOps* s_ops = &k_sdl_ops;

// ---- Commands ----

void set_view(LauncherModel* m, const char* name) {
    static const struct {
        const char* name;
        i32 view;
    } kViews[] = {{"dashboard", LAUNCHER_VIEW_DASHBOARD},
                  {"settings", LAUNCHER_VIEW_SETTINGS},
                  {"controller", LAUNCHER_VIEW_CONTROLLER},
                  {"assist_tools", LAUNCHER_VIEW_ASSIST_TOOLS},
                  {"credits", LAUNCHER_VIEW_CREDITS}};
    // A name that is not in the table leaves the current view as it is, with no message.
    for (const auto& v : kViews) {
        if (std::strcmp(name, v.name) == 0) launcher_model_set_view(m, v.view);
    }
}

// The prefixes are tried in turn and the first match runs. The one for quit has no colon, so any
// text that begins with it ends the run.
void run_command(LauncherPlatform* p, LauncherModel* m, const char* cmd) {
    const char* arg = nullptr;
    if (starts_with(cmd, "view:", &arg)) {
        set_view(m, arg);
    } else if (starts_with(cmd, "player:", &arg)) {
        const int n = std::atoi(arg);
        // The number is a 0-based seat, clamped at both ends: "player:0" is the first seat and -3
        // gives the same.
        m->player_focus = n < 0 ? 0 : n > VESKAR_LAUNCHER_MAX_SEATS - 1 ? VESKAR_LAUNCHER_MAX_SEATS - 1 : n;
    } else if (starts_with(cmd, "capbtn:", &arg)) {
        launcher_model_begin_capture(m, std::atoi(arg));
    } else if (starts_with(cmd, "caphk:", &arg)) {
        launcher_model_begin_hk_capture(m, std::atoi(arg));
    } else if (starts_with(cmd, "size:", &arg)) {
        int w = 0, h = 0;
        // Both numbers must be read and be positive. "size:1280x720" resizes, while "size:1280"
        // yields one number and is ignored.
        if (std::sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) s_ops->resize(p, w, h);
    } else if (starts_with(cmd, "click:", &arg)) {
        float x = 0, y = 0;
        if (std::sscanf(arg, "%f,%f", &x, &y) == 2) s_ops->click(p, x, y);
    } else if (starts_with(cmd, "key:", &arg)) {
        if (!s_ops->key(p, arg)) std::fprintf(stderr, "[dbg] unknown key: %s\n", arg);
    } else if (starts_with(cmd, "wait:", &arg)) {
        // With "wait:2" the next two steps only count down, 2 to 1 to 0, and the third runs the
        // following command. Zero, a negative number or text that is no number waits for nothing.
        s_wait = std::atoi(arg);
    } else if (starts_with(cmd, "shot:", &arg)) {
        s_ops->shot(p, arg);
    } else if (starts_with(cmd, "quit", &arg)) {
        m->exit_code = LAUNCHER_EXIT_QUIT;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
}

// The encoder hands over its output through this callback, and gathering it in memory lets the
// file be opened only after encoding has succeeded.
void collect(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<u8>*>(context);
    const u8* bytes = static_cast<const u8*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

extern "C" {

void launcher_debug_load_script(const char* script) {
    // The text is copied because strtok_r writes terminators into it and the commands keep
    // pointing there. Whatever does not fit in the buffer is cut off.
    std::snprintf(s_buffer, sizeof s_buffer, "%s", script ? script : "");
    s_count = s_next = s_wait = 0;
    char* save = nullptr;
    for (char* piece = strtok_r(s_buffer, ";", &save); piece && s_count < LAUNCHER_SCRIPT_MAX_COMMANDS;
         piece = strtok_r(nullptr, ";", &save)) {
        while (*piece == ' ') ++piece;
        // Pieces that are empty after their leading spaces are dropped: " view:settings; ;quit"
        // gives two commands.
        if (*piece) s_commands[s_count++] = piece;
    }
    s_active = s_count > 0;
}

void launcher_debug_init(void) {
    launcher_debug_load_script(psx_env_text(ENV_LNG_SCRIPT));
    if (s_active) std::fprintf(stderr, "[dbg] script: %d commands\n", s_count);
}

int launcher_debug_active(void) { return s_active ? 1 : 0; }

void launcher_debug_step(LauncherPlatform* p, LauncherModel* m) {
    // Once an exit code is set, by the script or by a screen, no more commands run and that code
    // is kept.
    if (!s_active || !m || m->exit_code) return;
    if (s_wait > 0) {
        --s_wait;
        return;
    }
    // Reached one step after the last command, once any final wait has run out, so a script
    // without a quit still closes the launcher.
    if (s_next >= s_count) {
        m->exit_code = LAUNCHER_EXIT_QUIT;
        return;
    }
    run_command(p, m, s_commands[s_next++]);
}

void launcher_debug_set_ops(const LauncherDebugOps* ops) {
    // A new table replaces the previous one whole (entries it leaves null are
    // the SDL versions): start from the defaults.
    s_ops = &k_sdl_ops;
    s_ops = static_cast<const LauncherDebugOps*>(
        psx_hooks_install(&s_installed_ops, ops, &k_sdl_ops, s_ops, sizeof s_installed_ops));
}

// Needs the GL context current and the frame still in the read buffer, hence a call between
// rendering and presenting. It reads the pixels, flips them, encodes in memory and then writes the
// file.
int launcher_capture_png(const char* path, i32 width, i32 height) {
    if (width <= 0 || height <= 0 || !path) return 0;
    const size_t row = (size_t)width * 3;
    u8* pixels = (u8*)std::malloc(row * (size_t)height);
    u8* temp = (u8*)std::malloc(row);
    if (!pixels || !temp) {
        std::free(pixels);
        std::free(temp);
        return 0;
    }
    // GL pads rows to 4 bytes by default. At width 5 a row is 15 bytes here but would be written
    // as 16, running past the buffer and skewing the picture.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    // GL reads bottom row first.
    for (i32 k = 0; k < height / 2; ++k) {
        // Swaps rows from the outside in. With height 5, rows 0 and 4 and then 1 and 3 change
        // places, and row 2 stays.
        u8* a = pixels + row * (size_t)k;
        u8* b = pixels + row * (size_t)(height - 1 - k);
        std::memcpy(temp, a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, temp, row);
    }
    std::free(temp);
    std::vector<u8> png;
    const bool encoded = stbi_write_png_to_func(collect, &png, width, height, 3, pixels, (int)row) != 0;
    std::free(pixels);
    // Opened only after a successful encode, so a failed one leaves an existing file at this path
    // untouched.
    FILE* f = encoded ? std::fopen(path, "wb") : nullptr;
    bool written = false;
    if (f) {
        written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
        // fclose stands first so the file is closed even after a short write. Its result counts
        // too, because buffered data may fail only when it is flushed.
        written = std::fclose(f) == 0 && written;
    }
    if (!written) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}

}  // extern "C"
