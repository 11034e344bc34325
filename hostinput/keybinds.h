/* Keyboard bindings: for each of up to five players a primary and an
 * alternate host key (or mouse button) for each of 24 pad inputs, the 16
 * buttons and the eight stick directions, kept in keybinds.ini.
 *
 * Binding codes: 0 unbound; 1-511 an SDL scancode; 513-517 mouse buttons 1-5
 * (left, middle, right, first side, second side); 512 and codes above 517
 * never match. Players are numbered 1-5; rows 0-23 follow the file's order
 * (up, down, left, right, cross, circle, square, triangle, l1, r1, l2, r2,
 * l3, r3, start, select, ls_up, ls_down, ls_left, ls_right, rs_up, rs_down,
 * rs_left, rs_right). */
#ifndef PSX_KEYBINDS_H
#define PSX_KEYBINDS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define PSX_KEYBINDS_PLAYERS 5
#define PSX_KEYBINDS_BUTTONS 24
#define PSX_KEYBINDS_MOUSE_FIRST 513
#define PSX_KEYBINDS_MOUSE_LAST 517

/* Locates keybinds.ini from path (a directory, with or without a trailing
 * separator, or a file whose directory is used; null or empty: the working
 * directory), then loads it, or creates it from the current tables when it
 * does not exist. */
void psx_keybinds_init(const char* path);
/* The located path ("" before psx_keybinds_init). */
const char* psx_keybinds_path(void);

/* The player's active-low pad button word from a keyboard state (one byte
 * per scancode) and the mouse buttons; 0xFFFF for an invalid player or no
 * state. */
u16 psx_keybinds_pad_word(const u8* keyboard_state, int player);
/* Writes the stick bytes (LX, LY, RX, RY) whose directions are held: 0x00
 * for left or up, 0xFF for right or down (it wins when both are held). */
void psx_keybinds_sticks(const u8* keyboard_state, int player, u8 out[4]);
/* 1 while a binding of up, down, left or right is held. */
int psx_keybinds_dpad_active(const u8* keyboard_state, int player);
/* The pad buttons (active-high bits in the console's order) that the
 * player's primary or alternate bindings put on code; 0 for none, an
 * unbound code or an invalid player. Stick directions are not buttons. */
u16 psx_keybinds_code_buttons(int player, i32 code);

/* The primary table, PSX_KEYBINDS_PLAYERS rows of PSX_KEYBINDS_BUTTONS. */
const i32* psx_keybinds_get(void);
int psx_keybinds_button_count(void);
/* Key name and label of a row; "?" for a row outside 0-23. */
const char* psx_keybinds_button_name(int row);
const char* psx_keybinds_button_label(int row);
/* Primary binding; 0 for a player outside 1-5 or a row outside 0-23. */
i32 psx_keybinds_get_button(int player, int row);
/* Ignored for a player outside 1-5 or a row outside 0-23. */
void psx_keybinds_set_button(int player, int row, i32 code);
/* Alternate binding; a player outside 1-5 means player 1; 0 for a row
 * outside 0-23 (the setter ignores such a row). */
i32 psx_keybinds_get_button_alt(int player, int row);
void psx_keybinds_set_button_alt(int player, int row, i32 code);
/* Primaries back to the default map, alternates to 0 (players 1-5). */
void psx_keybinds_reset_player(int player);
/* Writes keybinds.ini at the located path: 1 on success; 0 (reported on
 * standard error, the old file kept) when it cannot be written or no path
 * was located. */
int psx_keybinds_save(void);

/* A binding name as the file spells it (SDL key names, Mouse1-5 and the
 * aliases) to a code; 0 for an empty or unknown name. */
i32 psx_keybinds_code_from_name(const char* name);

PSX_EXTERN_C_END

#endif
