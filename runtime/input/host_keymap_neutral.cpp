// Neutral hotkey map: no binding matches until the controllers module lands.
#include "runtime/input/host_keymap.h"

extern "C" {

int host_keymap_match_event(int action, int key, int scancode, int modifiers) {
    (void)action, (void)key, (void)scancode, (void)modifiers;
    return 0;
}

int host_keymap_down(int action, const u8* keyboard_state, int modifiers) {
    (void)action, (void)keyboard_state, (void)modifiers;
    return 0;
}

}  // extern "C"
