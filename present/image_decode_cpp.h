// Picture files decoded to RGBA bytes (R, G, B, A in memory order) for the
// window icon, the bezel artwork and the launcher's images.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/core/psx_types.h"

namespace psximg {

// The largest picture decoded: sides and file size.
constexpr int kMaxSide = 16384;
constexpr long kMaxFileBytes = 64L << 20;

struct Rgba {
    int width = 0, height = 0;
    std::vector<u8> pixels;  // width x height x 4
};

// Reads a picture's header only: true when it is a PNG, JPEG, BMP or TGA of
// at most kMaxSide pixels a side whose bytes can hold the pixels the header
// declares (the least any encoding of that format needs). Nothing is decoded,
// so a header that promises more than the file holds costs no memory.
bool check_header(const u8* data, size_t size, std::string* why = nullptr);

// Checks the header, then decodes the bytes of a picture file.
bool decode_memory(const u8* data, size_t size, Rgba& out, std::string* why = nullptr);

// Reads and decodes a PNG, JPEG, BMP or TGA file. False when the file cannot
// be read, is larger than 64 MiB or fails decode_memory; why then says which.
bool decode_file(const char* path, Rgba& out, std::string* why = nullptr);

}  // namespace psximg
