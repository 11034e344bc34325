/* The save-state menu's and the rewind browser's modal input loops in the
 * frame work, with their hotkeys. Main thread only. */
#ifndef PSX_FRONTEND_STATE_H
#define PSX_FRONTEND_STATE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* The save-state menu as the frame work drives it. */
extern u8 savestate_menu_open;
extern int savestate_menu_slot;
extern int savestate_menu_open_key;
extern u8 savestate_menu_ignore_toggle_release;

PSX_EXTERN_C_END

#ifdef __cplusplus
/* Key down of the save-state-menu hotkey in the frame work (not a repeat):
 * opens the menu remembering the key, or closes it. */
void savestate_menu_toggle_from_key(int key);
/* The gamepad hotkey of the menu, once per frame. */
void savestate_menu_poll_toggle_buttons();
/* The modal loop, while the menu is open. */
void savestate_menu_run_loop();
/* One round of the loop's input: events, then player 1's gamepad (tests). */
void savestate_menu_loop_round();
/* A save (save true) or load of the highlighted slot, as the menu submits it;
 * true when the request was accepted (the menu is then closed). */
bool savestate_menu_submit(bool save);
/* The frame work's menu state back to closed (tests, session start). */
void savestate_menu_reset();
/* The rewind browser: its gamepad hotkey once per frame, its modal loop
 * while it is open, and one round of the loop's input (tests). */
void rewind_poll_toggle_buttons();
void rewind_browser_run_loop();
void rewind_browser_loop_round();
/* Replaces the millisecond tick source of the loops (null restores SDL_GetTicks; tests). */
void savestate_menu_set_tick_source(u32 (*ticks)());
#endif

#endif
