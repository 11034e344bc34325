// MDEC arithmetic: block decoding, inverse transform, colour conversion and
// the self-check of the SSE2 paths against the scalar definitions.
#include "runtime/mdec/mdec_block_cpp.h"

#include "runtime/core/fatal.h"

#include <emmintrin.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace psx::mdec {

namespace {

// JPEG zigzag scan, transposed: entry k = 8 * column + row of the k-th cell.
constexpr std::array<u8, 64> make_zigzag_to_linear() {
    // s numbers the 15 anti-diagonals and lo..hi are the rows r that stay inside the 8x8 grid.
    // Even diagonals run r downwards and odd ones upwards, so the table starts 0, 8, 1, 2, 9, 16.
    // Row 0, column 1 gives entry 8, because the block is stored column first until the transform
    // turns it.
    std::array<u8, 64> t{};
    int k = 0;
    for (int s = 0; s < 15; ++s) {
        int lo = s < 8 ? 0 : s - 7;
        int hi = s < 8 ? s : 7;
        if (s % 2 == 0) {
            for (int r = hi; r >= lo; --r) t[k++] = (u8)(8 * (s - r) + r);
        } else {
            for (int r = lo; r <= hi; ++r) t[k++] = (u8)(8 * (s - r) + r);
        }
    }
    return t;
}
constexpr std::array<u8, 64> kZigzag = make_zigzag_to_linear();

// The shift pair moves bit 9 into the sign position and back: 0x1FF gives 511, 0x200 gives -512,
// 0x3FF gives -1. The upper six bits drop out, so callers can pass the whole halfword.
inline int signed10(u16 w) { return (int)((i32)((u32)w << 22) >> 22); }

// Half a quantisation step toward zero.
inline int rounding_bias(u16 w) {
    // A zero value gets no bias, so an explicitly coded zero stays zero after dequantisation.
    int v = signed10(w);
    return v == 0 ? 0 : (v < 0 ? 8 : -8);
}

inline i16 clamp_coeff(i32 x) { return (i16)(x < -0x4000 ? -0x4000 : (x > 0x3FFF ? 0x3FFF : x)); }

inline i16 clamp_pixel(i32 x) { return (i16)(x < -128 ? -128 : (x > 127 ? 127 : x)); }

// Low 9 bits as a signed number, then clamped to the signed 8-bit range.
inline int fold(int x) {
    // The XOR and subtraction sign-extend bit 8, so values beyond nine bits wrap before they are
    // clamped. 200 stays 200 and becomes 127, but 300 wraps to -212 and becomes -128. A plain
    // clamp would give 127 for both.
    int v = ((x & 0x1FF) ^ 0x100) - 0x100;
    return v < -128 ? -128 : (v > 127 ? 127 : v);
}

// Tells self_check which scalar form to use as the reference for a block.
inline bool only_first_coefficient(const i16* block) {
    for (int i = 1; i < 64; ++i)
        if (block[i] != 0) return false;
    return true;
}

// Unsigned arithmetic makes the wrap modulo 2^32 well defined, so a fixed seed gives the same test
// data on each run.
inline u32 lcg_next(u32 x) { return 1664525u * x + 1013904223u; }

}  // namespace

// The constexpr entries make this a compile-time constant, ready before any dynamic initialiser
// runs. The header's extern declaration gives the const array external linkage.
const u8 kZigzagToLinear[64] = {
#define Z(i) kZigzag[i]
    Z(0),  Z(1),  Z(2),  Z(3),  Z(4),  Z(5),  Z(6),  Z(7),  Z(8),  Z(9),  Z(10), Z(11), Z(12),
    Z(13), Z(14), Z(15), Z(16), Z(17), Z(18), Z(19), Z(20), Z(21), Z(22), Z(23), Z(24), Z(25),
    Z(26), Z(27), Z(28), Z(29), Z(30), Z(31), Z(32), Z(33), Z(34), Z(35), Z(36), Z(37), Z(38),
    Z(39), Z(40), Z(41), Z(42), Z(43), Z(44), Z(45), Z(46), Z(47), Z(48), Z(49), Z(50), Z(51),
    Z(52), Z(53), Z(54), Z(55), Z(56), Z(57), Z(58), Z(59), Z(60), Z(61), Z(62), Z(63),
#undef Z
};

// The transposition puts the eight factors of one output position side by side, so both passes can
// take dot products over contiguous rows. The shift is arithmetic and leaves 13-bit factors:
// 0x5A82 (23170) becomes 2896. Together with coefficients limited to 15 bits, this keeps a sum of
// eight products within 2^29.
void store_scale_table(i16* scale, const i16* received) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) scale[8 * c + r] = (i16)(received[8 * r + c] >> 3);
}

int decode_rle_block(i16* block, const u8* quant, const i16* scale, const u16* h, u32* pos, u32 n,
                     u32* blocks_started, IdctFn idct) {
    // The stream stores only the coefficients it codes, so everything it skips must already be
    // zero.
    std::memset(block, 0, kBlockCoeffs * sizeof(i16));
    u32 p = *pos;
    // On empty input neither *pos nor *blocks_started changes, but the block has already been
    // cleared.
    if (p >= n) return 0;
    ++*blocks_started;

    // Leading end markers are padding; the last halfword taken is the first
    // of the block.
    u16 w;
    // If the input ends while still in padding, the last marker itself becomes the first halfword:
    // 0xFE00 reads as quant scale 63 and value -512.
    do {
        w = h[p++];
    } while (w == kEndOfBlock && p < n);

    // A block with quant scale 0 uses no quantisation table at all, the
    // first coefficient included: every value is v x 32 and lands at its
    // arrival index k, without the zigzag reordering (as the console does).
    const int qs = w >> 10;
    int q = quant[0];
    int v = signed10(w);
    // The first coefficient uses quant[0] but not the block's scale, which only matters here by
    // being zero or not. With v = 100 and q = 2 the result is 3200 - 8 = 3192.
    block[0] = clamp_coeff(qs != 0 && q != 0 ? v * q * 16 + rounding_bias(w) : v * 32);

    int k = 0;
    while (p < n) {
        w = h[p++];
        if (w == kEndOfBlock) break;
        // The upper six bits count the zero coefficients to skip: from k = 0, 0x0803 skips two and
        // puts value 3 at k = 3.
        k += (w >> 10) + 1;
        // A run past the end finishes the block; its halfword is consumed but nothing is stored.
        if (k > 63) break;
        v = signed10(w);
        if (qs == 0) {
            block[k] = clamp_coeff(v * 32);
        } else {
            int g = quant[k] * qs;
            // The mask rounds down to a multiple of 8, also for negative products, so the two
            // signs are not mirror images. With g = 19, v = 3 gives 57, 56, 112 and finally 104,
            // while v = -3 gives -57, -64, -128 and finally -120. A zero table entry falls back to
            // v x 32.
            block[kZigzagToLinear[k]] = clamp_coeff(g != 0 ? ((v * g) & ~7) * 2 + rounding_bias(w) : v * 32);
        }
        // Position 63 completes the block without waiting for an end marker. If one follows, the
        // next call skips it as leading padding.
        if (k == 63) break;
    }
    *pos = p;
    idct(block, scale);
    return 1;
}

// ---------------------------------------------------------------------------
// Inverse transform: the scalar definition.

void idct_scalar(i16* block, const i16* scale) {
    i16 t[64];
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            // The sum is unsigned so that overflow wraps as it does in the SSE2 lanes; signed
            // overflow would be undefined.
            u32 sum = 0;
            for (int k = 0; k < 8; ++k) sum += (u32)((i32)scale[8 * j + k] * (i32)block[8 * i + k]);
            // Adding 0x4000, half of 2^15, rounds to nearest. The result goes to t transposed, so
            // the second pass also works along rows and the output comes out row by row.
            t[8 * j + i] = (i16)(u16)(u32)((i32)(sum + 0x4000u) >> 15);
        }
    }
    for (int r = 0; r < 8; ++r) {
        for (int j = 0; j < 8; ++j) {
            u32 sum = 0;
            for (int k = 0; k < 8; ++k) sum += (u32)((i32)scale[8 * j + k] * (i32)t[8 * r + k]);
            // Shifting left by 8 discards all but the low 24 bits of the sum, so the shift by 23
            // yields a nine-bit signed value that wraps before the clamp. A result of 300 becomes
            // -212 and then -128. The added 0x400000 is again half a unit.
            block[8 * r + j] = clamp_pixel((i32)((sum << 8) + 0x400000u) >> 23);
        }
    }
}

void idct_block_dc_only(i16* block, const i16* scale) {
    // The value is read first because the loops below overwrite block[0].
    i32 dc = block[0];
    i16 t[8];
    // With one input coefficient only column 0 of the intermediate matrix can be non-zero, so
    // eight values replace 64. For dc = 1000 and a factor of 2896 this gives 88, and the second
    // pass turns that into 8.
    for (int j = 0; j < 8; ++j) t[j] = (i16)(u16)(u32)((i32)((u32)(dc * scale[8 * j]) + 0x4000u) >> 15);
    for (int r = 0; r < 8; ++r) {
        // Shifting before the multiplication gives the same result modulo 2^32 as shifting the
        // finished sum in idct_scalar.
        u32 tr = (u32)(i32)t[r] << 8;
        for (int j = 0; j < 8; ++j)
            block[8 * r + j] = clamp_pixel((i32)(tr * (u32)(i32)scale[8 * j] + 0x400000u) >> 23);
    }
}

// ---------------------------------------------------------------------------
// Inverse transform: SSE2.

namespace {

inline bool vec_is_zero(__m128i v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
}

// Horizontal sums of four vectors of four 32-bit partial sums.
inline __m128i reduce4(__m128i a, __m128i b, __m128i c, __m128i d) {
    // Each addition folds the upper half of a vector onto its lower half while the interleaving
    // keeps the sources apart, so the result holds the totals of a, b, c and d in lanes 0 to 3.
    __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
}

// lo[j] / hi[j - 4] = sum over k of s[j][k] * v[k], modulo 2^32.
inline void row_dots(const __m128i* s, __m128i v, __m128i* lo, __m128i* hi) {
    *lo = reduce4(_mm_madd_epi16(s[0], v), _mm_madd_epi16(s[1], v), _mm_madd_epi16(s[2], v),
                  _mm_madd_epi16(s[3], v));
    *hi = reduce4(_mm_madd_epi16(s[4], v), _mm_madd_epi16(s[5], v), _mm_madd_epi16(s[6], v),
                  _mm_madd_epi16(s[7], v));
}

inline void transpose8x8(const __m128i* r, __m128i* c) {
    // Three rounds of interleaving, on 16-, 32- and 64-bit units, leave lane i of c[j] equal to
    // lane j of r[i].
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    c[0] = _mm_unpacklo_epi64(b0, b4);
    c[1] = _mm_unpackhi_epi64(b0, b4);
    c[2] = _mm_unpacklo_epi64(b1, b5);
    c[3] = _mm_unpackhi_epi64(b1, b5);
    c[4] = _mm_unpacklo_epi64(b2, b6);
    c[5] = _mm_unpackhi_epi64(b2, b6);
    c[6] = _mm_unpacklo_epi64(b3, b7);
    c[7] = _mm_unpackhi_epi64(b3, b7);
}

// Low 16 bits of each 32-bit lane, as signed values, packed into 8 lanes.
inline __m128i low16_pack(__m128i lo, __m128i hi) {
    // Sign-extending the low half first keeps the saturating pack from altering anything. A lane
    // of 0x00018000 becomes -32768, as the scalar cast gives, where packing it directly would give
    // 32767.
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

}  // namespace

void idct_block_sse2(i16* block, const i16* scale) {
    __m128i x[8];
    __m128i rest = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i) {
        x[i] = _mm_loadu_si128((const __m128i*)(block + 8 * i));
        // Shifting x[0] by two bytes drops coefficient 0, so rest collects only the other 63.
        rest = _mm_or_si128(rest, i == 0 ? _mm_srli_si128(x[0], 2) : x[i]);
    }
    if (vec_is_zero(rest)) {
        idct_block_dc_only(block, scale);
        return;
    }
    __m128i s[8];
    for (int j = 0; j < 8; ++j) s[j] = _mm_loadu_si128((const __m128i*)(scale + 8 * j));

    // First pass: u[i][j] = T[8j + i]; all-zero input rows give zeros.
    const __m128i round1 = _mm_set1_epi32(0x4000);
    __m128i u[8];
    for (int i = 0; i < 8; ++i) {
        // The skip is exact: a zero sum plus the rounding constant still shifts down to 0. The
        // same holds for zero rows in the second pass.
        if (vec_is_zero(x[i])) {
            u[i] = _mm_setzero_si128();
            continue;
        }
        __m128i lo, hi;
        row_dots(s, x[i], &lo, &hi);
        lo = _mm_srai_epi32(_mm_add_epi32(lo, round1), 15);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, round1), 15);
        u[i] = low16_pack(lo, hi);
    }
    __m128i t[8];
    transpose8x8(u, t);

    // Second pass over the rows of T.
    const __m128i round2 = _mm_set1_epi32(0x400000);
    const __m128i pmin = _mm_set1_epi16(-128), pmax = _mm_set1_epi16(127);
    for (int r = 0; r < 8; ++r) {
        __m128i out = _mm_setzero_si128();
        if (!vec_is_zero(t[r])) {
            __m128i lo, hi;
            row_dots(s, t[r], &lo, &hi);
            lo = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(lo, 8), round2), 23);
            hi = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(hi, 8), round2), 23);
            // The shifts leave values in -256..255, so the pack to 16 bits loses nothing and the
            // min/max pair does the clamping of clamp_pixel.
            out = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), pmin), pmax);
        }
        // Writing into block is fine here because the whole input was loaded into x at the start.
        _mm_storeu_si128((__m128i*)(block + 8 * r), out);
    }
}

// ---------------------------------------------------------------------------
// Colour conversion.

Rgb convert_pixel(int y, int cb, int cr) {
    Rgb c;
    // The factors are the usual JPEG ones in 1/256 units (359/256 is about 1.402), and adding 128
    // rounds to nearest. With y = 127 and cr = 127 the offset is 178; the sum 305 wraps to -207
    // and folds to -128.
    c.r = fold(y + ((359 * cr + 128) >> 8));
    // Only the Cb product loses its low five bits, rounding down: cb = 1 gives -96 instead of -88.
    // The mask must come before the Cr product is added.
    c.g = fold(y + ((((-88 * cb) & ~31) + (-183 * cr) + 128) >> 8));
    c.b = fold(y + ((454 * cb + 128) >> 8));
    return c;
}

void encode_row24_scalar(const i16* y8, const i16* cb4, const i16* cr4, u8 sign, u8* out24) {
    for (int p = 0; p < 8; ++p) {
        Rgb c = convert_pixel(y8[p], cb4[p >> 1], cr4[p >> 1]);
        // Adding 128 maps -128..127 to 0..255, and sign 128 flips the top bit back to two's
        // complement: 5 becomes 0x85 unsigned and 0x05 signed.
        out24[3 * p + 0] = (u8)((u8)(c.r + 128) ^ sign);
        out24[3 * p + 1] = (u8)((u8)(c.g + 128) ^ sign);
        out24[3 * p + 2] = (u8)((u8)(c.b + 128) ^ sign);
    }
}

void mdec_encode_row24_sse2(const i16* y8, const i16* cb4, const i16* cr4, u8 sign, u8* out24) {
    const __m128i one = _mm_set1_epi16(1);
    __m128i cb = _mm_loadl_epi64((const __m128i*)cb4);
    __m128i cr = _mm_loadl_epi64((const __m128i*)cr4);
    __m128i y = _mm_loadu_si128((const __m128i*)y8);

    // Pairs (sample, 1) against (factor, 128) give factor * sample + 128.
    __m128i r32 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cr, one), _mm_set1_epi32((128 << 16) | 359)), 8);
    __m128i b32 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cb, one), _mm_set1_epi32((128 << 16) | 454)), 8);
    // The 16-bit product is exact for samples in -128..127, the range the transforms deliver; its
    // magnitude is at most 11264.
    __m128i gcb = _mm_and_si128(_mm_mullo_epi16(cb, _mm_set1_epi16(-88)), _mm_set1_epi16(~31));
    __m128i g32 = _mm_madd_epi16(_mm_unpacklo_epi16(gcb, cr), _mm_set1_epi32((i32)(((u32)(u16)-183 << 16) | 1u)));
    g32 = _mm_srai_epi32(_mm_add_epi32(g32, _mm_set1_epi32(128)), 8);

    // Each chroma offset serves two neighbouring pixels.
    __m128i r16 = _mm_packs_epi32(r32, r32), g16 = _mm_packs_epi32(g32, g32), b16 = _mm_packs_epi32(b32, b32);
    r16 = _mm_add_epi16(y, _mm_unpacklo_epi16(r16, r16));
    g16 = _mm_add_epi16(y, _mm_unpacklo_epi16(g16, g16));
    b16 = _mm_add_epi16(y, _mm_unpacklo_epi16(b16, b16));
    // Fold: sign-extend the low 9 bits, then saturate to signed bytes.
    r16 = _mm_srai_epi16(_mm_slli_epi16(r16, 7), 7);
    g16 = _mm_srai_epi16(_mm_slli_epi16(g16, 7), 7);
    b16 = _mm_srai_epi16(_mm_slli_epi16(b16, 7), 7);
    // The packed bytes are already signed, the reverse of the scalar path, so unsigned output
    // needs the 0x80 flip and signed output needs none.
    const __m128i flip = _mm_set1_epi8((char)(sign ^ 0x80));
    __m128i rg = _mm_xor_si128(_mm_packs_epi16(r16, g16), flip);
    __m128i bb = _mm_xor_si128(_mm_packs_epi16(b16, b16), flip);

    // SSE2 has no general byte shuffle, so the three-byte interleave goes through buffers. This
    // also keeps the write to exactly 24 bytes.
    alignas(16) u8 rgb[16], bbytes[16];
    _mm_store_si128((__m128i*)rgb, rg);
    _mm_store_si128((__m128i*)bbytes, bb);
    for (int p = 0; p < 8; ++p) {
        out24[3 * p + 0] = rgb[p];
        out24[3 * p + 1] = rgb[8 + p];
        out24[3 * p + 2] = bbytes[p];
    }
}

namespace {

inline u32 component15(u32 u) {
    // Rounds an unsigned byte to five bits after dropping its low two: 11 gives 1 and 12 gives 2.
    // From 252 upwards the sum reaches 256 and would give 32, hence the limit.
    u32 c = ((u & 0xFC) + 4) >> 3;
    return c > 31 ? 31 : c;
}

inline void row_sources(const i16 (*blocks)[64], int i, int half, const i16** y, const i16** cb, const i16** cr) {
    // Row i runs 0..15 and half picks the left or right eight pixels. Chroma has half the
    // resolution both ways, so row 9, right half, reads row 1 of Y4 and samples 4..7 of chroma row
    // 4.
    int yb = i < 8 ? (half ? kY2 : kY1) : (half ? kY4 : kY3);
    *y = &blocks[yb][(i & 7) * 8];
    *cb = &blocks[kCb][(i >> 1) * 8 + half * 4];
    *cr = &blocks[kCr][(i >> 1) * 8 + half * 4];
}

}  // namespace

u16 pack_pixel15(Rgb c, bool signed_out, bool bit15) {
    u32 px = component15((u32)(c.r + 128)) | component15((u32)(c.g + 128)) << 5 | component15((u32)(c.b + 128)) << 10;
    // 0x4210 holds the top bit of each five-bit component, so the XOR turns all three into signed
    // form at once.
    if (signed_out) px ^= 0x4210;
    if (bit15) px |= 0x8000;
    return (u16)px;
}

void encode_macroblock24(const i16 (*blocks)[64], bool signed_out, u8* out768, Row24Fn row) {
    const u8 sign = signed_out ? 128 : 0;
    for (int i = 0; i < 16; ++i) {
        for (int half = 0; half < 2; ++half) {
            const i16 *y, *cb, *cr;
            row_sources(blocks, i, half, &y, &cb, &cr);
            // A row is 16 pixels of 3 bytes, 48 in all, and each half row fills 24 of them.
            row(y, cb, cr, sign, out768 + i * 48 + half * 24);
        }
    }
}

void encode_macroblock15(const i16 (*blocks)[64], bool signed_out, bool bit15, u8* out512, Row24Fn row) {
    const u32 xor_bits = signed_out ? 0x4210u : 0u;
    const u32 or_bits = bit15 ? 0x8000u : 0u;
    u8 rgb[24];
    for (int i = 0; i < 16; ++i) {
        for (int half = 0; half < 2; ++half) {
            const i16 *y, *cb, *cr;
            row_sources(blocks, i, half, &y, &cb, &cr);
            // The row function is asked for unsigned bytes even for signed output, because
            // component15 rounds unsigned values; xor_bits applies the sign afterwards. Mid grey
            // 128 packs to 0x4210 unsigned and to 0 signed.
            row(y, cb, cr, 0, rgb);
            u8* o = out512 + i * 32 + half * 16;
            for (int p = 0; p < 8; ++p) {
                u32 px = component15(rgb[3 * p]) | component15(rgb[3 * p + 1]) << 5 | component15(rgb[3 * p + 2]) << 10;
                px = (px ^ xor_bits) | or_bits;
                // Storing byte by byte fixes the low byte first, and out512 needs no alignment.
                o[2 * p] = (u8)px;
                o[2 * p + 1] = (u8)(px >> 8);
            }
        }
    }
}

void encode_mono_block(const i16* block, bool signed_out, u8* out64) {
    const u8 flip = signed_out ? 0 : 0x80;
    // The block must already be transformed, so that its values are in -128..127 and the cast to a
    // byte loses nothing.
    for (int p = 0; p < 64; ++p) out64[p] = (u8)((u8)block[p] ^ flip);
}

int decode_macroblock_blocks(i16 (*blocks)[64], const u8* quant_y, const u8* quant_c, const i16* scale, const u16* h,
                             u32* pos, u32 n, u32* blocks_started, IdctFn idct) {
    for (int b = 0; b < kMacroblockBlocks; ++b) {
        // The enum order matters here: kCr and kCb come before kY1.
        const u8* q = b < kY1 ? quant_c : quant_y;
        if (!decode_rle_block(blocks[b], q, scale, h, pos, n, blocks_started, idct)) return b;
    }
    return kMacroblockBlocks;
}

u32 decode_macroblocks(const u16* h, u32 n, const u8* quant_y, const u8* quant_c, const i16* scale, int depth,
                       bool signed_out, bool bit15, bool simd, u8* out, u32 max_macroblocks) {
    IdctFn idct = simd ? idct_block_sse2 : idct_scalar;
    Row24Fn row = simd ? mdec_encode_row24_sse2 : encode_row24_scalar;
    u32 pos = 0, started = 0, done = 0;
    i16 blocks[kMacroblockBlocks][64];
    while (pos < n && done < max_macroblocks) {
        // A macroblock cut short is dropped whole, so out holds only the complete ones counted in
        // done.
        if (decode_macroblock_blocks(blocks, quant_y, quant_c, scale, h, &pos, n, &started, idct) < kMacroblockBlocks)
            break;
        if (depth == 2) {
            encode_macroblock24(blocks, signed_out, out + (size_t)done * kMacroblockBytes24, row);
        } else {
            encode_macroblock15(blocks, signed_out, bit15, out + (size_t)done * kMacroblockBytes15, row);
        }
        ++done;
    }
    return done;
}

// ---------------------------------------------------------------------------
// Start-up self-check.

bool self_check(IdctFn idct, Row24Fn row, char* msg, size_t msg_size) {
    i16 scale[64];
    // The pattern repeats every 9 entries while a row has 8, so neighbouring rows differ. Values
    // run from -1024 to 1024.
    for (int k = 0; k < 64; ++k) scale[k] = (i16)(((k % 9) - 4) * 256);

    u32 x = 0xC0FFEEu;
    for (int b = 0; b < 512; ++b) {
        i16 ref[64] = {};
        for (int k = 0; k < 64; ++k) {
            x = lcg_next(x);
            // The first eight blocks hold only a first coefficient, 0 to 700 in steps of 100. The
            // rest use the full 16-bit range, wider than clamp_coeff lets through.
            if (b >= 8) ref[k] = (i16)(u16)((x >> 16) ^ 0x8000u);
        }
        if (b < 8) ref[0] = (i16)(100 * b);
        i16 fast[64];
        std::memcpy(fast, ref, sizeof fast);
        if (only_first_coefficient(ref)) {
            idct_block_dc_only(ref, scale);
        } else {
            idct_scalar(ref, scale);
        }
        idct(fast, scale);
        for (int p = 0; p < 64; ++p) {
            if (fast[p] != ref[p]) {
                if (msg && msg_size)
                    std::snprintf(msg, msg_size,
                                  "MDEC self-check: fast inverse transform differs from the definition "
                                  "(test block %d, pixel %d: %d, expected %d)",
                                  b, p, fast[p], ref[p]);
                return false;
            }
        }
    }

    x = 0xBADC0DEEu;
    for (int r = 0; r < 256 + 64; ++r) {
        i16 samples[16];
        for (int i = 0; i < 16; ++i) {
            x = lcg_next(x);
            // The top byte, read as signed, gives samples in the range of a transformed block: 8
            // luminance, then 4 Cb and 4 Cr.
            samples[i] = (i16)(i8)(u8)(x >> 24);
        }
        // The first 256 rows test unsigned output, the last 64 signed output.
        const u8 sign = r < 256 ? 0 : 128;
        u8 want[24], got[24];
        encode_row24_scalar(samples, samples + 8, samples + 12, sign, want);
        row(samples, samples + 8, samples + 12, sign, got);
        for (int i = 0; i < 24; ++i) {
            if (want[i] != got[i]) {
                if (msg && msg_size)
                    std::snprintf(msg, msg_size,
                                  "MDEC self-check: fast colour conversion differs from the definition "
                                  "(test row %d, byte %d: 0x%02X, expected 0x%02X)",
                                  r, i, got[i], want[i]);
                return false;
            }
        }
    }
    return true;
}

void self_check_or_halt(IdctFn idct, Row24Fn row) {
    char msg[256];
    // msg is written only when the check fails, and only then is it read.
    if (!self_check(idct, row, msg, sizeof msg)) psx_fatal_halt(msg);
}

}  // namespace psx::mdec
