/* The door from the launcher's model and screens to the per-console binding
 * stores. */
#ifndef PSX_LAUNCHER_BINDS_H
#define PSX_LAUNCHER_BINDS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Loads the binding stores for this run: the hotkeys from the KeyMap
 * section of hotkey_path and the keyboard bindings from keybinds_path
 * (either may be null). */
void launcher_binds_load(const char* hotkey_path, const char* keybinds_path);
/* Writes the light gun's two flags (aim with the mouse, show a crosshair)
 * through the NES binding store. */
void launcher_binds_set_zapper(i32 mouse, i32 crosshair);

PSX_EXTERN_C_END

#endif
