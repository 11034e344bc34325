/* On-screen display: a short-lived toast, a persistent status line and a
 * volume bar, rasterised on the CPU with the built-in 8x8 font so every
 * presenter can draw them; and the host output volume (0..100). */
#ifndef PSX_HOST_OSD_H
#define PSX_HOST_OSD_H

#include "runtime/core/font8x8.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Shows a toast for ms milliseconds (2000 when ms <= 0); null or empty text
 * is ignored; text is cut to 63 characters. */
void host_osd_push(const char* text, int ms);
/* Non-empty text sets the status line; null or empty clears it. */
void host_osd_set_status(const char* text);
/* Shows the volume bar at percent (0..100) for ms (2000 when <= 0); returns
 * the expiry tick. */
u32 host_osd_show_volume(int percent, int ms);
int host_volume_get(void);
void host_volume_set(int v);
int host_volume_adjust(int delta);

int host_osd_needs_present(void);
/* The toast (or, without one, the status line) as ARGB pixels; 1 when there
 * is one. */
int host_osd_image(const u32** pixels, int* width, int* height);
int host_osd_volume_image(const u32** pixels, int* width, int* height);
void host_osd_present_done(void);
/* Draws the OSD onto an SDL_Renderer (software path); null does nothing. */
void host_osd_draw_sdl(void* renderer);

/* The 8x8 font (FONT8X8) is runtime/core/font8x8.h. */

/* Drops the OSD textures of the software renderer; call before destroying it. */
void host_osd_forget_renderer(void);

/* Replaces the millisecond tick source (null restores SDL_GetTicks); tests. */
void host_osd_set_tick_source(u32 (*ticks)(void));

PSX_EXTERN_C_END

#endif
