// Locating and applying the window icon.
#include "present/window_icon.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "present/image_decode_cpp.h"
#include "present/sdl_host.h"

namespace fs = std::filesystem;

namespace {

// Finds a PNG near the program, remembers its path and gives the decoded picture to SDL as a
// window's icon. Applying the icon goes through the path lookup, whose first call settles the
// answer in this static buffer; a later call's argv0 is ignored.
char s_icon_path[4096];
bool s_icon_resolved = false;

// The parent directory of a path made absolute; empty when it cannot be.
fs::path parent_of_absolute(const char* p) {
    if (!p || !p[0]) return {};
    std::error_code ec;
    const fs::path abs = fs::absolute(fs::path(p), ec);
    if (ec || abs.empty()) return {};
    return abs.parent_path();
}

fs::path base_directory(const char* argv0) {
    // APPIMAGE: set by the AppImage runtime, not a switch.
    fs::path base = parent_of_absolute(std::getenv("APPIMAGE"));
    // A bare name resolves against the working directory: "game" started in /opt/x gives /opt/x,
    // so SDL's base path is reached only when argv0 is null, empty or cannot be made absolute.
    if (base.empty()) base = parent_of_absolute(argv0);
    if (base.empty()) {
        char sdl[4096];
        if (sdlh_base_path(sdl, sizeof sdl)) base = sdl;
    }
    return base.empty() ? fs::path(".") : base;
}

bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

extern "C" {

const char* psx_window_icon_path(const char* argv0) {
    if (s_icon_resolved) return s_icon_path;
    // Set before the search so that a miss is kept too, with the zero-initialised buffer as the
    // empty string.
    s_icon_resolved = true;
    const fs::path base = base_directory(argv0);
    for (const fs::path& p : {base / "assets" / "quorvane.png", base / "quorvane.png",
                              base / ".." / "assets" / "quorvane.png"}) {
        if (!regular_file(p)) continue;
        std::snprintf(s_icon_path, sizeof s_icon_path, "%s", p.c_str());
        break;
    }
    return s_icon_path;
}

void psx_apply_window_icon(void* window, const char* argv0) {
    if (!window) return;
    const char* path = psx_window_icon_path(argv0);
    if (!path[0]) return;
    psximg::Rgba icon;
    if (!psximg::decode_file(path, icon)) return;
    // R, G, B, A bytes in memory order.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.width, icon.height, 32,
                                                        icon.width * 4, SDL_PIXELFORMAT_ABGR8888);
    if (s) {
        SDL_SetWindowIcon(static_cast<SDL_Window*>(window), s);
        SDL_FreeSurface(s);
    }
}

}  // extern "C"
