// The archive inflater: zlib's raw streams at every level come back exactly;
// hand-made streams show each refusal (and a near twin that passes, so that
// the refusal is the rule under test and not a broken stream).
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "mods/mod_packages_zip_cpp.h"

using namespace QuorvaneV4::modpkg;

namespace {

std::vector<uint8_t> raw_deflate(const std::string& data, int level) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(deflateBound(&z, data.size()) + 16);
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool inflates_to(const std::vector<uint8_t>& stream, uint32_t expected, std::string* result = nullptr) {
    std::vector<uint8_t> out;
    const bool ok = inflate_exact(stream.data(), stream.size(), expected, out);
    if (result) result->assign(out.begin(), out.end());
    return ok;
}

// Writes bits LSB first; Huffman codes go most significant bit first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 8;
    void bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= (uint8_t)(((value >> i) & 1u) << used);
            ++used;
        }
    }
    void code(uint32_t code, int len) {
        for (int i = len - 1; i >= 0; --i) bits((code >> i) & 1u, 1);
    }
};

// A dynamic block whose literal table holds the literal 0 and end-of-block
// (one bit each) and whose single distance code has the given length; its
// data is the literal 0, then end-of-block.
std::vector<uint8_t> tiny_dynamic(int distance_length) {
    BitWriter w;
    w.bits(1, 1);  // final
    w.bits(2, 2);  // dynamic
    w.bits(0, 5);  // HLIT 257
    w.bits(0, 5);  // HDIST 1
    w.bits(14, 4); // HCLEN 18: up to the entry of symbol 1
    // Code-length code lengths in the stored order 16,17,18,0,8,7,9,6,10,5,11,4,12,3,13,2,14,1
    const int cl[18] = {0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    for (int v : cl) w.bits((uint32_t)v, 3);
    // Codes: 0 -> 00, 1 -> 01, 17 -> 10, 18 -> 11.
    w.code(1, 2);  // literal 0: length 1
    w.code(3, 2);
    w.bits(127, 7);  // 138 zeros
    w.code(3, 2);
    w.bits(106, 7);  // 117 zeros (symbols 1..255 done)
    w.code(1, 2);    // symbol 256: length 1
    w.code(distance_length == 1 ? 1 : 0, 2);  // the one distance code
    w.code(0, 1);  // literal 0
    w.code(1, 1);  // end of block
    return w.bytes;
}

}  // namespace

TEST(ModInflate, ZlibStreamsAtEveryLevel) {
    std::mt19937 rng(7);
    std::string noise(70000, '\0');
    for (char& c : noise) c = (char)(rng() & 0xFF);
    std::string text;
    while (text.size() < 100000) text += "The quick brown fox jumps over the lazy dog " + std::to_string(text.size() % 97);
    const std::string runs = std::string(40000, 'a') + std::string(300, 'b') + std::string(70000, 'a');
    for (const std::string* data : std::vector<const std::string*>{&noise, &text, &runs}) {
        for (int level = 0; level <= 9; ++level) {
            std::string out;
            ASSERT_TRUE(inflates_to(raw_deflate(*data, level), (uint32_t)data->size(), &out)) << "level " << level;
            EXPECT_TRUE(out == *data) << "level " << level;
        }
    }
}

TEST(ModInflate, ExactSizeOnly) {
    const std::vector<uint8_t> empty = {0x03, 0x00};  // one fixed block: end-of-block only
    EXPECT_TRUE(inflates_to(empty, 0));
    EXPECT_FALSE(inflates_to(empty, 1));  // one byte fewer than declared
    const std::vector<uint8_t> abc = raw_deflate("abcabcabc", 9);
    EXPECT_TRUE(inflates_to(abc, 9));
    EXPECT_FALSE(inflates_to(abc, 8));  // one byte more than declared
    EXPECT_FALSE(inflates_to(abc, 10));
    std::vector<uint8_t> trailing = abc;
    trailing.insert(trailing.end(), {0xFF, 0xFF, 0x00});
    EXPECT_TRUE(inflates_to(trailing, 9));  // bytes after the final block are ignored
    const std::vector<uint8_t> cut(abc.begin(), abc.end() - 1);
    EXPECT_FALSE(inflates_to(cut, 9));
}

TEST(ModInflate, StoredBlocks) {
    std::vector<uint8_t> stored = {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'};
    std::string out;
    ASSERT_TRUE(inflates_to(stored, 2, &out));
    EXPECT_EQ(out, "hi");
    stored[3] = 0xFC;  // complement does not match
    EXPECT_FALSE(inflates_to(stored, 2));
    const std::vector<uint8_t> short_data = {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h'};
    EXPECT_FALSE(inflates_to(short_data, 2));
    const std::vector<uint8_t> reserved = {0x07, 0x00};  // block type 3
    EXPECT_FALSE(inflates_to(reserved, 0));
}

TEST(ModInflate, DistancesAndTables) {
    // Fixed block: the literal 'a', then a match of length 3 at distance d,
    // then end-of-block.
    auto match = [](int distance_code) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.code(0x30 + 'a', 8);  // literals 0..143: 8-bit codes from 0x30
        w.code(1, 7);           // symbol 257: length 3
        w.code((uint32_t)distance_code, 5);
        w.code(0, 7);  // end of block
        return w.bytes;
    };
    std::string out;
    ASSERT_TRUE(inflates_to(match(0), 4, &out));  // distance 1 repeats the byte
    EXPECT_EQ(out, "aaaa");
    EXPECT_FALSE(inflates_to(match(1), 4));   // distance 2 reaches before the first byte
    EXPECT_FALSE(inflates_to(match(30), 4));  // distance symbols 30 and 31 are invalid

    ASSERT_TRUE(inflates_to(tiny_dynamic(1), 1, &out));
    EXPECT_EQ(out, std::string(1, '\0'));
    EXPECT_FALSE(inflates_to(tiny_dynamic(0), 1));  // all distance lengths zero

    BitWriter repeat_first;  // the first code-length symbol is 16
    repeat_first.bits(1, 1);
    repeat_first.bits(2, 2);
    repeat_first.bits(0, 5);
    repeat_first.bits(0, 5);
    repeat_first.bits(0, 4);  // HCLEN 4: 16, 17, 18, 0
    for (int i = 0; i < 4; ++i) repeat_first.bits(2, 3);
    repeat_first.code(1, 2);  // codes 0 -> 00, 16 -> 01, 17 -> 10, 18 -> 11
    repeat_first.bits(0, 2);
    EXPECT_FALSE(inflates_to(repeat_first.bytes, 0));
}

TEST(ModInflate, HuffmanTables) {
    DeflateHuffman h;
    const uint8_t complete[4] = {2, 1, 3, 3};
    EXPECT_TRUE(build_huffman(complete, 4, h));
    EXPECT_EQ(h.counts[1], 1);
    EXPECT_EQ(h.symbols[0], 1);  // the shortest code first
    const uint8_t incomplete[2] = {2, 0};
    EXPECT_TRUE(build_huffman(incomplete, 2, h));
    const uint8_t over[3] = {1, 1, 1};
    EXPECT_FALSE(build_huffman(over, 3, h));
    const uint8_t none[3] = {0, 0, 0};
    EXPECT_FALSE(build_huffman(none, 3, h));
    const uint8_t too_long[1] = {16};
    EXPECT_FALSE(build_huffman(too_long, 1, h));
}
