// The PNG writer of the debug server's captures and the presenter's
// screenshots: RGB images in stored (uncompressed) deflate blocks, so that
// no compression library is needed. The CRC is the core's CRC-32.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_helpers.h"
#include "runtime/core/hash.h"

namespace {

// Builds the image data in memory and writes a PNG chunk by chunk to a file that the caller opened
// and still has to close. png_write_rgb puts a filter byte before each row, wraps the rows in a
// zlib stream and hands it to png_chunk, which adds length and CRC. A failed write returns 0 and
// leaves the earlier output in the file.
constexpr u8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr u32 kStoredMax = 65535;
constexpr u32 kAdlerMod = 65521;

void put_be32(u8* p, u32 v) {
    p[0] = (u8)(v >> 24);
    p[1] = (u8)(v >> 16);
    p[2] = (u8)(v >> 8);
    p[3] = (u8)v;
}

u32 adler32(const u8* data, size_t len) {
    u32 a = 1, b = 0;
    for (size_t i = 0; i < len; ++i) {
        a = (a + data[i]) % kAdlerMod;
        b = (b + a) % kAdlerMod;
    }
    return (b << 16) | a;
}

}  // namespace

extern "C" {

int png_chunk(FILE* f, const char type[4], const u8* data, u32 length) {
    u8 head[8];
    put_be32(head, length);
    std::memcpy(head + 4, type, 4);
    // The CRC leaves out the length field. The starting value and the final inversion are applied
    // here, so the running value passes unchanged from the type to the data.
    u32 crc = crc32_update(0xFFFFFFFFu, head + 4, 4);
    if (length) crc = crc32_update(crc, data, length);
    u8 tail[4];
    put_be32(tail, crc ^ 0xFFFFFFFFu);
    return std::fwrite(head, 1, 8, f) == 8 && (length == 0 || std::fwrite(data, 1, length, f) == length) &&
           std::fwrite(tail, 1, 4, f) == 4;
}

int png_write_rgb(FILE* f, const u8* rgb, u32 width, u32 height) {
    if (!f || !rgb || width == 0 || height == 0) return 0;  // PNG has no empty images
    if (std::fwrite(kSignature, 1, sizeof kSignature, f) != sizeof kSignature) return 0;
    u8 ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filters
    ihdr[12] = 0;  // no interlace
    if (!png_chunk(f, "IHDR", ihdr, sizeof ihdr)) return 0;

    const size_t row = (size_t)width * 3 + 1;
    const size_t raw_len = row * height;
    const size_t blocks = raw_len == 0 ? 1 : (raw_len + kStoredMax - 1) / kStoredMax;
    // For 640 x 480, row is 1921, raw_len 922080, blocks 15 (14 full, one of 4590 bytes) and z_len
    // 922161.
    const size_t z_len = 2 + blocks * 5 + raw_len + 4;
    if (z_len > 0xFFFFFFFFu) return 0;
    u8* raw = static_cast<u8*>(std::malloc(raw_len ? raw_len : 1));
    u8* z = static_cast<u8*>(std::malloc(z_len));
    if (!raw || !z) {
        std::free(raw);
        std::free(z);
        return 0;
    }
    for (u32 y = 0; y < height; ++y) {
        raw[y * row] = 0;  // filter: none
        std::memcpy(raw + y * row + 1, rgb + (size_t)y * width * 3, (size_t)width * 3);
    }
    size_t o = 0;
    z[o++] = 0x78;
    z[o++] = 0x01;
    size_t done = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const u32 n = (u32)(raw_len - done < kStoredMax ? raw_len - done : kStoredMax);
        // A stored block starts with its final-block flag, then its length, low byte first, and
        // the complement of that length: 4590 (0x11EE) is written as EE 11 11 EE.
        z[o++] = b + 1 == blocks ? 1 : 0;
        z[o++] = (u8)n;
        z[o++] = (u8)(n >> 8);
        z[o++] = (u8)~n;
        z[o++] = (u8)(~n >> 8);
        std::memcpy(z + o, raw + done, n);
        o += n;
        done += n;
    }
    // The checksum covers the filter bytes too and is stored high byte first, unlike the block
    // lengths.
    put_be32(z + o, adler32(raw, raw_len));
    o += 4;
    const int ok = png_chunk(f, "IDAT", z, (u32)o) && png_chunk(f, "IEND", nullptr, 0);
    std::free(raw);
    std::free(z);
    return ok;
}

}  // extern "C"
