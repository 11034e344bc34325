/* The host hotkey map: which keyboard chords trigger the frame loop's
 * actions, read from the KeyMap section of config.ini. Each action has up
 * to four bindings (SDL keycode, scancode, Shift/Ctrl/Alt mask); an action
 * the file leaves unbound keeps its defaults. */
#ifndef PSX_HOST_KEYMAP_H
#define PSX_HOST_KEYMAP_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef enum HostKeymapAction {
    HOST_KEYMAP_FULLSCREEN = 0,
    HOST_KEYMAP_TURBO = 1,
    HOST_KEYMAP_VOLUME_UP = 2,
    HOST_KEYMAP_VOLUME_DOWN = 3,
    HOST_KEYMAP_DISPLAY_PERF = 4,
    HOST_KEYMAP_REWIND = 5,
    HOST_KEYMAP_SAVE_STATE_MENU = 6,
    HOST_KEYMAP_SCANLINES = 7,
    HOST_KEYMAP_ACTION_COUNT = 8
} HostKeymapAction;

#define HOST_KEYMAP_MAX_BINDINGS 4

typedef struct HostKeyBinding {
    i32 keycode;
    i32 scancode;
    i32 mods; /* 0x0003 Shift, 0x00C0 Ctrl, 0x0300 Alt */
} HostKeyBinding;

/* Loads the table from path (null, empty or unopenable: every action gets
 * its defaults). */
void host_keymap_load(const char* path);
/* 1 when a binding of action matches a key-down event: equal keycode, or
 * equal scancode when the event has one (above 0), with the same Shift,
 * Ctrl and Alt held. */
int host_keymap_match_event(u32 action, i32 keycode, i32 scancode, u32 modifiers);
/* 1 when a binding matches by keycode and modifiers. */
int host_keymap_match(u32 action, i32 keycode, u32 modifiers);
/* 1 while a binding's key (scancode 1-511) is held with its modifiers. */
int host_keymap_down(u32 action, const u8* keyboard_state, u32 modifiers);
/* The label of the action's first binding ("Ctrl+Alt+Shift+" and the key
 * name upper-cased, one-character names as words), cut to size. Returns
 * buffer, or an empty constant text for no buffer or size 0. */
const char* host_keymap_label(u32 action, char* buffer, size_t size);
/* The label of a gamepad hotkey code in the forms the pad sampling reads
 * (hotkey_pad_binding_down): "Select+" and a button or a stick or trigger
 * direction for 1..26 and 100..111, the chord's buttons joined by "+" for
 * 1001 and above ("Select+R3" for 1272); buttons carry the console's names
 * (Cross, L1, R3, Up, ...). Empty for a code that is never held (0, 27..99,
 * 112..1000, a chord of no button). Cut to size; returns buffer, or an
 * empty constant text for no buffer or size 0. */
const char* host_keymap_pad_label(i32 code, char* buffer, size_t size);
/* The action's bindings (count returned; out may be null). */
int host_keymap_bindings(u32 action, HostKeyBinding out[HOST_KEYMAP_MAX_BINDINGS]);

PSX_EXTERN_C_END

#endif
