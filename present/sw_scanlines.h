/* Scanlines on the software present path, following the scanline setting
 * of the presenter (gl_renderer_set_scanlines): each source line darkens
 * towards its edges once the picture is magnified beyond 1x, fully from 2x. */
#ifndef PSX_SW_SCANLINES_H
#define PSX_SW_SCANLINES_H

#include "present/sw_present.h"

PSX_EXTERN_C_BEGIN

/* Darkens the picture just drawn into dst (logical coordinates) from lines
 * source lines; nothing while the setting is off. */
void sw_scanlines_draw(void* renderer, const PsxRect* dst, int lines);
/* Drops the texture; called before the renderer goes away. */
void sw_scanlines_release(void);

PSX_EXTERN_C_END

#endif
