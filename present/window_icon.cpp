// Locating and applying the window icon.
#include "present/window_icon.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "present/sdl_host.h"
#include "runtime/core/file_read.h"

// stb_image for PNG only, private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;

namespace {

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
    fs::path base = parent_of_absolute(std::getenv("APPIMAGE"));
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

// The whole file; empty on any failure.
std::string read_file(const char* path) {
    std::string data;
    FILE* f = psx_file_fopen_regular(path);
    if (!f) return data;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        data.resize((size_t)size);
        if (std::fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
    }
    std::fclose(f);
    return data;
}

}  // namespace

extern "C" {

const char* psx_window_icon_path(const char* argv0) {
    if (s_icon_resolved) return s_icon_path;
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
    const std::string data = read_file(path);
    if (data.empty() || data.size() > 0x7FFFFFFF) return;
    int w = 0, h = 0, channels = 0;
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(data.data()), (int)data.size(), &w, &h,
                                        &channels, 4);
    if (!px) return;
    if (w > 0 && h > 0) {
        // R, G, B, A bytes in memory order.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888);
        if (s) {
            SDL_SetWindowIcon(static_cast<SDL_Window*>(window), s);
            SDL_FreeSurface(s);
        }
    }
    stbi_image_free(px);
}

}  // extern "C"
