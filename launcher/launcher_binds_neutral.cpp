// The binding stores are not in this build yet: nothing is loaded, and the
// light-gun flags stay in the model only.
#include "launcher/launcher_binds.h"

extern "C" void launcher_binds_load(const char* hotkey_path, const char* keybinds_path) {
    (void)hotkey_path;
    (void)keybinds_path;
}

extern "C" void launcher_binds_set_zapper(i32 mouse, i32 crosshair) {
    (void)mouse;
    (void)crosshair;
}
