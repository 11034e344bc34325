/* The door from the launcher's model and screens to the per-console binding
 * stores (binding_stores.h): opening the store of the active system profile,
 * keeping the model's binding rows in step with it, and turning rebinds,
 * resets and seat edits into calls on the right store.
 *
 * Players are numbered 1..8. Out-of-range arguments, a missing model or a
 * profile an operation does not serve make it do nothing. */
#ifndef PSX_LAUNCHER_BINDS_H
#define PSX_LAUNCHER_BINDS_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

PSX_EXTERN_C_BEGIN

/* Opens the store for the model's profile with the hotkey file and the
 * bindings file (either may be null: the store's default name), fills every
 * row and the hotkey labels. */
void launcher_binds_load(LauncherModel* m, const char* hotkey_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherModel* m);
void launcher_binds_refresh_camera(LauncherModel* m);
void launcher_binds_set_button(LauncherModel* m, i32 player, i32 row, i32 code);
void launcher_binds_set_button_slot(LauncherModel* m, i32 player, i32 row, i32 slot, i32 code);
void launcher_binds_set_field(LauncherModel* m, i32 player, i32 input, i32 slot, i32 kind, i32 value);
void launcher_binds_set_pad_button(LauncherModel* m, i32 player, i32 row, i32 kind, i32 code, i32 sign);
void launcher_binds_reset_player(LauncherModel* m, i32 player);
i32 launcher_binds_wants_pad_capture(const LauncherModel* m, i32 player);
/* Writes the light gun's two flags through the NES store. */
void launcher_binds_set_zapper(i32 mouse, i32 crosshair);
void launcher_binds_set_camera(LauncherModel* m, i32 action, i32 code);
void launcher_binds_reset_camera(LauncherModel* m);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m);
/* Rebinds hotkey index 0..15 to an SDL keycode with its modifier mask. */
void launcher_binds_set_hotkey(LauncherModel* m, i32 index, i32 keycode, u32 modifiers);

/* This console's gamepad seats. */
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, i32 count);
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, i32 count);
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, i32 seat);
void launcher_binds_rename_psx_gamepad(LauncherModel* m, i32 player, const char* name);
void launcher_binds_save_psx_gamepad(LauncherModel* m, i32 player);
void launcher_binds_save_psx_keyboard(LauncherModel* m, i32 player);
void launcher_binds_delete_psx_gamepad(LauncherModel* m, i32 player);
i32 launcher_binds_psx_known_count(void);
i32 launcher_binds_psx_known_at(i32 index, char* guid, i32 guid_size, char* name, i32 name_size);
i32 launcher_binds_psx_name_is_custom(const char* guid);

/* The gamepad file beside the bindings file ("input.ini" in its directory). */
const char* psx_input_ini_path(void);

PSX_EXTERN_C_END

#endif
