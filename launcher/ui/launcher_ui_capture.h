/* The launcher's input routing while the screens run: which events reach
 * the UI, and how a running binding, hotkey or camera capture turns a key,
 * mouse button, pad button or pad axis into a binding.
 *
 * The stores and the pad state are reached through a table of functions so
 * that the rules can be driven without real pads or binding files. */
#ifndef PSX_LAUNCHER_UI_CAPTURE_H
#define PSX_LAUNCHER_UI_CAPTURE_H

#include <SDL2/SDL.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

PSX_EXTERN_C_BEGIN

/* A gamepad axis at or beyond this magnitude counts as a deliberate move. */
#define LAUNCHER_UI_STRONG_AXIS 20000

typedef struct LauncherUiCaptureOps {
    u32 (*pad_button_mask)(u32 instance_id);
    i32 (*pad_at_rest)(u32 instance_id);
    i32 (*wants_pad_capture)(const LauncherModel* m, i32 player);
    void (*set_button)(LauncherModel* m, i32 player, i32 row, i32 code);
    void (*set_button_slot)(LauncherModel* m, i32 player, i32 row, i32 slot, i32 code);
    void (*set_field)(LauncherModel* m, i32 player, i32 input, i32 slot, i32 kind, i32 value);
    void (*set_pad_button)(LauncherModel* m, i32 player, i32 row, i32 kind, i32 code, i32 sign);
    void (*set_hotkey)(LauncherModel* m, i32 index, i32 keycode, u32 modifiers);
    void (*set_camera)(LauncherModel* m, i32 action, i32 code);
} LauncherUiCaptureOps;

/* Null restores the binding stores and the launcher's open pads. */
void launcher_ui_capture_set_ops(const LauncherUiCaptureOps* ops);

/* 1 while any of the button, hotkey or camera captures runs. */
int launcher_ui_capture_running(const LauncherModel* m);

/* Routes one event: a quit or window-close request sets the platform's quit
 * flag; with no capture running a pad button press arms pad navigation and
 * the result is 1 (hand the event to the UI); while a capture runs the
 * capture rules take the event and the result is 0. */
int launcher_ui_route_event(LauncherPlatform* p, LauncherModel* m, const SDL_Event* e);

/* Once a frame: ends a pad capture's wait for release and completes a
 * D-pad slot from the pad's held state (pads that send no D-pad events). */
void launcher_ui_poll_pad_capture(LauncherModel* m);

/* Set by the first gamepad or joystick button press, never cleared (until
 * the reset that a new launcher run does). */
int launcher_ui_pad_nav_armed(void);
void launcher_ui_reset_pad_nav(void);

PSX_EXTERN_C_END

#endif
