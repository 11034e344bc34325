/* Default game layer: no generated game code (0 rows), so every game address
 * is left to the interpreter.
 *
 * The generated game dispatch file defines the same symbols (strong). These
 * definitions are weak, so whichever way the link goes the generated layer
 * wins: when its objects come first this archive member is never pulled in,
 * and if it is, the linker keeps the strong definitions. Nothing else lives
 * in this file for that reason.
 *
 * The text window covers all of RAM above the first 64 KiB: with no
 * translated text, any clean RAM address may hold game code. No text was
 * translated, so there is no reference text either. */
#include "runtime/exec/dispatch.h"

__attribute__((weak)) const GameDispatchEntry k_psx_game_dispatch[1] = {{0, 0, 0, 0, 0}};
__attribute__((weak)) const u32 k_psx_game_dispatch_count = 0;
__attribute__((weak)) const GameCodeRange k_psx_game_code_ranges[1] = {{0, 0}};
__attribute__((weak)) const u32 k_psx_game_code_range_count = 0;
__attribute__((weak)) const u32 k_psx_game_text_lo = 0x10000u;
__attribute__((weak)) const u32 k_psx_game_text_hi = 0x1FF800u;
__attribute__((weak)) const u8 k_psx_game_text_ref[1] = {0};
__attribute__((weak)) const u32 k_psx_game_text_ref_size = 0;
__attribute__((weak)) const u32 k_psx_game_text_ref_address = 0;
