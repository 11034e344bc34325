// The picture decoder behind the bezel artwork, the window icon and the
// launcher's images: pictures of every format decode, and a header that
// promises more pixels than its file holds, or more than the program takes,
// is refused from the header alone.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "present/image_decode_cpp.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using Bytes = std::vector<u8>;

void collect(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<u8*>(data), static_cast<u8*>(data) + size);
}

// A 64 x 64 picture with a gradient, so that no encoder can shrink it to
// almost nothing.
Bytes encode(const std::string& format) {
    constexpr int kSide = 64;
    std::vector<u8> rgb(kSide * kSide * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (u8)(i * 7 + i / 191);
    Bytes out;
    if (format == "png") stbi_write_png_to_func(collect, &out, kSide, kSide, 3, rgb.data(), kSide * 3);
    if (format == "jpeg") stbi_write_jpg_to_func(collect, &out, kSide, kSide, 3, rgb.data(), 90);
    if (format == "bmp") stbi_write_bmp_to_func(collect, &out, kSide, kSide, 3, rgb.data());
    if (format == "tga" || format == "tga-rle") {
        stbi_write_tga_with_rle = format == "tga-rle";
        stbi_write_tga_to_func(collect, &out, kSide, kSide, 3, rgb.data());
    }
    return out;
}

void put_be16(Bytes& b, size_t at, unsigned v) {
    b[at] = (u8)(v >> 8);
    b[at + 1] = (u8)v;
}
void put_le16(Bytes& b, size_t at, unsigned v) {
    b[at] = (u8)v;
    b[at + 1] = (u8)(v >> 8);
}

// Makes the header declare side x side pixels, the data left as it is.
void declare_side(Bytes& b, const std::string& format, unsigned side) {
    if (format == "png") {
        put_be16(b, 18, side);  // width and height are big-endian words at 16 and 20
        put_be16(b, 22, side);
    } else if (format == "jpeg") {
        for (size_t i = 2; i + 8 < b.size(); ++i) {
            if (b[i] != 0xFF || b[i + 1] != 0xC0) continue;  // the frame header
            put_be16(b, i + 5, side);
            put_be16(b, i + 7, side);
            return;
        }
        FAIL() << "no frame header";
    } else if (format == "bmp") {
        put_le16(b, 18, side);
        put_le16(b, 22, side);
    } else {
        put_le16(b, 12, side);
        put_le16(b, 14, side);
    }
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Whether the file is refused with the reason while the process's peak
// memory grows by less than 32 MiB.
bool refused_small(const std::string& path, const std::string& want) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    psximg::Rgba out;
    std::string why;
    const bool decoded = psximg::decode_file(path.c_str(), out, &why);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const long grown_kib = after.ru_maxrss - before.ru_maxrss;
    return !decoded && why == want && grown_kib < 32 * 1024;
}

// A run-length grey TGA of width x height pixels, every packet a run of 128
// pixels of one shade: the smallest file that can declare such a picture.
Bytes rle_grey_tga(unsigned width, unsigned height) {
    Bytes b(18, 0);
    b[2] = 11;  // run-length, grey
    put_le16(b, 12, width);
    put_le16(b, 14, height);
    b[16] = 8;
    b[17] = 0x20;  // rows top first, as they lie in memory
    const size_t packets = ((size_t)width * height + 127) / 128;
    b.reserve(18 + packets * 2);
    for (size_t i = 0; i < packets; ++i) {
        b.push_back(0x80 | 127);
        b.push_back((u8)(i * 37));
    }
    return b;
}

std::string write_temp(const std::string& name, const Bytes& b) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
    return path;
}

long peak_kib() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

}  // namespace

// Every format decodes; declaring 16,000 pixels a side over the same data
// is refused by the header check, naming the size.
TEST(PictureDecode, FormatsDecodeAndOverlongHeadersAreRefused) {
    for (const char* format : {"png", "jpeg", "bmp", "tga", "tga-rle"}) {
        SCOPED_TRACE(format);
        Bytes file = encode(format);
        ASSERT_FALSE(file.empty());
        psximg::Rgba out;
        std::string why;
        ASSERT_TRUE(psximg::decode_memory(file.data(), file.size(), out, &why)) << why;
        EXPECT_EQ(out.width, 64);
        EXPECT_EQ(out.height, 64);
        EXPECT_EQ(out.pixels.size(), 64u * 64u * 4u);

        declare_side(file, format, 16000);
        EXPECT_FALSE(psximg::check_header(file.data(), file.size(), &why));
        EXPECT_EQ(why, "is shorter than the 16000 x 16000 picture its header declares");
        EXPECT_FALSE(psximg::decode_memory(file.data(), file.size(), out, &why));
        EXPECT_EQ(out.width, 0);
    }
}

// An uncompressed picture one byte short of its pixels is refused; at
// exactly its size it decodes (the bound is the least a file can hold).
TEST(PictureDecode, UncompressedBoundIsExact) {
    const Bytes tga = encode("tga");
    const size_t exact = 18 + 64 * 64 * 3;
    ASSERT_GE(tga.size(), exact);
    std::string why;
    EXPECT_TRUE(psximg::check_header(tga.data(), exact, &why)) << why;
    EXPECT_FALSE(psximg::check_header(tga.data(), exact - 1, &why));
}

// The files that once made the decoders allocate gigabytes or write past a
// table: each is refused at once, with the reason, and the process grows by
// little.
TEST(PictureDecode, HostileFilesAreRefusedWithLittleMemory) {
    const std::string dir = std::string(PSX_SOURCE_DIR) + "/tests/fuzz/findings/picture_files/";
    struct Case {
        const char* file;
        const char* why;
    };
    const Case cases[] = {
        {"bezel_tga_16384sq_18B.tga", "is shorter than the 16384 x 16384 picture its header declares"},
        {"bezel_tga_rle_16384sq_18B.tga", "is shorter than the 16384 x 16384 picture its header declares"},
        {"launcher_tga_32767x16383_18B.tga", "declares 32767 x 16383 pixels, more than 16384 on a side"},
        {"launcher_tga_8208x65328_90B.tga", "declares 8208 x 65328 pixels, more than 16384 on a side"},
        // Refused before the decoder builds the table past its end.
        {"jpeg_huffman_counts_over_256", "holds a JPEG Huffman table of over 256 codes"},
        // Refused before the decoder makes room for 1.9 GB of data.
        {"png_chunk_longer_than_file", "has a PNG chunk longer than the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + c.file;
        ASSERT_FALSE(read_file(path).empty());
        // In a child, whose peak memory is its own to measure.
        EXPECT_EXIT(std::exit(refused_small(path, c.why) ? 0 : 1), ::testing::ExitedWithCode(0), "");
    }
}

// The decoded picture is bounded too: a 4 MiB run-length file declaring
// 16,384 x 16,384 pixels (a GiB decoded) is refused from its header, and
// so is one row over 8,192 x 8,192.
TEST(PictureDecode, PicturesOverTheDecodedBoundAreRefused) {
    struct Case {
        unsigned w, h;
        const char* why;
    };
    const Case cases[] = {
        {16384, 16384, "declares 16384 x 16384 pixels, more than 256 MiB decoded"},
        {8192, 8193, "declares 8192 x 8193 pixels, more than 256 MiB decoded"},
        {16384, 4097, "declares 16384 x 4097 pixels, more than 256 MiB decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = write_temp("rle_over_bound.tga", rle_grey_tga(c.w, c.h));
        EXPECT_EXIT(std::exit(refused_small(path, c.why) ? 0 : 1), ::testing::ExitedWithCode(0), "");
    }
}

// A picture at the bound, 8,192 x 8,192 (256 MiB decoded), loads; the
// decoded pixels are held once (the decoder's grey buffer of 64 MiB and its
// RGBA result, not a copy of that result besides).
TEST(PictureDecode, PictureAtTheDecodedBoundLoadsHeldOnce) {
    constexpr unsigned kSide = 8192;
    const std::string path = write_temp("rle_at_bound.tga", rle_grey_tga(kSide, kSide));
    auto decode = [&] {
        const long before = peak_kib();
        psximg::Rgba out;
        std::string why;
        if (!psximg::decode_file(path.c_str(), out, &why)) return false;
        const long grown_mib = (peak_kib() - before) / 1024;
        const u8* last = out.pixels.data() + out.pixels.size() - 4;  // the last run's shade, opaque
        const u8 shade = (u8)((kSide * kSide / 128 - 1) * 37);
        return out.width == (int)kSide && out.height == (int)kSide && out.pixels.size() == 256ull << 20 &&
               last[0] == shade && last[1] == shade && last[2] == shade && last[3] == 255 && grown_mib < 400;
    };
    EXPECT_EXIT(std::exit(decode() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
