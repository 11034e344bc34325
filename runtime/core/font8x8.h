/* The 8x8 bitmap font of the runtime's own pictures (on-screen display,
 * save-state menu, rewind strip): the public-domain font8x8 basic Latin
 * glyphs for ASCII 32..126, one byte per row from the top, bit 0 the
 * leftmost pixel. */
#ifndef PSX_FONT8X8_H
#define PSX_FONT8X8_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

extern const u8 FONT8X8[95][8];

PSX_EXTERN_C_END

#endif
