/* Drawing on the CPU for the state module's pictures (the save-state menu
 * and the rewind strip): text in the runtime's 8x8 font, rectangles and the
 * pad-button glyphs of their key legends. Every call clips to the image. */
#ifndef PSX_STATE_DRAW_H
#define PSX_STATE_DRAW_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* ASCII 32 to 90, lower case as upper case, anything else as '?'; set bits
 * painted in colour, at scale 1 or 2. */
void state_draw_text(u32* image, int w, int h, int x, int y, const char* text, u32 colour, int scale);
void state_fill_rect(u32* image, int w, int h, int x, int y, int rw, int rh, u32 colour);
void state_outline_rect(u32* image, int w, int h, int x, int y, int rw, int rh, u32 colour);
/* Pad glyphs centred 9 pixels right of x on row cy: a light plus sign, a
 * blue X, a pink square outline, and a red ring whose inside is repainted
 * with inside_colour. */
void state_glyph_dpad(u32* image, int w, int h, int x, int cy);
void state_glyph_cross(u32* image, int w, int h, int x, int cy);
void state_glyph_square(u32* image, int w, int h, int x, int cy);
void state_glyph_circle(u32* image, int w, int h, int x, int cy, u32 inside_colour);

PSX_EXTERN_C_END

#endif
