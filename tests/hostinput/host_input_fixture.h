// Host input under test: a temporary directory standing for the
// executable's, SDL's gamepads with virtual joysticks as the host's pads,
// and SDL's keyboard state written directly (SDL2 has no call that presses
// a key without a window; its state array is the one every reader sees).
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostinput/controller_map_cpp.h"
#include "hostinput/host_pads_cpp.h"
#include "hostinput/keybinds.h"
#include "hostinput/pad_hooks.h"
#include "runtime/input/sio.h"
#include "runtime/input/sio_internal_cpp.h"
#include "../support/inherited_temp_dir.h"
#include "../support/virtual_gamepad.h"

namespace inputtest {

namespace fs = std::filesystem;

// The test's temporary directory (shared with its death tests' children).
struct TempDir : InheritedTempDir {
    TempDir() : InheritedTempDir("HOST_INPUT_TEST_TEMP_DIR", "psx_input_test") {}
    fs::path operator/(const std::string& name) const { return path / name; }
};

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// SDL's keyboard state, one byte per scancode.
inline u8* keyboard() { return const_cast<u8*>(SDL_GetKeyboardState(nullptr)); }
inline void release_all_keys() { std::memset(keyboard(), 0, SDL_NUM_SCANCODES); }

// A virtual gamepad with the standard layout (26 buttons as SDL2 has them,
// six axes); its triggers start released.
struct VirtualPad {
    int index = -1;
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID id = -1;
    char guid[33] = {};

    static VirtualPad attach(const char* name, Uint16 product) {
        return attach(standard_gamepad_desc(name, kVendor, product));
    }
    // A pad of a description of its own (rumble, say) from standard_gamepad_desc.
    static VirtualPad attach(const SDL_VirtualJoystickDesc& d) {
        VirtualPad p;
        p.joystick = attach_standard_gamepad(d, &p.index);
        p.id = SDL_JoystickInstanceID(p.joystick);
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(p.joystick), p.guid, sizeof p.guid);
        return p;
    }
    static constexpr Uint16 kVendor = 0x1209;
    void button(int b, bool down) {
        SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0);
        SDL_GameControllerUpdate();
    }
    void axis(int a, int value) {
        SDL_JoystickSetVirtualAxis(joystick, a, (Sint16)value);
        SDL_GameControllerUpdate();
    }
    void release() {
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(joystick, b, 0);
        for (int a = 0; a < SDL_CONTROLLER_AXIS_TRIGGERLEFT; ++a) SDL_JoystickSetVirtualAxis(joystick, a, 0);
        axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
};

// SDL's gamepads up, both players without a device, both pads plugged in
// and released, the maps at their defaults (read from a fresh directory),
// the keyboard bindings at their defaults, no policy, no guard, no hooks.
struct HostPads : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        release_all_keys();
        for (PlayerInput& p : g_players) p = PlayerInput{};
        for (ControllerPresentationPolicy& p : g_mod_controller_policy) p = ControllerPresentationPolicy{};
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        g_offline_pad_count = 2;
        for (int p = 1; p <= PSX_KEYBINDS_PLAYERS; ++p) psx_keybinds_reset_player(p);
        controller_deadzone = 3277;
        controller_anti_deadzone = 0;
        psx_pad_hooks_install(nullptr);
        testing::internal::CaptureStdout();
        load_input_ini(dir.path);
        (void)testing::internal::GetCapturedStdout();
        sio_init();
        sio_set_pad_connected(0, 1);
        sio_set_pad_connected(1, 1);
    }
    void TearDown() override {
        close_controller();
        psx_pad_hooks_install(nullptr);
        SDL_Quit();
    }
    static void gamepad_player(int p, int mode = kPadModeAnalog) {
        g_players[p].device = kDeviceGamepad;
        g_players[p].pad_mode = mode;
    }
    static void keyboard_player(int p) { g_players[p].device = kDeviceKeyboard; }
    // Refreshes the devices with stdout kept out of the test's output.
    static void refresh() {
        testing::internal::CaptureStdout();
        refresh_player_devices();
        (void)testing::internal::GetCapturedStdout();
    }
    static u16 buttons(int slot) { return sio_get_pad_buttons_slot(slot); }
    // The pad type the sampling asked for (a request, else the type it has).
    static int asked_analog(int slot) {
        const int req = sio::g_pads.type_req[slot];
        return req < 0 ? sio_get_pad_analog(slot) : req;
    }
    static std::vector<int> sticks(int slot) {
        u8 s[4];
        sio_get_pad_sticks(slot, s);
        return {s[0], s[1], s[2], s[3]};
    }
};

}  // namespace inputtest
