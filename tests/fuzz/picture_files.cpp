// Picture files as the bezel artwork, the window icon and the launcher's
// images are read: PNG, JPEG, BMP and TGA through the one decoder, from
// memory and from a file. An accepted picture has the size its header
// declared, within the program's limits.
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "present/image_decode_cpp.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

constexpr char kTarget[] = "picture_files";

// Shared by both decoding routes; how says in the report which of them accepted the picture.
void check(const psximg::Rgba& out, const char* how) {
    if (out.width <= 0 || out.height <= 0 || out.width > psximg::kMaxSide || out.height > psximg::kMaxSide)
        fuzz::finding(kTarget, std::string(how) + ": a picture of " + std::to_string(out.width) + " x " +
                                   std::to_string(out.height) + " pixels was accepted");
    // Four bytes per pixel. The sides are widened before they are multiplied, so the product is
    // not computed in int.
    if (out.pixels.size() != (size_t)out.width * (size_t)out.height * 4)
        fuzz::finding(kTarget, std::string(how) + ": the pixels do not fill the picture");
}

// The stb writers may deliver one picture in several pieces, so each call appends. That is why the
// seeds clear the buffer before the next picture.
void collect(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One object serves both routes, so pixels left from the first decode would break the size
    // rule in the second check.
    psximg::Rgba out;
    if (psximg::decode_memory(data, size, out)) check(out, "memory");
    // The name has no extension, so the format has to be recognised from the bytes.
    const std::string path = fuzz::write_scratch("picture", data, size);
    if (psximg::decode_file(path.c_str(), out)) check(out, "file");
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    constexpr int kSide = 12;
    std::vector<uint8_t> rgba(kSide * kSide * 4);
    // The cast wraps modulo 256 (i = 20 gives 260, stored as 4), and 13 is odd, so the 576 bytes
    // take on every value.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = (uint8_t)(i * 13);
    std::vector<uint8_t> b;
    stbi_write_png_to_func(collect, &b, kSide, kSide, 4, rgba.data(), kSide * 4);
    sink("rgba.png", b);
    b.clear();
    // The same buffer read as one channel: only its first 144 bytes are used, with rows of 12
    // bytes instead of 48.
    stbi_write_png_to_func(collect, &b, kSide, kSide, 1, rgba.data(), kSide);
    sink("grey.png", b);
    b.clear();
    stbi_write_jpg_to_func(collect, &b, kSide, kSide, 3, rgba.data(), 80);
    sink("rgb.jpg", b);
    b.clear();
    stbi_write_bmp_to_func(collect, &b, kSide, kSide, 3, rgba.data());
    sink("rgb.bmp", b);
    for (int rle = 0; rle < 2; ++rle) {
        b.clear();
        // A global switch of the stb writer, so it has to be set before each write.
        stbi_write_tga_with_rle = rle;
        stbi_write_tga_to_func(collect, &b, kSide, kSide, 4, rgba.data());
        sink(rle ? "rle.tga" : "raw.tga", b);
    }
}
