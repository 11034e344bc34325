// Images for the launcher: decoded to RGBA with stb_image, optionally
// colour-keyed, and uploaded as GL textures of the current context.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_platform.h"
#include "runtime/core/file_read.h"

// The decoder's implementation lives here, private to this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

bool within(int a, int b, int tolerance) {
    const int d = a > b ? a - b : b - a;
    return d <= tolerance;
}

LauncherTexture upload(u8* pixels, i32 w, i32 h) {
    LauncherTexture t{0, w, h};
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    launcher_image_free(pixels);
    t.id = id;
    return t;
}

LauncherTexture load(const char* path, bool key, i32 tolerance) {
    i32 w = 0, h = 0;
    u8* pixels = launcher_image_load_rgba(path, &w, &h);
    if (!pixels) return LauncherTexture{0, 0, 0};
    if (key) launcher_image_colorkey(pixels, w, h, tolerance);
    return upload(pixels, w, h);
}

}  // namespace

extern "C" {

u8* launcher_image_load_rgba(const char* path, i32* out_width, i32* out_height) {
    if (!path || !*path) return nullptr;
    int w = 0, h = 0, channels = 0;
    FILE* f = psx_file_fopen_regular(path);
    if (!f) return nullptr;
    u8* pixels = stbi_load_from_file(f, &w, &h, &channels, 4);
    std::fclose(f);
    if (!pixels) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(pixels);
        return nullptr;
    }
    if (out_width) *out_width = w;
    if (out_height) *out_height = h;
    return pixels;
}

void launcher_image_free(u8* pixels) { stbi_image_free(pixels); }

void launcher_image_colorkey(u8* rgba, i32 width, i32 height, i32 tolerance) {
    if (!rgba || width <= 0 || height <= 0) return;
    if (tolerance < 0) tolerance = 0;
    const u8 kr = rgba[0], kg = rgba[1], kb = rgba[2];
    const size_t count = (size_t)width * (size_t)height;
    for (size_t i = 0; i < count; ++i) {
        u8* px = rgba + 4 * i;
        if (within(px[0], kr, tolerance) && within(px[1], kg, tolerance) && within(px[2], kb, tolerance)) px[3] = 0;
    }
}

LauncherTexture launcher_texture_load(const char* path) { return load(path, false, 0); }

LauncherTexture launcher_texture_load_colorkey(const char* path, i32 tolerance) { return load(path, true, tolerance); }

void launcher_texture_free(LauncherTexture* t) {
    if (!t || !t->id) return;
    const GLuint id = t->id;
    glDeleteTextures(1, &id);
    t->id = 0;
}

}  // extern "C"
