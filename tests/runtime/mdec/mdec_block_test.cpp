// MDEC arithmetic: run-length block decoding, the inverse transform, colour
// conversion, and the SSE2 paths against the scalar definitions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "runtime/mdec/mdec_block_cpp.h"

using namespace psx::mdec;

namespace {

// Leaves the dequantised coefficients in place, so tests can read them.
void no_transform(i16*, const i16*) {}

struct Decoded {
    i16 block[64];
    int result;
    u32 pos;
    u32 started;
};

Decoded decode(const std::vector<u16>& h, u32 start = 0, int q0 = 1, int qk = 1) {
    u8 quant[64];
    std::memset(quant, qk, sizeof quant);
    quant[0] = (u8)q0;
    i16 scale[64] = {};
    Decoded d{};
    d.pos = start;
    d.result = decode_rle_block(d.block, quant, scale, h.data(), &d.pos, (u32)h.size(), &d.started, no_transform);
    return d;
}

u16 hw(int field6, int value10) { return (u16)((field6 << 10) | (value10 & 0x3FF)); }

}  // namespace

TEST(MdecZigzag, IsTheTransposedZigzagScan) {
    const u8 head[16] = {0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(kZigzagToLinear[k], head[k]) << k;
    EXPECT_EQ(kZigzagToLinear[63], 63);
    EXPECT_EQ(kZigzagToLinear[62], 55);  // cell (6, 7): row 6, column 7
    bool seen[64] = {};
    for (int k = 0; k < 64; ++k) seen[kZigzagToLinear[k]] = true;
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(seen[i]) << i;
}

TEST(MdecRle, FirstCoefficient) {
    struct Case {
        int q0;
        int value;
        int expected;
    } cases[] = {
        {2, 10, 10 * 2 * 16 - 8},    // half a step toward zero
        {2, -10, -10 * 2 * 16 + 8},  //
        {5, 0, 0},                   // no bias for zero
        {0, 7, 7 * 32},              // q = 0: v * 32, no bias
        {0, -512, -0x4000},          //
        {255, 511, 0x3FFF},          // clamped
        {255, -512, -0x4000},        //
    };
    for (const Case& c : cases) {
        Decoded d = decode({hw(3, c.value), kEndOfBlock}, 0, c.q0);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.block[0], c.expected) << "q0=" << c.q0 << " v=" << c.value;
        for (int i = 1; i < 64; ++i) EXPECT_EQ(d.block[i], 0);
        EXPECT_EQ(d.pos, 2u);
        EXPECT_EQ(d.started, 1u);
    }
}

TEST(MdecRle, LaterCoefficientsUseQuantScaleRunAndZigzag) {
    // qs = 3, quant entries 2: g = 6. k goes 1 (run 0), then 4 (run 2).
    Decoded d = decode({hw(3, 1), hw(0, 5), hw(2, -7), kEndOfBlock}, 0, 1, 2);
    EXPECT_EQ(d.block[kZigzagToLinear[1]], ((5 * 6) & ~7) * 2 - 8);
    EXPECT_EQ(d.block[kZigzagToLinear[4]], ((-7 * 6) & ~7) * 2 + 8);
    EXPECT_EQ(d.pos, 4u);
    int nonzero = 0;
    for (int i = 0; i < 64; ++i) nonzero += d.block[i] != 0;
    EXPECT_EQ(nonzero, 3);

    // The whole 6-bit field is the quant scale: qs = 40, g = 80.
    Decoded wide = decode({hw(40, 1), hw(0, 5), kEndOfBlock}, 0, 1, 2);
    EXPECT_EQ(wide.block[kZigzagToLinear[1]], ((5 * 80) & ~7) * 2 - 8);

    // A zero quant entry under a non-zero scale: v * 32 without bias, still
    // at the zigzag position.
    u8 quant[64];
    std::memset(quant, 2, sizeof quant);
    quant[1] = 0;
    i16 scale[64] = {};
    const u16 h[] = {hw(3, 1), hw(0, 5), kEndOfBlock};
    Decoded z{};
    decode_rle_block(z.block, quant, scale, h, &z.pos, 3, &z.started, no_transform);
    EXPECT_EQ(z.block[kZigzagToLinear[1]], 5 * 32);
}

TEST(MdecRle, ScaleZeroBlocksUseNoTableAndArrivalOrder) {
    // Quant scale 0 in the first halfword: every coefficient, the first
    // included, is v * 32 (no table, no bias) and lands at index k.
    Decoded d = decode({hw(0, 3), hw(0, 5), hw(2, -7), hw(0, 511), hw(57, -512), kEndOfBlock}, 0, 2, 2);
    EXPECT_EQ(d.result, 1);
    std::vector<int> want(64, 0);
    want[0] = 3 * 32;
    want[1] = 5 * 32;
    want[4] = -7 * 32;
    want[5] = 0x3FE0;   // 511 * 32
    want[63] = -0x4000;  // -512 * 32, at the limit
    for (int i = 0; i < 64; ++i) EXPECT_EQ(d.block[i], want[i]) << "index " << i;
    EXPECT_EQ(d.pos, 5u) << "k = 63 ends the block before its end marker";

    // The same stream with scale 1 goes through the table and the zigzag.
    Decoded q = decode({hw(1, 3), hw(0, 5), hw(2, -7), kEndOfBlock}, 0, 2, 2);
    EXPECT_EQ(q.block[0], 3 * 2 * 16 - 8);
    EXPECT_EQ(q.block[kZigzagToLinear[1]], ((5 * 2) & ~7) * 2 - 8);
    EXPECT_EQ(q.block[1], 0);
}

TEST(MdecRle, RunPastTheEndStopsWithoutStoring) {
    // k = 1, then 1 + 62 + 1 = 64 > 63: that halfword is consumed, nothing stored.
    Decoded d = decode({hw(1, 1), hw(0, 5), hw(62, 9), hw(0, 9), kEndOfBlock}, 0, 1, 1);
    for (int i = 1; i < 64; ++i) {
        if (i == kZigzagToLinear[1]) continue;
        EXPECT_EQ(d.block[i], 0) << i;
    }
    EXPECT_NE(d.block[kZigzagToLinear[1]], 0);
    EXPECT_EQ(d.pos, 3u);
    EXPECT_EQ(d.result, 1);
}

TEST(MdecRle, SixtyThreeCoefficientsLeaveTheEndMarkerForTheNextBlock) {
    std::vector<u16> h = {hw(1, 1)};
    for (int k = 1; k <= 63; ++k) h.push_back(hw(0, 2));
    h.push_back(kEndOfBlock);  // padding after a full block
    h.push_back(kEndOfBlock);
    h.push_back(hw(1, 20));
    h.push_back(kEndOfBlock);
    Decoded first = decode(h);
    EXPECT_EQ(first.pos, 64u);
    EXPECT_EQ(first.block[63], ((2 * 1) & ~7) * 2 - 8);
    Decoded second = decode(h, first.pos);
    EXPECT_EQ(second.block[0], 20 * 16 - 8);  // leading end markers skipped
    EXPECT_EQ(second.pos, (u32)h.size());
}

TEST(MdecRle, InputExhaustion) {
    Decoded none = decode({hw(1, 1)}, 1);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.started, 0u);

    // Only end markers left: the last one becomes the first halfword.
    Decoded pad = decode({kEndOfBlock, kEndOfBlock}, 0, 0);
    EXPECT_EQ(pad.result, 1);
    EXPECT_EQ(pad.started, 1u);
    EXPECT_EQ(pad.block[0], -0x4000);  // 10-bit value of 0xFE00 is -512, q = 0
    EXPECT_EQ(pad.pos, 2u);

    // A block cut short after its first halfword still counts.
    Decoded cut = decode({hw(1, 3), hw(0, 4)}, 0);
    EXPECT_EQ(cut.result, 1);
    EXPECT_EQ(cut.pos, 2u);
}

TEST(MdecScaleTable, StoredTransposedAndShifted) {
    i16 m[64], s[64];
    for (int i = 0; i < 64; ++i) m[i] = (i16)(i * 100 - 3000);
    store_scale_table(s, m);
    EXPECT_EQ(s[8 * 2 + 5], (i16)(m[8 * 5 + 2] >> 3));
    EXPECT_EQ(s[1], (i16)(m[8] >> 3));
    EXPECT_EQ(s[0], -375);  // -3000 >> 3
    EXPECT_EQ(s[8], (i16)(-2900 >> 3));
}

// A diagonal scale table of 0x4000 halves in each pass and transposes.
TEST(MdecIdct, ScalarDefinitionOnHandValues) {
    i16 s[64] = {};
    for (int j = 0; j < 8; ++j) s[9 * j] = 0x4000;
    i16 x[64] = {};
    x[8] = 100;     // row 1, column 0
    x[3] = -100;    // row 0, column 3
    x[63] = 600;    // saturates
    idct_scalar(x, s);
    EXPECT_EQ(x[1], 25);    // (((100 * 0x4000 + 0x4000) >> 15) + 1) >> 1
    EXPECT_EQ(x[24], -25);  // transposed to row 3, column 0
    EXPECT_EQ(x[63], 127);
    EXPECT_EQ(x[8], 0);
}

TEST(MdecIdct, SecondPassDiscardsTheTopBitsBeforeRounding) {
    // One non-zero scale entry 0x4000: T[0] is about dc / 2, and the second
    // sum T[0] * 0x4000 keeps only its low 24 bits: 1200 gives T = 600 and
    // 600 * 2^14 * 2^8 = 0x96000000, negative. The other inputs only meet
    // zero scale entries.
    struct Case {
        i16 dc;
        i16 pixel;
    } cases[] = {{100, 25}, {-100, -25}, {600, 127}, {-600, -128}, {1200, -128}, {2046, 0}, {4096, 0}};
    i16 s[64] = {};
    s[0] = 0x4000;
    for (const Case& c : cases) {
        for (IdctFn f : {idct_scalar, idct_block_dc_only, idct_block_sse2}) {
            i16 x[64] = {};
            x[0] = c.dc;
            f(x, s);
            EXPECT_EQ(x[0], c.pixel) << c.dc;
            for (int i = 1; i < 64; ++i) EXPECT_EQ(x[i], 0);
        }
        i16 x[64] = {};
        x[0] = c.dc;
        x[1] = 77;  // meets S[8j + 1] = 0: same result through both full passes
        idct_block_sse2(x, s);
        EXPECT_EQ(x[0], c.pixel) << c.dc;
    }
}

TEST(MdecIdct, FirstCoefficientOnlyBlocks) {
    // Constant first column of S (first row of the table as sent): all equal.
    i16 s[64];
    for (int i = 0; i < 64; ++i) s[i] = (i16)((i % 8 == 0) ? 0x5A8 : (i * 37 - 900));
    i16 x[64] = {};
    x[0] = 600;
    idct_block_sse2(x, s);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(x[i], x[0]);
    EXPECT_NE(x[0], 0);

    i16 zero_scale[64] = {};
    i16 y[64] = {};
    y[0] = 0x3FFF;
    idct_block_sse2(y, zero_scale);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(y[i], 0);
}

TEST(MdecIdct, Sse2EqualsScalarOverRandomBlocks) {
    std::mt19937 rng(12345);
    auto rnd16 = [&]() { return (i16)(u16)(rng() & 0xFFFF); };
    for (int iter = 0; iter < 4000; ++iter) {
        i16 s[64], x[64];
        int kind = iter % 4;
        for (int i = 0; i < 64; ++i) {
            s[i] = kind == 0 ? (i16)((int)(rng() % 4096) - 2048) : rnd16();
            x[i] = kind == 3 ? (i16)((int)(rng() % 0x8000) - 0x4000) : rnd16();
        }
        if (kind == 1) {  // extreme values: every sum wraps
            for (int i = 0; i < 64; ++i) {
                s[i] = (rng() & 1) ? -32768 : 32767;
                x[i] = (rng() & 1) ? -32768 : 32767;
            }
        }
        if (kind == 2) {  // sparse: zero rows in both passes, some DC-only
            for (int i = 0; i < 64; ++i)
                if (rng() % 8) x[i] = 0;
            if (iter % 8 == 2) std::memset(x + 1, 0, 63 * sizeof(i16));
        }
        i16 a[64], b[64];
        std::memcpy(a, x, sizeof a);
        std::memcpy(b, x, sizeof b);
        idct_scalar(a, s);
        idct_block_sse2(b, s);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "iteration " << iter;
        if (kind == 2 && iter % 8 == 2) {
            std::memcpy(b, x, sizeof b);
            idct_block_dc_only(b, s);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "iteration " << iter;
        }
    }
}

TEST(MdecColour, EdgeValues) {
    struct Case {
        int y, cb, cr;
        int r, g, b;
    } cases[] = {
        {-128, -128, 0, -128, -84, 127},  // B = fold(-355): wraps to 157, clamps
        {127, 0, 127, -128, 36, 127},     // R = fold(305): wraps to -207, clamps
        {0, 127, -128, -128, 48, 127},
        {-128, 0, 0, -128, -128, -128},
        {127, 0, 0, 127, 127, 127},
        {37, 0, 0, 37, 37, 37},
        {0, 1, -1, -1, 0, 2},
    };
    for (const Case& c : cases) {
        Rgb o = convert_pixel(c.y, c.cb, c.cr);
        EXPECT_EQ(o.r, c.r) << c.y << "," << c.cb << "," << c.cr;
        EXPECT_EQ(o.g, c.g) << c.y << "," << c.cb << "," << c.cr;
        EXPECT_EQ(o.b, c.b) << c.y << "," << c.cb << "," << c.cr;
    }
}

TEST(MdecColour, Pixel15Components) {
    // u = 255 -> 31, u = 3 -> 0, u = 4 -> 1.
    Rgb c{127, 3 - 128, 4 - 128};
    EXPECT_EQ(pack_pixel15(c, false, false), 31 | 0 << 5 | 1 << 10);
    EXPECT_EQ(pack_pixel15(c, true, false), (31 | 0 << 5 | 1 << 10) ^ 0x4210);
    EXPECT_EQ(pack_pixel15(c, false, true), 0x8000 | 31 | 1 << 10);
    Rgb mid{-128 + 0xFB, -128 + 0xF8, 0};  // (0xF8 + 4) >> 3 = 31; 128 -> 16
    EXPECT_EQ(pack_pixel15(mid, false, false), 31 | 31 << 5 | 16 << 10);
}

TEST(MdecColour, Row24Sse2EqualsScalarOverAllChromaPairs) {
    i16 y[8];
    for (int cb = -128; cb < 128; ++cb) {
        for (int cr = -128; cr < 128; ++cr) {
            i16 cbs[4] = {(i16)cb, (i16)cr, (i16)-cb, 0};
            i16 crs[4] = {(i16)cr, (i16)cb, (i16)(-1 - cr), (i16)cb};
            int y0 = ((cb + 128) * 8 + (cr & 31)) & 0xFF;  // sweeps every Y
            for (int i = 0; i < 8; ++i) y[i] = (i16)((y0 + 32 * i) % 256 - 128);
            for (u8 sign : {(u8)0, (u8)128}) {
                u8 a[24], b[24];
                encode_row24_scalar(y, cbs, crs, sign, a);
                mdec_encode_row24_sse2(y, cbs, crs, sign, b);
                ASSERT_EQ(0, std::memcmp(a, b, 24)) << "cb=" << cb << " cr=" << cr << " sign=" << (int)sign;
            }
        }
    }
}

TEST(MdecColour, Row24BytesAreFoldedPlus128OrSigned) {
    i16 y[8] = {-128, -1, 0, 1, 127, 50, -50, 3};
    i16 zero[4] = {};
    u8 out[24];
    mdec_encode_row24_sse2(y, zero, zero, 0, out);
    for (int p = 0; p < 8; ++p)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[3 * p + c], (u8)(y[p] + 128));
    mdec_encode_row24_sse2(y, zero, zero, 128, out);
    for (int p = 0; p < 8; ++p)
        for (int c = 0; c < 3; ++c) EXPECT_EQ((i8)out[3 * p + c], y[p]);
}

TEST(MdecMacroblock, LayoutOfLuminanceAndChroma) {
    i16 blocks[kMacroblockBlocks][64] = {};
    const i16 lum[4] = {-100, -10, 20, 90};  // Y1, Y2, Y3, Y4
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 64; ++i) blocks[kY1 + b][i] = lum[b];
    blocks[kCr][8 * 3 + 5] = 40;  // serves rows 6-7, columns 10-11
    u8 out[768];
    encode_macroblock24(blocks, false, out, mdec_encode_row24_sse2);
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) {
            int yv = lum[(i >= 8) * 2 + (j >= 8)];
            int cr = (i / 2 == 3 && j / 2 == 5) ? 40 : 0;
            Rgb c = convert_pixel(yv, 0, cr);
            const u8* px = out + 3 * (16 * i + j);
            ASSERT_EQ(px[0], (u8)(c.r + 128)) << i << "," << j;
            ASSERT_EQ(px[1], (u8)(c.g + 128)) << i << "," << j;
            ASSERT_EQ(px[2], (u8)(c.b + 128)) << i << "," << j;
        }
    }
    u8 out15[512];
    encode_macroblock15(blocks, true, true, out15, mdec_encode_row24_sse2);
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) {
            int yv = lum[(i >= 8) * 2 + (j >= 8)];
            int cr = (i / 2 == 3 && j / 2 == 5) ? 40 : 0;
            u16 want = pack_pixel15(convert_pixel(yv, 0, cr), true, true);
            u16 got = (u16)(out15[2 * (16 * i + j)] | out15[2 * (16 * i + j) + 1] << 8);
            ASSERT_EQ(got, want) << i << "," << j;
        }
    }
}

TEST(MdecMacroblock, ScalarAndSse2DecodeAgreeOnRandomStreams) {
    std::mt19937 rng(777);
    std::vector<u16> h;
    for (int blk = 0; blk < 6 * 40; ++blk) {
        u16 first = (u16)(rng() & 0xFFFF);
        h.push_back(first == kEndOfBlock ? 0 : first);
        int coeffs = (int)(rng() % 12);
        for (int c = 0; c < coeffs; ++c) {
            u16 w = (u16)(((rng() % 6) << 10) | (rng() & 0x3FF));
            h.push_back(w == kEndOfBlock ? 0 : w);
        }
        h.push_back(kEndOfBlock);
    }
    u8 qy[64], qc[64];
    i16 s[64];
    for (int i = 0; i < 64; ++i) {
        qy[i] = (u8)(1 + rng() % 40);
        qc[i] = (u8)(1 + rng() % 40);
        s[i] = (i16)((int)(rng() % 8192) - 4096);
    }
    for (int depth : {2, 3}) {
        for (bool sgn : {false, true}) {
            std::vector<u8> a(40 * 768), b(40 * 768);
            u32 na = decode_macroblocks(h.data(), (u32)h.size(), qy, qc, s, depth, sgn, true, false, a.data(), 40);
            u32 nb = decode_macroblocks(h.data(), (u32)h.size(), qy, qc, s, depth, sgn, true, true, b.data(), 40);
            ASSERT_EQ(na, 40u);
            ASSERT_EQ(nb, 40u);
            ASSERT_EQ(a, b) << "depth " << depth << " signed " << sgn;
        }
    }
}

namespace {
void broken_idct(i16* block, const i16* scale) {
    bool has_ac = block[1] != 0;  // only blocks with more than a first coefficient
    idct_block_sse2(block, scale);
    if (has_ac) block[63] ^= 1;
}
void broken_row(const i16* y, const i16* cb, const i16* cr, u8 sign, u8* out) {
    mdec_encode_row24_sse2(y, cb, cr, sign, out);
    if (sign) out[23] ^= 1;  // only the signed rows are wrong
}
}  // namespace

TEST(MdecSelfCheck, PassesForTheFastPathsAndNamesAMismatch) {
    char msg[200] = "untouched";
    EXPECT_TRUE(self_check(idct_block_sse2, mdec_encode_row24_sse2, msg, sizeof msg));
    EXPECT_STREQ(msg, "untouched");

    EXPECT_FALSE(self_check(broken_idct, mdec_encode_row24_sse2, msg, sizeof msg));
    EXPECT_NE(std::strstr(msg, "inverse transform"), nullptr) << msg;

    EXPECT_FALSE(self_check(idct_block_sse2, broken_row, msg, sizeof msg));
    EXPECT_NE(std::strstr(msg, "colour conversion"), nullptr) << msg;
    EXPECT_NE(std::strstr(msg, "test row 256"), nullptr) << msg;

    char tiny[8];
    EXPECT_FALSE(self_check(broken_idct, mdec_encode_row24_sse2, tiny, sizeof tiny));
    EXPECT_EQ(std::strlen(tiny), sizeof tiny - 1);
}

// A mismatch stops the program with a message, as any fatal halt does (exit
// status 1, reason on standard error), not with a bare abort.
TEST(MdecSelfCheckDeathTest, MismatchHaltsWithAMessage) {
    char dir[] = "/tmp/mdec_selfcheck_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    EXPECT_EXIT(
        {
            if (chdir(dir) != 0) std::abort();  // the halt writes its report here
            self_check_or_halt(idct_block_sse2, broken_row);
        },
        ::testing::ExitedWithCode(1), "MDEC self-check: fast colour conversion differs");
    self_check_or_halt(idct_block_sse2, mdec_encode_row24_sse2);  // returns when they agree
    std::filesystem::remove_all(dir);
}
