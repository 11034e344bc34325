/* Neutral stand-ins for the host hotkey map until the controllers module provides it. */
#ifndef PSX_RUNTIME_INPUT_HOST_KEYMAP_NEUTRAL_H
#define PSX_RUNTIME_INPUT_HOST_KEYMAP_NEUTRAL_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
int host_keymap_match_event(int action, int key, int scancode, int modifiers);
int host_keymap_down(int action, const u8* keyboard_state, int modifiers);
PSX_EXTERN_C_END

#endif
