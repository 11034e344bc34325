// Picture files decoded to RGBA bytes (R, G, B, A in memory order) for the
// window icon, the bezel artwork and the launcher's images.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/core/psx_types.h"

namespace psximg {

// The largest picture decoded: sides, file size and decoded pixels (256 MiB,
// 8,192 x 8,192 at four bytes a pixel).
constexpr int kMaxSide = 16384;
constexpr long kMaxFileBytes = 64L << 20;
constexpr u64 kMaxPixelBytes = 256ull << 20;

// The decoder's own buffer, handed on rather than copied: a large picture
// is then held once. Its bytes come from malloc and go back with free.
class Pixels {
public:
    Pixels() = default;
    Pixels(u8* bytes, size_t size) : bytes_(bytes), size_(bytes ? size : 0) {}
    u8* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Gives the bytes to the caller, who frees them with std::free.
    u8* release() {
        size_ = 0;
        return bytes_.release();
    }

private:
    struct Free {
        void operator()(u8* p) const { std::free(p); }
    };
    std::unique_ptr<u8, Free> bytes_;
    size_t size_ = 0;
};

struct Rgba {
    int width = 0, height = 0;
    Pixels pixels;  // width x height x 4
};

// Reads a picture's header only: true when it is a PNG, JPEG, BMP or TGA of
// at most kMaxSide pixels a side and kMaxPixelBytes decoded, whose bytes can
// hold the pixels the header declares (the least any encoding of that format
// needs). Nothing is decoded, so a refused header costs no memory.
bool check_header(const u8* data, size_t size, std::string* why = nullptr);

// Checks the header, then decodes the bytes of a picture file.
bool decode_memory(const u8* data, size_t size, Rgba& out, std::string* why = nullptr);

// Reads and decodes a PNG, JPEG, BMP or TGA file. False when the file cannot
// be read, is larger than 64 MiB or fails decode_memory; why then says which.
bool decode_file(const char* path, Rgba& out, std::string* why = nullptr);

}  // namespace psximg
