// Picture files decoded with stb_image, which is private to this file:
// every picture the program shows comes through here.
#include "present/image_decode_cpp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/core/file_read.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
// The JPEG decoder reads the Huffman tables a scan names even when the file
// never defined them; from zeroed memory such a table decodes harmlessly
// instead of shifting by whatever the allocation held.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(p, size) std::realloc(p, size)
#define STBI_FREE(p) std::free(p)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// For an empty PNG data chunk the decoder copies zero bytes to a buffer not
// yet allocated: harmless, but a null argument the undefined-behaviour
// checker of the fuzzing build stops at.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("nonnull-attribute"))), apply_to = function)
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif
#pragma GCC diagnostic pop
static_assert(STBI_MAX_DIMENSIONS == psximg::kMaxSide);

namespace psximg {

namespace {

bool fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

u64 le16(const u8* p) { return (u64)p[0] | (u64)p[1] << 8; }
u64 le32(const u8* p) { return le16(p) | le16(p + 2) << 16; }

// The fewest bytes each format needs for a w x h picture. Every bound is
// one a valid file always meets, so only a file that promises more pixels
// than it can hold is refused.

// PNG: a signature, the header chunk and the compressed rows; deflate shrinks
// data at most 1032 times.
u64 png_least(const u8* d, size_t n, u64 w, u64 h) {
    if (n < 29) return 33;
    static const u8 kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const u64 depth = d[24] ? d[24] : 1;
    const u64 channels = d[25] < 7 && kChannels[d[25]] ? kChannels[d[25]] : 1;
    const u64 row = 1 + (w * depth * channels + 7) / 8;
    return 33 + row * h / 1032;
}

// JPEG: every 8 x 8 block of the full-size component is coded in at least
// one bit (a baseline block's DC and end-of-block codes, a progressive
// file's first DC scan).
u64 jpeg_least(u64 w, u64 h) { return ((w + 7) / 8) * ((h + 7) / 8) / 8; }

// BMP: the file header, the info header and the rows (only uncompressed
// rows are decoded).
u64 bmp_least(const u8* d, size_t n, u64 w, u64 h) {
    if (n < 34) return 34;
    const u64 info = le32(d + 14);
    const u64 bits = info == 12 ? le16(d + 24) : le16(d + 28);
    return 14 + info + (w * (bits ? bits : 1) + 7) / 8 * h;
}

// TGA: the header, the image id and the colour map, then the pixels; a
// run-length packet covers at most 128 pixels with its count byte and one
// pixel.
u64 tga_least(const u8* d, size_t n, u64 w, u64 h) {
    if (n < 18) return 18;
    const u64 pixel = d[16] ? (d[16] + 7u) / 8 : 1;
    const u64 map = d[1] ? le16(d + 5) * ((d[7] + 7u) / 8) : 0;
    const u64 head = 18 + d[0] + map;
    const u64 pixels = w * h;
    return d[2] >= 8 ? head + (pixels + 127) / 128 * (1 + pixel) : head + pixels * pixel;
}

bool is_png(const u8* d, size_t n) { return n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0; }

// The decoder makes room for a PNG chunk's data before it reads it: a chunk
// that claims more bytes than the file has left would cost that much memory
// for nothing.
bool png_chunk_overlong(const u8* d, size_t n) {
    size_t i = 8;
    while (i + 8 <= n) {
        const u64 length = (u64)d[i] << 24 | (u64)d[i + 1] << 16 | (u64)d[i + 2] << 8 | d[i + 3];
        if (length > n - (i + 8)) return true;
        if (std::memcmp(d + i + 4, "IEND", 4) == 0) break;
        i += 12 + length;  // length, type, data and check value
    }
    return false;
}

// Where a JPEG's segments start: past its start-of-image marker, which the
// decoder finds after any number of fill bytes; 0 when not a JPEG.
size_t jpeg_start(const u8* d, size_t n) {
    size_t i = 0;
    while (i < n && d[i] == 0xFF) ++i;
    return i > 0 && i < n && d[i] == 0xD8 ? i + 1 : 0;
}

// stb_image trusts the code counts of a Huffman table: counts that add up to
// more than 256 symbols write past the table. Walks the segments as the
// decoder does (a scan's coded data ends at its first marker other than a
// stuffed byte or a restart; bytes past the end read as zero) and answers
// whether any table it would build is over-full.
bool jpeg_table_overfull(const u8* d, size_t n, size_t i) {
    auto at = [&](size_t k) -> u32 { return k < n ? d[k] : 0; };
    while (i < n) {
        if (d[i] != 0xFF) {  // padding or coded data
            ++i;
            continue;
        }
        while (i < n && d[i] == 0xFF) ++i;  // fill bytes
        if (i >= n) break;
        const u8 marker = d[i++];
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9) break;  // end of image
        const size_t length = at(i) << 8 | at(i + 1);
        if (length < 2) break;  // the decoder gives up here
        if (marker == 0xC4) {
            size_t p = i + 2, left = length - 2;
            while (left > 0) {
                const u32 kind = at(p++);
                if (kind >> 4 > 1 || (kind & 15) > 3) break;  // refused before it is built
                u32 count = 0;
                for (int bits = 0; bits < 16; ++bits) count += at(p++);
                if (count > 256) return true;
                if (17 + count > left) break;  // refused after it is built
                left -= 17 + count;
                p += count;
            }
        }
        i += length;
    }
    return false;
}

u64 least_bytes(const u8* d, size_t n, u64 w, u64 h) {
    if (is_png(d, n)) return png_least(d, n, w, h);
    if (jpeg_start(d, n)) return jpeg_least(w, h);
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return bmp_least(d, n, w, h);
    return tga_least(d, n, w, h);
}

}  // namespace

bool check_header(const u8* data, size_t size, std::string* why) {
    if (!data || size == 0 || size > (size_t)kMaxFileBytes) return fail(why, "is not a picture this program decodes");
    // Checked before anything reads the header: the header's own tables
    // are built while it is read.
    const size_t jpeg = jpeg_start(data, size);
    if (jpeg && jpeg_table_overfull(data, size, jpeg)) return fail(why, "holds a JPEG Huffman table of over 256 codes");
    if (is_png(data, size) && png_chunk_overlong(data, size)) return fail(why, "has a PNG chunk longer than the file");
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, (int)size, &w, &h, &channels) || w <= 0 || h <= 0)
        return fail(why, "is not a picture this program decodes");
    const std::string dims = std::to_string(w) + " x " + std::to_string(h);
    if (w > kMaxSide || h > kMaxSide)
        return fail(why, "declares " + dims + " pixels, more than " + std::to_string(kMaxSide) + " on a side");
    if (least_bytes(data, size, (u64)w, (u64)h) > size)
        return fail(why, "is shorter than the " + dims + " picture its header declares");
    // A run-length file of a few MiB can declare a picture of a GiB.
    const u64 decoded = (u64)w * (u64)h * 4;
    if (decoded > kMaxPixelBytes)
        return fail(why, "declares " + dims + " pixels, more than " + std::to_string(kMaxPixelBytes >> 20) +
                             " MiB decoded");
    return true;
}

bool decode_memory(const u8* data, size_t size, Rgba& out, std::string* why) {
    out = Rgba{};
    if (!check_header(data, size, why)) return false;
    int w = 0, h = 0, channels = 0;
    // stbi_image_free is std::free (STBI_FREE above): the buffer is kept.
    u8* decoded = stbi_load_from_memory(data, (int)size, &w, &h, &channels, 4);
    Pixels px(decoded, (size_t)w * (size_t)h * 4);
    if (!px.data()) return fail(why, "is not a picture this program decodes");
    if (w <= 0 || h <= 0) return fail(why, "is an empty picture");
    out.width = w;
    out.height = h;
    out.pixels = std::move(px);
    return true;
}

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
    return decode_memory(data.data(), data.size(), out, why);
}

}  // namespace psximg
