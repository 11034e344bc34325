// Helpers of the debug commands: word arrays, card transactions, the PNG
// writer (read back with libpng), function-trace filters and range lists.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "diag/debug_helpers.h"
#include "diag/debug_server_cpp.h"

namespace {

// The position goes back to 0 before each call, so each array starts the buffer again.
TEST(WordArray, BoundedByTheBuffer) {
    char buf[64];
    size_t pos = 0;
    append_word_array(buf, sizeof buf, &pos, nullptr, 0);
    EXPECT_STREQ(buf, "[]");
    const u32 words[4] = {1, 0xDEADBEEF, 3, 4};
    pos = 0;
    append_word_array(buf, sizeof buf, &pos, words, 2);
    EXPECT_STREQ(buf, "[\"0x00000001\",\"0xDEADBEEF\"]");
    // 40 bytes: the first word fits (pos 1 < 24), the second starts at 13,
    // the third at 26 is refused (not more than 16 bytes before the end).
    char small[40];
    pos = 0;
    append_word_array(small, sizeof small, &pos, words, 4);
    // The two words take 1 + 12 + 1 + 12 = 26 characters, and the closing bracket still has room
    // in the 40 bytes. A refused word ends the list but leaves it well formed.
    EXPECT_STREQ(small, "[\"0x00000001\",\"0xDEADBEEF\"]");
}

// Renders one card transaction through the real command path and returns the reply without line
// breaks. The lambda captures nothing, so it can reach the record only because t is static; the
// memset keeps one call's fields out of the next.
std::string card_json(u16 bytes, u8 reason) {
    static SioCardTxnRecord t;
    std::memset(&t, 0, sizeof t);
    t.seq = 7;
    t.byte_count = bytes;
    t.close_reason = reason;
    t.first_command = 0x52;
    // Counting up in one array and down from 255 in the other tells sent bytes from answers: the
    // first pair is 0x00 and 0xFF.
    for (int i = 0; i < SIO_CARD_TXN_BYTES; ++i) t.sent[i] = (u8)i, t.answers[i] = (u8)(255 - i);
    static std::string out;
    DebugCommandHandler h = [](int, const char*) { emit_card_txn_json(&t, 1); };
    size_t len = 0;
    const char* text = psx_diag::run_handler(h, 0, "", &len);
    out.clear();
    for (size_t i = 0; i < len; ++i)
        if (text[i] != '\n') out += text[i];
    return out;
}

TEST(CardTransaction, ListsAtMostTheRecordedBytes) {
    // A byte count of 300 is more than the record stores, so both lists stop at 256 entries.
    nlohmann::json j = nlohmann::json::parse(card_json(300, 1));
    EXPECT_EQ(j["tx"].size(), 256u);
    EXPECT_EQ(j["rx"].size(), 256u);
    EXPECT_EQ(j["rx"][0], "0xFF");
    EXPECT_EQ(j["end_reason"], "success");
    EXPECT_EQ(j["cmd"], "0x52");
    EXPECT_EQ(j["live"], true);
    // Close reason 9 has no name of its own and comes out as "unknown".
    j = nlohmann::json::parse(card_json(1, 9));
    EXPECT_EQ(j["tx"], nlohmann::json::array({"0x00"}));
    EXPECT_EQ(j["end_reason"], "unknown");
    j = nlohmann::json::parse(card_json(0, 0));
    EXPECT_TRUE(j["tx"].empty() && j["rx"].empty());
}

// Decodes a PNG with libpng; returns the RGB bytes, empty on failure.
std::vector<u8> decode_png(const std::vector<u8>& file, u32* w, u32* h) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) return {};
    // The format is set between the two libpng calls: PNG_IMAGE_SIZE depends on it, here 3 bytes a
    // pixel, and the second call converts to it. On either failure w and h stay unwritten.
    img.format = PNG_FORMAT_RGB;
    std::vector<u8> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    *w = img.width;
    *h = img.height;
    return px;
}

// The stream's buffer and size are dependable only after fclose, so the copy comes after it; the
// buffer then belongs to the caller and is freed here.
std::vector<u8> write_png(const std::vector<u8>& rgb, u32 w, u32 h) {
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    EXPECT_EQ(png_write_rgb(f, rgb.data(), w, h), 1);
    std::fclose(f);
    std::vector<u8> out(data, data + size);
    std::free(data);
    return out;
}

TEST(PngWriter, DecodesAndSplitsStoredBlocks) {
    struct Case {
        u32 w, h;
        size_t blocks;
    };
    // 1x1: 4 bytes of image data in one block; 200x120: 72,120 bytes in two.
    for (const Case c : {Case{1, 1, 1}, Case{200, 120, 2}}) {
        std::vector<u8> rgb(c.w * c.h * 3);
        // Since 31 is odd, the pattern runs through 256 different bytes before it repeats, and a
        // shifted or swapped row shows up.
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (u8)(i * 31 + 7);
        const std::vector<u8> file = write_png(rgb, c.w, c.h);
        u32 w = 0, h = 0;
        EXPECT_EQ(decode_png(file, &w, &h), rgb) << c.w;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // Walk the stored blocks of the IDAT stream: only the last is final.
        const u8* p = file.data() + 8 + 25;  // signature, IHDR chunk
        // The IHDR chunk is 4 bytes of length, 4 of type, 13 of data and 4 of CRC, 25 in all. So p
        // is at the IDAT length and the type follows 4 bytes later.
        ASSERT_EQ(std::memcmp(p + 4, "IDAT", 4), 0);
        // Skips the chunk's length and type, then the two-byte zlib header. The walk relies on one
        // IDAT chunk holding the whole stream.
        const u8* z = p + 8 + 2;
        size_t blocks = 0;
        for (bool final = false; !final; ++blocks) {
            // A stored block has 5 bytes of header: the final flag in bit 0, the length in two
            // bytes with the low one first, then its complement.
            final = z[0] & 1;
            const u32 n = z[1] | (z[2] << 8);
            EXPECT_EQ((u16)~n, (u16)(z[3] | (z[4] << 8)));
            if (c.w == 1) EXPECT_EQ(n, 4u);
            z += 5 + n;
        }
        EXPECT_EQ(blocks, c.blocks);
    }
}

TEST(FnDumpFilters, DefaultsAndClamps) {
    // The 9s are values no default has, so each one must have been overwritten by the parse.
    u64 sl = 9, sh = 9;
    u32 al = 9, ah = 9;
    int n = 0;
    fn_dump_parse("{}", &sl, &sh, &al, &ah, &n);
    EXPECT_EQ(sl, 0u);
    EXPECT_EQ(sh, 0u);
    EXPECT_EQ(al, 0u);
    EXPECT_EQ(ah, 0xFFFFFFFFu);
    EXPECT_EQ(n, 256);
    // Numbers and hexadecimal strings are both accepted; a count of 0 is raised to 1.
    fn_dump_parse(R"({"count":0,"addr_hi":4096,"seq_lo":"0x10"})", &sl, &sh, &al, &ah, &n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(ah, 0x1000u);
    EXPECT_EQ(sl, 16u);
    fn_dump_parse(R"({"count":5000})", &sl, &sh, &al, &ah, &n);
    EXPECT_EQ(n, 2048);
}

TEST(TraceRanges, ParseTable) {
    struct Case {
        const char* text;
        int capacity;
        int want;
    };
    // The result is the number of ranges, -1 for malformed text or -2 when there are more than the
    // capacity. Blank text is zero ranges, while an empty range after the last semicolon is an
    // error.
    const Case cases[] = {
        {"", 4, 0},
        {"  \t ", 4, 0},
        {"0x100,0x200", 4, 1},
        {" 0x100 , 0x200 ; 0x300,0x304 ", 4, 2},
        {"0x200,0x100", 4, -1},
        {"0x100,0x200;", 4, -1},
        {"0x100 0x200", 4, -1},
        {"-1,0x200", 4, -1},
        {"0x100,0x200x", 4, -1},
        {"0x100000000,0x200000000", 4, -1},
        {"1,2;3,4;5,6", 2, -2},
        {"0x80000300,0x200", 4, -1},  // masked to 0x300 before the comparison
        {"0x80000100,0x200", 4, 1},
    };
    for (const Case& c : cases) {
        TraceRange r[4];
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, r, c.capacity), c.want) << c.text;
    }
    TraceRange r[2];
    ASSERT_EQ(psx_debug_parse_trace_ranges("0xA0000100,0x200", r, 2), 1);
    EXPECT_EQ(r[0].lo, 0x100u);
    // A null text is an error, unlike an empty one, and so is a negative capacity.
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, r, 2), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", r, -1), -1);
}

}  // namespace
