/* Rewind: a short history of raw machine snapshots taken every few guest
 * frames, each with a 128 x 96 thumbnail, kept in a snapshot ring keyed by
 * rewind's own frame counter; and the browser strip through which the
 * player steps back and loads one. Captures and loads happen only at the
 * interrupt check point (psx_rewind_poll, declared in savestate.h); the
 * frame loop counts frames, opens and closes the browser and feeds it input;
 * the presenters draw the strip. Guest (main) thread only. */
#ifndef PSX_REWIND_H
#define PSX_REWIND_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define REWIND_STRIP_W 640
#define REWIND_STRIP_H 176

/* ---- Configuration (session set-up and shutdown) ---- */

void psx_rewind_set_enabled(int on);
/* Snapped to the nearest of 50, 100, 150, 200 (ties to the smaller). */
void psx_rewind_set_depth(u32 depth);
/* Snapped to the nearest of 1, 4, 8, 12, 15 (ties to the smaller). */
void psx_rewind_set_interval(u32 interval);
/* The gamepad hotkey code that opens the browser (1272, Select+R3, until
 * set), named with the bound key when rewind comes on. */
void psx_rewind_set_pad_hotkey(i32 code);
/* Allocates the history; 1 when rewind is on and ready. */
int psx_rewind_configure(u32 bios_checksum, u32 entry_pc);
void psx_rewind_shutdown(void);
/* 1 when the settings or PSX_REWIND turn rewind on, configured or not. */
int psx_rewind_wanted(void);
/* 1 when rewind is wanted, configured and has a ring. */
int psx_rewind_enabled(void);
/* The resolved settings (tests, the README's memory figures). */
u32 psx_rewind_depth(void);
u32 psx_rewind_interval(void);
u32 psx_rewind_fmv_interval(void);
/* Snapshots and thumbnails held now. */
int psx_rewind_count(void);
/* The tick of history entry i (0 the oldest); 0 when out of range. */
u32 psx_rewind_tick_at(int i);
/* The selected entry. */
int psx_rewind_selection(void);

/* ---- Frame loop ---- */

void psx_rewind_note_frame(void);
int psx_rewind_toggle(void);
int psx_rewind_is_open(void);
int psx_rewind_needs_present(void);
void psx_rewind_nav_held(int left, int right, int accept, int cancel, u32 now_ms);
void psx_rewind_present_tick(u32 now_ms);
float psx_rewind_slide(void);
int psx_rewind_overlay_image(const u32** pixels, int* width, int* height);
int psx_rewind_cancel(void);
int psx_rewind_accept(void);
void psx_rewind_move(int delta);

/* Forgets the resolved settings and everything else (tests): the next query
 * reads the environment again. */
void psx_rewind_reset_for_tests(void);

PSX_EXTERN_C_END

#endif
