// Screenshot requests and the stored-block PNG writer, the files read back
// by libpng (which checks every chunk CRC and the zlib Adler-32).
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "present/host_frontend.h"
#include "present/present_shot.h"

namespace fs = std::filesystem;

namespace {

u32 be32(const std::vector<u8>& b, size_t at) {
    return (u32)b[at] << 24 | (u32)b[at + 1] << 16 | (u32)b[at + 2] << 8 | b[at + 3];
}

// The bytes png_write_rgb writes for an image.
std::vector<u8> png_bytes(const std::vector<u8>& rgb, int w, int h) {
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(png_write_rgb(f, rgb.data(), w, h), 1);
    std::fclose(f);
    std::vector<u8> out(data, data + size);
    std::free(data);
    return out;
}

// libpng's reading of a PNG as RGB; empty when it refuses the file.
std::vector<u8> decode(const std::vector<u8>& png, int* w, int* h) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) return {};
    img.format = PNG_FORMAT_RGB;
    std::vector<u8> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    *w = (int)img.width;
    *h = (int)img.height;
    return px;
}

std::vector<u8> pattern(int w, int h) {
    std::vector<u8> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (u8)(i * 7 + i / 3);
    return rgb;
}

// The stored deflate blocks of an IDAT stream: their lengths, and the final
// flag of each.
struct Blocks {
    std::vector<size_t> len;
    std::vector<int> final_flag;
};
Blocks stored_blocks(const std::vector<u8>& png) {
    Blocks b;
    const size_t idat = 33;  // after the signature and IHDR
    EXPECT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
    size_t at = idat + 8 + 2;  // zlib header
    for (;;) {
        const int fin = png[at];
        const size_t len = png[at + 1] | png[at + 2] << 8;
        const size_t nlen = png[at + 3] | png[at + 4] << 8;
        EXPECT_EQ(len ^ 0xFFFF, nlen);
        b.len.push_back(len);
        b.final_flag.push_back(fin);
        at += 5 + len;
        if (fin) break;
    }
    return b;
}

}  // namespace

// The smallest picture: signature, IHDR, an IDAT of a 2-byte header, one
// stored block of 4 bytes (filter byte and one pixel) and the Adler-32, IEND.
TEST(PngWriter, OneByOnePixelIsSeventyTwoBytes) {
    const std::vector<u8> px = {0x12, 0xAB, 0xF0};
    const std::vector<u8> png = png_bytes(px, 1, 1);
    ASSERT_EQ(png.size(), 72u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1A\n", 8), 0);
    EXPECT_EQ(be32(png, 8), 13u);
    EXPECT_EQ(be32(png, 16), 1u);  // width
    EXPECT_EQ(be32(png, 20), 1u);  // height
    EXPECT_EQ(png[24], 8);         // bit depth
    EXPECT_EQ(png[25], 2);         // truecolour
    EXPECT_EQ(be32(png, 33), 15u);
    const std::vector<u8> stream(png.begin() + 41, png.begin() + 56);
    const std::vector<u8> expected = {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x12, 0xAB, 0xF0,
                                      // Adler-32 of 00 12 AB F0: a = 0x1AE, b = 0x280
                                      0x02, 0x80, 0x01, 0xAE};
    EXPECT_EQ(stream, expected);
    EXPECT_EQ(be32(png, 60), 0u);
    EXPECT_EQ(std::string(png.begin() + 64, png.begin() + 68), "IEND");

    int w = 0, h = 0;
    EXPECT_EQ(decode(png, &w, &h), px);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
}

// Raw images larger than one stored block are split; only the last block is
// final, and a decoder reads the pixels back exactly.
TEST(PngWriter, LargeImagesSplitIntoStoredBlocks) {
    struct Case {
        int w, h;
        size_t blocks;
    };
    const Case cases[] = {
        {640, 480, 15},  // 480 rows of 1921 bytes: 922,080 raw bytes
        {21845, 1, 2},   // 65,536 raw bytes: one byte more than a block holds
        {21844, 3, 3},   // 196,599 raw bytes
        {5, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const std::vector<u8> px = pattern(c.w, c.h);
        const std::vector<u8> png = png_bytes(px, c.w, c.h);
        const size_t raw = (size_t)c.h * (3 * (size_t)c.w + 1);
        const Blocks b = stored_blocks(png);
        EXPECT_EQ(b.len.size(), c.blocks);
        size_t total = 0;
        for (size_t i = 0; i < b.len.size(); i++) {
            total += b.len[i];
            EXPECT_EQ(b.final_flag[i], i + 1 == b.len.size() ? 1 : 0);
            if (i + 1 < b.len.size()) {
                EXPECT_EQ(b.len[i], 65535u);
            }
        }
        EXPECT_EQ(total, raw);
        int w = 0, h = 0;
        EXPECT_EQ(decode(png, &w, &h), px);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

// Requests: only the latest path of several is written, each taken request
// moves the sequence once, and a request is refused without a path, when
// headless and when the Vulkan presenter is active.
TEST(PresentShot, RequestTakeAndPublish) {
    char buf[PRESENT_SHOT_PATH_MAX];
    EXPECT_EQ(present_shot_request(nullptr), 0);
    EXPECT_EQ(present_shot_request(""), 0);
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);

    g_headless = 1;
    EXPECT_EQ(present_shot_request("a.png"), 0);
    g_headless = 0;
    g_vk_active = 1;
    EXPECT_EQ(present_shot_request("a.png"), 0);
    g_vk_active = 0;
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);

    EXPECT_EQ(present_shot_request("first.png"), 1);
    EXPECT_EQ(present_shot_request("second.png"), 1);
    EXPECT_EQ(present_shot_take(nullptr, 16), 0);
    EXPECT_EQ(present_shot_take(buf, 0), 0);
    ASSERT_EQ(present_shot_take(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "second.png");
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);  // taken once

    // Paths are kept to 511 characters and handed over to size - 1.
    const std::string long_path(600, 'p');
    ASSERT_EQ(present_shot_request(long_path.c_str()), 1);
    char small[8];
    ASSERT_EQ(present_shot_take(small, sizeof small), 1);
    EXPECT_STREQ(small, "ppppppp");
    ASSERT_EQ(present_shot_request(long_path.c_str()), 1);
    ASSERT_EQ(present_shot_take(buf, sizeof buf), 1);
    EXPECT_EQ(std::strlen(buf), 511u);

    const int seq = present_shot_seq();
    present_shot_done(1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    present_shot_done(0);
    EXPECT_EQ(present_shot_seq(), seq + 2);
    EXPECT_EQ(present_shot_ok(), 0);
}

// Saving a taken request: rows in either order with padding between them
// give the same file; a failed read-back, a file that cannot be opened and a
// write that does not reach the disk are all reported as failures.
TEST(PresentShot, SaveWritesTheFileOrReportsFailure) {
    char tmpl[] = "/tmp/psx_shot_testXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const int w = 3, h = 2, stride = 12;
    // Top row red, bottom row blue, each row padded to 12 bytes with junk.
    std::vector<u8> top_down(stride * h, 0xEE), bottom_up(stride * h, 0xEE);
    for (int x = 0; x < w; x++) {
        std::memcpy(&top_down[x * 3], "\xFF\x00\x00", 3);
        std::memcpy(&top_down[stride + x * 3], "\x00\x00\xFF", 3);
        std::memcpy(&bottom_up[stride + x * 3], "\xFF\x00\x00", 3);
        std::memcpy(&bottom_up[x * 3], "\x00\x00\xFF", 3);
    }
    const std::vector<u8> expected = {255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255};
    for (int order = 0; order < 2; order++) {
        const fs::path p = dir / ("shot" + std::to_string(order) + ".png");
        const int seq = present_shot_seq();
        EXPECT_EQ(present_shot_save(p.c_str(), order ? bottom_up.data() : top_down.data(), w, h, stride, order), 1);
        EXPECT_EQ(present_shot_seq(), seq + 1);
        EXPECT_EQ(present_shot_ok(), 1);
        std::FILE* f = std::fopen(p.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<u8> png(fs::file_size(p));
        ASSERT_EQ(std::fread(png.data(), 1, png.size(), f), png.size());
        std::fclose(f);
        int dw = 0, dh = 0;
        EXPECT_EQ(decode(png, &dw, &dh), expected);
    }

    struct Failure {
        const char* why;
        std::string path;
        bool pixels;
    };
    std::vector<Failure> failures = {
        {"read-back failed", (dir / "none.png").string(), false},
        {"directory missing", (dir / "no/such/dir.png").string(), true},
    };
    if (access("/dev/full", W_OK) == 0) failures.push_back({"disk full", "/dev/full", true});
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.why);
        const int seq = present_shot_seq();
        EXPECT_EQ(present_shot_save(f.path.c_str(), f.pixels ? top_down.data() : nullptr, w, h, stride, 0), 0);
        EXPECT_EQ(present_shot_seq(), seq + 1);
        EXPECT_EQ(present_shot_ok(), 0);
    }
    EXPECT_FALSE(fs::exists(dir / "none.png"));
    fs::remove_all(dir);
}
