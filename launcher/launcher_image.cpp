// Images for the launcher: decoded to RGBA by the program's picture decoder
// (the same checks and limits as the bezel and the icon), optionally
// colour-keyed, and uploaded as GL textures of the current context.
#include <GL/gl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/launcher_platform.h"
#include "present/image_decode_cpp.h"
#include "runtime/core/file_read.h"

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
    psximg::Rgba picture;
    std::string why;
    if (!psximg::decode_file(path, picture, &why)) {
        // The launcher's images are optional: only one that is there and
        // refused is worth a line.
        struct stat st;
        if (::stat(path, &st) == 0) std::fprintf(stderr, "[launcher] image %s %s\n", path, why.c_str());
        return nullptr;
    }
    // The decoder's buffer comes from malloc: handed on, not copied.
    u8* pixels = picture.pixels.release();
    if (out_width) *out_width = picture.width;
    if (out_height) *out_height = picture.height;
    return pixels;
}

void launcher_image_free(u8* pixels) { std::free(pixels); }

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
