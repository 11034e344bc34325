// Picture files decoded with stb_image, which is private to this file.
#include "present/image_decode_cpp.h"

#include <cstdio>

#include "runtime/core/file_read.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace psximg {

namespace {

constexpr long kMaxFileBytes = 64L << 20;

bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

}  // namespace

bool decode_file(const char* path, Rgba& out, std::string* why) {
    out = Rgba{};
    FILE* f = path && path[0] ? psx_file_fopen_regular(path) : nullptr;
    if (!f) return fail(why, "cannot be opened");
    std::vector<u8> data;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    bool read = size > 0 && size <= kMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
    if (read) {
        data.resize((size_t)size);
        read = std::fread(data.data(), 1, data.size(), f) == data.size();
    }
    std::fclose(f);
    if (!read) return fail(why, size > kMaxFileBytes ? "is larger than 64 MiB" : "cannot be read");
    int w = 0, h = 0, channels = 0;
    stbi_uc* px = stbi_load_from_memory(data.data(), (int)data.size(), &w, &h, &channels, 4);
    if (!px) return fail(why, "is not a picture this program decodes");
    if (w > 0 && h > 0) {
        out.width = w;
        out.height = h;
        out.pixels.assign(px, px + (size_t)w * (size_t)h * 4);
    }
    stbi_image_free(px);
    return out.width > 0 || fail(why, "is an empty picture");
}

}  // namespace psximg
