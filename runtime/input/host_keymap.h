/* The host hotkey map: which keyboard chords trigger the frame loop's
 * actions (0 Fullscreen .. 7 Scanlines). */
#ifndef PSX_HOST_KEYMAP_H
#define PSX_HOST_KEYMAP_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* 1 when a key-down event (key, scancode, modifiers) triggers action. */
int host_keymap_match_event(int action, int key, int scancode, int modifiers);
/* 1 while the chord of action is held. */
int host_keymap_down(int action, const u8* keyboard_state, int modifiers);

PSX_EXTERN_C_END

#endif
