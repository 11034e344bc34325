// The launcher's table of open gamepads: pads open lazily on the first poll
// that lists them and close when they leave the list or at shutdown; the
// screens read names, GUIDs, gyro rates, held buttons and rest state.
//
// SDL2's game controller API stands in for SDL3's gamepads: the button and
// axis numbering is the same for the 21 buttons SDL2 knows (south .. touchpad);
// SDL3's misc 2 to 6 (buttons 21 to 25) never read as held here.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_platform.h"

namespace {

struct Slot {
    u32 instance_id;
    SDL_GameController* pad; /* null: the slot is free */
    i32 gyro_on;
};

Slot s_slots[LAUNCHER_MAX_GAMEPADS];

// An axis reading inside this window counts as at rest (sticks and triggers).
constexpr int kRestWindow = 7999;

Slot* slot_for(u32 id) {
    for (Slot& s : s_slots) {
        if (s.pad && s.instance_id == id) return &s;
    }
    return nullptr;
}

void close_slot(Slot& s) {
    if (!s.pad) return;
    if (s.gyro_on) SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(s.pad);
    s = Slot{};
}

// The slot of a listed pad, opened into the first free slot when new; null
// when all slots are taken or the pad does not open.
Slot* open_slot(int device_index, u32 id) {
    if (Slot* s = slot_for(id)) return s;
    for (Slot& s : s_slots) {
        if (s.pad) continue;
        SDL_GameController* pad = SDL_GameControllerOpen(device_index);
        if (!pad) return nullptr;
        s.instance_id = id;
        s.pad = pad;
        s.gyro_on = 0;
        return &s;
    }
    return nullptr;
}

void read_gyro(Slot& s, LauncherGamepadInfo& info, bool want) {
    if (!want) {
        if (s.gyro_on) SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_FALSE);
        s.gyro_on = 0;
        return;
    }
    if (!s.gyro_on && SDL_GameControllerHasSensor(s.pad, SDL_SENSOR_GYRO)) {
        s.gyro_on = SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0 ? 1 : 0;
    }
    float g[3];
    if (s.gyro_on && SDL_GameControllerGetSensorData(s.pad, SDL_SENSOR_GYRO, g, 3) == 0) {
        info.gyro_valid = 1;
        info.gyro_rate = g[2];
    }
}

}  // namespace

extern "C" {

i32 launcher_input_poll(LauncherGamepadInfo* records, i32 capacity, i32 want_gyro) {
    if (!records || capacity < 1) return 0;
    const i32 count = capacity < LAUNCHER_MAX_GAMEPADS ? capacity : LAUNCHER_MAX_GAMEPADS;
    std::memset(records, 0, sizeof *records * (size_t)count);
    u32 listed[LAUNCHER_MAX_GAMEPADS];
    i32 filled = 0;
    const int devices = SDL_WasInit(SDL_INIT_GAMECONTROLLER) ? SDL_NumJoysticks() : 0;
    for (int i = 0; i < devices && filled < count; ++i) {
        if (!SDL_IsGameController(i)) continue;
        LauncherGamepadInfo& info = records[filled];
        info.instance_id = launcher_pad_id(SDL_JoystickGetDeviceInstanceID(i));
        const char* name = SDL_GameControllerNameForIndex(i);
        std::snprintf(info.name, sizeof info.name, "%s", name && *name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), info.guid, sizeof info.guid);
        listed[filled++] = info.instance_id;
        if (Slot* s = open_slot(i, info.instance_id)) read_gyro(*s, info, want_gyro != 0);
    }
    for (Slot& s : s_slots) {
        if (!s.pad) continue;
        bool present = false;
        for (i32 k = 0; k < filled && !present; ++k) present = listed[k] == s.instance_id;
        if (!present) close_slot(s);
    }
    return filled;
}

u32 launcher_input_gamepad_button_mask(u32 instance_id) {
    const Slot* s = slot_for(instance_id);
    if (!s) return 0;
    u32 mask = 0;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < LAUNCHER_GAMEPAD_BUTTONS; ++b) {
        if (SDL_GameControllerGetButton(s->pad, (SDL_GameControllerButton)b)) mask |= 1u << b;
    }
    return mask;
}

i32 launcher_input_gamepad_at_rest(u32 instance_id) {
    const Slot* s = slot_for(instance_id);
    if (!s) return 1;
    if (launcher_input_gamepad_button_mask(instance_id)) return 0;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
        const int v = SDL_GameControllerGetAxis(s->pad, (SDL_GameControllerAxis)a);
        if (v < -kRestWindow || v > kRestWindow) return 0;
    }
    return 1;
}

void launcher_input_shutdown(void) {
    for (Slot& s : s_slots) close_slot(s);
}

}  // extern "C"
