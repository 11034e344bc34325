// MDEC arithmetic: run-length block decoding, the two-pass integer inverse
// transform, colour conversion and the start-up self-check. The scalar
// functions are the definition; the SSE2 functions are the fast paths the
// device uses, and the self-check compares the two once at start-up.
// C++ only; used by the MDEC device, its tests and its benchmark.
#ifndef PSX_MDEC_BLOCK_CPP_H
#define PSX_MDEC_BLOCK_CPP_H

#include <cstddef>

#include "runtime/core/psx_types.h"

namespace psx::mdec {

constexpr u16 kEndOfBlock = 0xFE00;
constexpr int kBlockCoeffs = 64;
constexpr u32 kMacroblockBytes24 = 768;
constexpr u32 kMacroblockBytes15 = 512;
constexpr u32 kMonoBlockBytes = 64;

// Entry k is the block index receiving the k-th coefficient of the stream.
extern const u8 kZigzagToLinear[64];

// Block order of a colour macroblock in the stream.
enum MacroblockBlock { kCr = 0, kCb = 1, kY1 = 2, kY2 = 3, kY3 = 4, kY4 = 5, kMacroblockBlocks = 6 };

using IdctFn = void (*)(i16* block, const i16* scale);
using Row24Fn = void (*)(const i16* y8, const i16* cb4, const i16* cr4, u8 sign, u8* out24);

// Command 3: stores S[8c + r] = M[8r + c] >> 3 from the 64 received halfwords.
void store_scale_table(i16* scale, const i16* received);

// Decodes one block (and transforms it with `idct`) from h[*pos .. n - 1].
// Returns 0 when no input was left at *pos; otherwise counts the block in
// *blocks_started and returns 1.
int decode_rle_block(i16* block, const u8* quant, const i16* scale, const u16* h, u32* pos, u32 n,
                     u32* blocks_started, IdctFn idct);

// Inverse transform, in place. The scalar definition runs both passes; the
// first-coefficient-only form gives the same result for blocks whose other
// 63 coefficients are 0; the SSE2 path picks that form itself.
void idct_scalar(i16* block, const i16* scale);
void idct_block_dc_only(i16* block, const i16* scale);
void idct_block_sse2(i16* block, const i16* scale);

// Colour conversion of one pixel; each result is the folded value -128..127.
struct Rgb {
    int r, g, b;
};
Rgb convert_pixel(int y, int cb, int cr);

// One half row of a macroblock: 8 luminance, 4 Cb and 4 Cr samples to 24
// bytes R, G, B per pixel; sign 0 gives unsigned bytes, 128 signed ones.
void encode_row24_scalar(const i16* y8, const i16* cb4, const i16* cr4, u8 sign, u8* out24);
void mdec_encode_row24_sse2(const i16* y8, const i16* cb4, const i16* cr4, u8 sign, u8* out24);

// One 15-bit pixel from folded components.
u16 pack_pixel15(Rgb c, bool signed_out, bool bit15);

// Whole macroblocks from six transformed blocks (Cr, Cb, Y1..Y4).
void encode_macroblock24(const i16 (*blocks)[64], bool signed_out, u8* out768, Row24Fn row);
void encode_macroblock15(const i16 (*blocks)[64], bool signed_out, bool bit15, u8* out512, Row24Fn row);
void encode_mono_block(const i16* block, bool signed_out, u8* out64);

// Decodes the six blocks of one colour macroblock (Cr, Cb with the colour
// table, Y1..Y4 with the luminance table). Returns how many blocks were
// complete: 6 for a whole macroblock, fewer when the input ran out.
int decode_macroblock_blocks(i16 (*blocks)[64], const u8* quant_y, const u8* quant_c, const i16* scale, const u16* h,
                             u32* pos, u32 n, u32* blocks_started, IdctFn idct);

// Decodes colour macroblocks from a halfword stream into `out` (room for
// max_macroblocks x 768 or 512 bytes) with the scalar or the SSE2 kernels.
// Returns the number of complete macroblocks. For benchmarks and tests.
u32 decode_macroblocks(const u16* h, u32 n, const u8* quant_y, const u8* quant_c, const i16* scale, int depth,
                       bool signed_out, bool bit15, bool simd, u8* out, u32 max_macroblocks);

// The start-up comparison of a transform and a row conversion against the
// scalar definition. Returns true when they agree everywhere; otherwise
// writes a description of the first difference into msg (truncated).
bool self_check(IdctFn idct, Row24Fn row, char* msg, size_t msg_size);

// Runs self_check and stops the program through psx_fatal_halt, naming the
// difference, when the paths disagree.
void self_check_or_halt(IdctFn idct, Row24Fn row);

}  // namespace psx::mdec

#endif
