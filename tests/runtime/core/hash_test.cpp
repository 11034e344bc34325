/*
 * Checks CRC-32, SHA-256 and SHA-1 against fixed results, then checks that the way input is split
 * does not change them. The hash contexts go through init, any number of updates and one final,
 * and must match the one-shot call on the same bytes. Digests are compared as lowercase hex text,
 * so a failure prints readably.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/hash.h"

namespace {

// Reads exactly n bytes from d. The default fits a 32-byte SHA-256 digest; SHA-1 callers must pass
// 20 or it would read past their buffer.
std::string hex(const u8* d, int n = 32) {
    std::string s;
    // Two hex digits and the terminating null.
    char b[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

TEST(Crc32, CheckValueAndEmpty) {
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute("", 0), 0u);
    EXPECT_EQ(crc32_compute("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
}

// Works on the running value, starting from all ones and with no final inversion, so a result can
// be passed straight into the next update. Cuts 0 and 300 also cover an empty first or second
// part.
TEST(Crc32, SplitUpdatesEqualOneUpdate) {
    std::vector<u8> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (u8)(i * 131 + 7);
    const u32 whole = crc32_update(0xFFFFFFFFu, data.data(), data.size());
    for (size_t cut = 0; cut <= data.size(); ++cut) {
        u32 r = crc32_update(0xFFFFFFFFu, data.data(), cut);
        r = crc32_update(r, data.data() + cut, data.size() - cut);
        ASSERT_EQ(r, whole) << "cut at " << cut;
    }
    // The byte-at-a-time path agrees with the eight-byte path.
    u32 r = 0xFFFFFFFFu;
    for (u8 b : data) r = crc32_update(r, &b, 1);
    EXPECT_EQ(r, whole);
}

TEST(Crc32, FirstCallsFromManyThreadsAgree) {
    // Run in its own process by ctest, so the tables are built here.
    std::vector<std::thread> threads;
    // Sized before any thread starts, so the elements never move. Each thread writes only its own
    // element, and the joins come before the reads, so no lock is needed.
    std::vector<u32> results(8);
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop changes it while threads may still be starting.
        threads.emplace_back([&results, i] { results[i] = crc32_compute("123456789", 9); });
    }
    for (auto& t : threads) t.join();
    for (u32 r : results) EXPECT_EQ(r, 0xCBF43926u);
}

// Padding adds at least nine bytes, a marker and an eight-byte length. Length 55 therefore just
// fills one 64-byte block, while 56 spills into a second; 63, 64 and 65 surround the block edge
// itself.
TEST(Sha256, KnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        u8 one_shot[32];
        psx_sha256_compute(c.input.data(), c.input.size(), one_shot);
        EXPECT_EQ(hex(one_shot), c.digest) << "length " << c.input.size();
        // The million-byte input is checked in one shot only, sparing a million one-byte updates.
        if (c.input.size() > 1000) continue;
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        for (char ch : c.input) psx_sha256_update(&ctx, &ch, 1);
        u8 bytewise[32];
        psx_sha256_final(&ctx, bytewise);
        EXPECT_EQ(hex(bytewise), c.digest) << "byte by byte, length " << c.input.size();
    }
}

TEST(Sha256, UnevenChunksMatchOneShot) {
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = (char)(i * 7 + 1);
    u8 expect[32];
    psx_sha256_compute(data.data(), data.size(), expect);
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    size_t pos = 0, step = 1;
    while (pos < data.size()) {
        size_t n = std::min(step, data.size() - pos);
        psx_sha256_update(&ctx, data.data() + pos, n);
        pos += n;
        // The step stays within 1 to 97, so the loop always advances. The first four pieces end at
        // byte 58, and the next, 24 long, crosses the edge at 64.
        step = step * 3 % 97 + 1;  // 4, 13, 40, 24, ... crossing block edges
    }
    u8 got[32];
    psx_sha256_final(&ctx, got);
    EXPECT_EQ(hex(got), hex(expect));
    // A fixed digest also catches an error that both paths share.
    EXPECT_EQ(hex(got), "095ecb62e30793ab4b954cd6a0586d0cc91f7ea5b1332694d8da780e98676d78");
}

// FIPS 180-4 examples and the lengths around the padding boundary, one shot
// and fed in uneven pieces.
TEST(Sha1, KnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        u8 one_shot[20];
        psx_sha1_compute(c.input.data(), c.input.size(), one_shot);
        EXPECT_EQ(hex(one_shot, 20), c.digest) << "length " << c.input.size();
        PsxSha1Ctx ctx;
        psx_sha1_init(&ctx);
        size_t pos = 0, step = 1;
        // Empty input skips the loop, so final runs straight after init.
        while (pos < c.input.size()) {
            const size_t n = std::min(step, c.input.size() - pos);
            psx_sha1_update(&ctx, c.input.data() + pos, n);
            pos += n;
            // Steps run 1, 8, 57, 7, 50 and stay within 1 to 131. The third piece covers bytes 9
            // to 65 and so crosses a block edge; pieces over 64 bytes occur too.
            step = step * 7 % 131 + 1;
        }
        u8 pieces[20];
        psx_sha1_final(&ctx, pieces);
        EXPECT_EQ(hex(pieces, 20), c.digest) << "in pieces, length " << c.input.size();
    }
}

}  // namespace
