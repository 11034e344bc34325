/* The save-state menu's picture: a 640 x 480 panel of three slot cards
 * around the selected slot, with each slot's thumbnail and date and a key
 * legend. The frame loop owns the menu's input and mirrors its state here;
 * the presenters ask for the image and scale it over the picture. Main
 * thread only. */
#ifndef PSX_SAVESTATE_MENU_H
#define PSX_SAVESTATE_MENU_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define SAVESTATE_MENU_W 640
#define SAVESTATE_MENU_H 480

/* Stores open (non-zero = open) and the slot (clamped to 0..11); the panel
 * is redrawn on the next image request when either changed. */
void psx_savestate_menu_set_state(int open, int slot);
/* Marks the panel for redraw (a save finished). */
void psx_savestate_menu_note_slots_changed(void);
/* 1 while the menu is open. */
int psx_savestate_menu_needs_present(void);
/* While open: the panel (redrawn when marked), 640 and 480, result 1; while
 * closed: null, 0, 0 and 0. */
int psx_savestate_menu_overlay_image(const u32** pixels, int* width, int* height);

PSX_EXTERN_C_END

#endif
