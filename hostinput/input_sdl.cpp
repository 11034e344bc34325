/*
 * Wraps SDL2's controller, keyboard, mouse and clock calls for the rest of host input. Functions
 * that take a list index check it against the current joystick count first, and those that take a
 * pad accept null and return a neutral value. An index is good only until the device list changes,
 * while an instance id stays with its device, so input_sdl_gamepad_for goes from index to id
 * before looking for an open pad.
 */
#include "hostinput/input_sdl_cpp.h"


namespace {

// SDL3 buttons past SDL2's last one, by name.
constexpr const char* kMiscNames[] = {"misc2", "misc3", "misc4", "misc5", "misc6"};
constexpr int kFirstMissingButton = SDL_CONTROLLER_BUTTON_MAX;  // 21

// SDL_NumJoysticks is negative on failure, which makes every index invalid.
bool valid_index(int index) { return index >= 0 && index < SDL_NumJoysticks(); }

}  // namespace

int input_sdl_joystick_count() {
    const int n = SDL_NumJoysticks();
    return n > 0 ? n : 0;
}

SDL_JoystickID input_sdl_instance_id(int index) {
    return valid_index(index) ? SDL_JoystickGetDeviceInstanceID(index) : -1;
}

int input_sdl_is_gamepad(int index) { return valid_index(index) && SDL_IsGameController(index) ? 1 : 0; }

void input_sdl_guid_text(int index, char out[kPadGuidTextBytes]) {
    out[0] = 0;
    if (!valid_index(index)) return;
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), out, kPadGuidTextBytes);
}

SDL_GameController* input_sdl_open_gamepad(int index) {
    return valid_index(index) ? SDL_GameControllerOpen(index) : nullptr;
}

SDL_GameController* input_sdl_gamepad_for(int index) {
    const SDL_JoystickID id = input_sdl_instance_id(index);
    if (id < 0) return nullptr;
    // Opening a controller again would add a reference that needs its own close, so an open handle
    // is reused.
    if (SDL_GameController* open = SDL_GameControllerFromInstanceID(id)) return open;
    return input_sdl_open_gamepad(index);
}

SDL_JoystickID input_sdl_gamepad_instance(SDL_GameController* pad) {
    SDL_Joystick* j = pad ? SDL_GameControllerGetJoystick(pad) : nullptr;
    return j ? SDL_JoystickInstanceID(j) : -1;
}

const char* input_sdl_gamepad_name(SDL_GameController* pad) { return pad ? SDL_GameControllerName(pad) : nullptr; }

void input_sdl_close_gamepad(SDL_GameController* pad) {
    if (pad) SDL_GameControllerClose(pad);
}

int input_sdl_button(SDL_GameController* pad, int button) {
    if (!pad || button < 0 || button >= kFirstMissingButton) return 0;
    return SDL_GameControllerGetButton(pad, (SDL_GameControllerButton)button) ? 1 : 0;
}

int input_sdl_axis(SDL_GameController* pad, int axis) {
    if (!pad || axis < 0 || axis >= kPadAxisCount) return 0;
    return SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)axis);
}

int input_sdl_rumble(SDL_GameController* pad, u16 low, u16 high, u32 ms) {
    return pad && SDL_GameControllerRumble(pad, low, high, ms) == 0 ? 1 : 0;
}

int input_sdl_button_from_name(const char* name) {
    if (!name || !name[0]) return -1;
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    if (b != SDL_CONTROLLER_BUTTON_INVALID) return (int)b;
    // SDL2 does not know these names, so they are numbered on from its last button: "misc4" is
    // entry 2 and gives 21 + 2 = 23.
    for (int i = 0; i < (int)(sizeof kMiscNames / sizeof kMiscNames[0]); ++i)
        if (SDL_strcasecmp(name, kMiscNames[i]) == 0) return kFirstMissingButton + i;
    return -1;
}

int input_sdl_axis_from_name(const char* name) {
    if (!name || !name[0]) return -1;
    const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name);
    return a == SDL_CONTROLLER_AXIS_INVALID ? -1 : (int)a;
}

const u8* input_sdl_keyboard_state() { return SDL_GetKeyboardState(nullptr); }

u32 input_sdl_mouse_buttons() { return (u32)SDL_GetMouseState(nullptr, nullptr); }

// The value wraps to 0 after about 49.7 days, so intervals should be taken by unsigned
// subtraction.
u32 input_sdl_ticks_ms() { return (u32)SDL_GetTicks64(); }
