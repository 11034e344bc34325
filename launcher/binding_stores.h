/* The launcher's per-console binding stores, each keeping its bindings in
 * memory and in one text file, and the INI key writer they share. The
 * bindings glue (launcher_binds.h) is their only caller besides tests.
 *
 * Every store writes its file through a temporary file renamed over the old
 * one. A change that cannot be written is taken back in memory and the
 * mutator returns 0 (the reason printed on standard error), so nothing shows
 * a binding that was not saved; 1 means the file holds the change. */
#ifndef PSX_LAUNCHER_BINDING_STORES_H
#define PSX_LAUNCHER_BINDING_STORES_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* ---- INI key writer: key = value in [section], every other line kept
 * (CR LF files come back with LF); 1 when written. ---- */
int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);

/* ---- This console's keyboard bindings (keybinds.ini): 5 players x 24 rows,
 * primary and alternate key; codes 0 unbound, 1..511 SDL scancodes,
 * 513..517 mouse buttons. ---- */
#define VUI_PSX_PLAYERS 5
#define VUI_PSX_ROWS 24
void vui_psx_binds_init(const char* path);
i32 vui_psx_binds_get(const char* path, i32 player, i32 row);
int vui_psx_binds_set(const char* path, i32 player, i32 row, i32 code);
i32 vui_psx_binds_get_slot(const char* path, i32 player, i32 row, i32 slot);
int vui_psx_binds_set_slot(const char* path, i32 player, i32 row, i32 slot, i32 code);
int vui_psx_binds_save(const char* path);
int vui_psx_binds_reset(const char* path, i32 player);
/* The row's ini key ("?" outside 0..23). */
const char* vui_psx_binds_row_key(i32 row);

/* ---- This console's gamepad profiles (input.ini): the global mapping, 16
 * per-device profiles by SDL GUID, the pads seen before. ---- */
#define VUI_PSX_PAD_PROFILES 16
void vui_psx_pad_binds_init(const char* path);
int vui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, i32 deadzone);
int vui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, i32 name_custom,
                                   i32 deadzone);
int vui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
int vui_psx_pad_binds_delete(const char* path, const char* guid);
int vui_psx_pad_binds_set(const char* path, const char* guid, i32 row, i32 kind, i32 code, i32 sign);
int vui_psx_pad_binds_reset(const char* path, const char* guid);
void vui_psx_pad_binds_label(const char* path, const char* guid, i32 row, char* buffer, i32 size);
i32 vui_psx_pad_binds_known_count(const char* path);
i32 vui_psx_pad_binds_known_at(const char* path, i32 index, char* guid, i32 guid_size, char* name, i32 name_size);
void vui_psx_pad_binds_name(const char* path, const char* guid, char* buffer, i32 size);
i32 vui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
i32 vui_psx_pad_binds_deadzone(const char* path, const char* guid);

/* ---- N64 (input.cfg) and Game Boy (runtime_prefs.ini) stores. ---- */
void vui_n64_binds_init(const char* path);
void vui_n64_binds_get(const char* path, i32 device, i32 input, i32 slot, i32* kind, i32* value);
int vui_n64_binds_set(const char* path, i32 device, i32 input, i32 slot, i32 kind, i32 value);
int vui_n64_binds_reset_device(const char* path, i32 device);
void vui_n64_binds_label(i32 kind, i32 value, char* buffer, size_t size);
void vui_gb_binds_init(const char* path);
i32 vui_gb_binds_get(const char* path, i32 action);
int vui_gb_binds_set(const char* path, i32 action, i32 code);
int vui_gb_binds_reset(const char* path);

/* ---- Generic keyboard store (keybinds.ini, two players of 16 buttons). ---- */
void tessui_keybinds_init(const char* path);
const i32* tessui_keybinds_get(void);
i32 tessui_keybinds_button_count(void);
const char* tessui_keybinds_button_name(i32 index);
i32 tessui_keybinds_get_button(i32 player, i32 button);
void tessui_keybinds_set_button(i32 player, i32 button, i32 code);
void tessui_keybinds_reset_player(i32 player);
int tessui_keybinds_save(void);
u32 tessui_keybinds_read_player(const u8* keyboard_state, i32 player);
/* The file the store uses ("" before the first init or save). */
const char* tessui_keybinds_path(void);

/* ---- NES (keybinds.ini) and Genesis (settings.ini) stores. ---- */
void vui_nes_binds_init(const char* path);
i32 vui_nes_binds_get(const char* path, i32 player, i32 row);
int vui_nes_binds_set(const char* path, i32 player, i32 row, i32 code);
int vui_nes_binds_reset(const char* path, i32 player);
void vui_nes_zapper_get(const char* path, i32* mouse, i32* crosshair);
int vui_nes_zapper_set(const char* path, i32 mouse, i32 crosshair);
i32 vui_nes_camera_bind_get(const char* path, i32 action);
int vui_nes_camera_bind_set(const char* path, i32 action, i32 code);
int vui_nes_camera_bind_reset(const char* path);
void vui_genesis_binds_init(const char* path);
i32 vui_genesis_binds_get_key(const char* path, i32 player, i32 row);
void vui_genesis_binds_get_pad(const char* path, i32 player, i32 row, i32* kind, i32* code, i32* sign);
int vui_genesis_binds_set_key(const char* path, i32 player, i32 row, i32 code);
int vui_genesis_binds_set_pad(const char* path, i32 player, i32 row, i32 kind, i32 code, i32 sign);
int vui_genesis_binds_reset(const char* path, i32 player);

/* ---- SNES pad order ([GamepadMap] of the hotkey file). ---- */
#define SNES_PAD_TOKENS 12
void snes_gamepad_read_config_order(const char* hotkey_path, i32 player, char tokens[SNES_PAD_TOKENS][48]);
int snes_gamepad_write_config_order(const char* hotkey_path, i32 player, char tokens[SNES_PAD_TOKENS][48]);
void snes_gamepad_read_controls(const char* hotkey_path, i32 player, char rows[SNES_PAD_TOKENS][48]);
void snes_gamepad_label(const char* token, char label[32]);
int snes_gamepad_reset_player(const char* hotkey_path, i32 player);
/* The pad-order position shown on SNES row 0..11; -1 outside. */
int snes_gamepad_ui_position(int row);

PSX_EXTERN_C_END

#endif
