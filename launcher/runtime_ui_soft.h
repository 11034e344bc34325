/* The software renderer's text primitive (5x7 font scaled by whole pixels),
 * open to tests and to hosts that want the same lettering. */
#ifndef PSX_LAUNCHER_RUNTIME_UI_SOFT_H
#define PSX_LAUNCHER_RUNTIME_UI_SOFT_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Draws text at (x, y) in color (alpha forced to 255); bytes of 128 and
 * above are skipped; drawing stops before a character that would pass
 * right_limit. */
void runtime_ui_draw_text(u32* pixels, int width, int height, int stride, int x, int y, int scale, u32 color,
                          const char* text, int right_limit);

PSX_EXTERN_C_END

#endif
