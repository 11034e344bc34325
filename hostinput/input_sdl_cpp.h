// The one place that maps the SDL3 gamepad and joystick calls the host input
// is written against onto SDL2 2.26. Everything in host input that
// talks to SDL's gamepads goes through these names.
//
// Differences this layer absorbs:
// - SDL3 lists joysticks by instance id; SDL2 by device index (0 .. count-1),
//   with the instance id asked per index. SDL2 instance ids start at 0, so 0
//   is a real pad here and -1 means none.
// - SDL3 gamepads have 26 buttons; SDL2 has 21 (up to TOUCHPAD). The SDL3
//   indices 0-20 are SDL2's; buttons 21-25 (MISC2..MISC6) never read as
//   held, and their names still parse.
// - The GUID text is SDL2's 32 lower-case hex digits, as in SDL3.
#pragma once

#include <SDL2/SDL.h>

#include "runtime/core/psx_types.h"

// SDL3 gamepad buttons and axes used by host input.
enum {
    kPadButtonSouth = 0,
    kPadButtonEast = 1,
    kPadButtonWest = 2,
    kPadButtonNorth = 3,
    kPadButtonBack = 4,
    kPadButtonGuide = 5,
    kPadButtonStart = 6,
    kPadButtonLeftStick = 7,
    kPadButtonRightStick = 8,
    kPadButtonLeftShoulder = 9,
    kPadButtonRightShoulder = 10,
    kPadButtonDpadUp = 11,
    kPadButtonDpadDown = 12,
    kPadButtonDpadLeft = 13,
    kPadButtonDpadRight = 14,
    kPadButtonCount = 26,
};
enum {
    kPadAxisLeftX = 0,
    kPadAxisLeftY = 1,
    kPadAxisRightX = 2,
    kPadAxisRightY = 3,
    kPadAxisLeftTrigger = 4,
    kPadAxisRightTrigger = 5,
    kPadAxisCount = 6,
};

// Room for a GUID text and its NUL.
inline constexpr int kPadGuidTextBytes = 33;

// Joysticks SDL knows now; entries are indexed 0 .. count-1.
int input_sdl_joystick_count();
// The instance id of entry index (-1 when there is none).
SDL_JoystickID input_sdl_instance_id(int index);
// 1 when entry index is a gamepad (SDL has a mapping for it).
int input_sdl_is_gamepad(int index);
// The GUID text of entry index (empty when there is none).
void input_sdl_guid_text(int index, char out[kPadGuidTextBytes]);
// Opens entry index as a gamepad; null on failure.
SDL_GameController* input_sdl_open_gamepad(int index);
// The gamepad already open for entry index, or it opened now (it stays
// open); null when it cannot be opened.
SDL_GameController* input_sdl_gamepad_for(int index);
// The instance id of an open gamepad's joystick (-1 when none).
SDL_JoystickID input_sdl_gamepad_instance(SDL_GameController* pad);
const char* input_sdl_gamepad_name(SDL_GameController* pad);
void input_sdl_close_gamepad(SDL_GameController* pad);
// 1 while SDL3 button index button is held (0 for buttons SDL2 lacks).
int input_sdl_button(SDL_GameController* pad, int button);
// The SDL3 axis as a signed 16-bit value (0 for an unknown axis).
int input_sdl_axis(SDL_GameController* pad, int axis);
// SDL_RumbleGamepad: 1 when SDL took the request.
int input_sdl_rumble(SDL_GameController* pad, u16 low, u16 high, u32 ms);
// SDL_GetGamepadButtonFromString / SDL_GetGamepadAxisFromString with SDL3
// indices; -1 when the name is unknown.
int input_sdl_button_from_name(const char* name);
int input_sdl_axis_from_name(const char* name);
// SDL_GetKeyboardState (one byte per scancode) and SDL_GetMouseState's
// button mask (bit 0 left .. bit 4 second side button).
const u8* input_sdl_keyboard_state();
u32 input_sdl_mouse_buttons();
// SDL_GetTicks, milliseconds, cut to 32 bits.
u32 input_sdl_ticks_ms();
