// Picture files decoded to RGBA bytes (R, G, B, A in memory order) for the
// window icon and the bezel artwork.
#pragma once

#include <string>
#include <vector>

#include "runtime/core/psx_types.h"

namespace psximg {

struct Rgba {
    int width = 0, height = 0;
    std::vector<u8> pixels;  // width x height x 4
};

// Reads and decodes a PNG, JPEG, BMP or TGA file. False when the file cannot
// be read, is larger than 64 MiB or does not decode to a picture of at most
// 16384 x 16384 pixels; why then says which.
bool decode_file(const char* path, Rgba& out, std::string* why = nullptr);

}  // namespace psximg
