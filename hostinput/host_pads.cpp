// The players' devices: which gamepad each local player holds, what the
// serial port is told about the two pads, and the switches around them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostinput/host_pads_cpp.h"
#include "runtime/core/env_switch.h"
#include "hostinput/input_sdl_cpp.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/input/sio.h"

namespace {

constexpr u8 kStickCentre = 0x80;
constexpr u32 kGuardMinMs = 90;
constexpr u32 kGuardMaxMs = 700;

int s_dev_any_input = -1;  // -1 until PSX_DEV_INPUT is read

// May be called again on a player without a gamepad. The guid is kept, so a later open can look
// for the same device.
void stop_rumble_and_close(PlayerInput& p) {
    if (p.gamepad) {
        // Rumble has to stop while the handle is still open.
        if (p.rumble_small || p.rumble_large) (void)input_sdl_rumble(p.gamepad, 0, 0, 0);
        input_sdl_close_gamepad(p.gamepad);
        p.gamepad = nullptr;
        p.joystick_id = -1;
    }
    p.rumble_small = p.rumble_large = 0;
    p.rumble_applied = p.rumble_error_reported = 0;
}

// The joystick entry for player p: the one whose GUID equals the saved one,
// else the first gamepad the other player does not hold; -1 for none.
int choose_entry(int p) {
    const PlayerInput& other = g_players[1 - p];
    const char* want = g_players[p].guid;
    int first = -1;
    for (int i = 0; i < input_sdl_joystick_count(); ++i) {
        const SDL_JoystickID id = input_sdl_instance_id(i);
        if (id < 0 || !input_sdl_is_gamepad(i)) continue;
        // Instance ids are compared because two pads of the same model can share a GUID; this
        // keeps both players off one device.
        if (other.gamepad && id == other.joystick_id) continue;
        if (want[0]) {
            char guid[kPadGuidTextBytes];
            input_sdl_guid_text(i, guid);
            if (std::strcmp(guid, want) == 0) return i;
        }
        // The fallback is only remembered here, since a later entry may still match the saved
        // GUID.
        if (first < 0) first = i;
    }
    return first;
}

// On failure the gamepad stays null, so the next refresh_player_devices tries again.
void open_gamepad(int p) {
    const int entry = choose_entry(p);
    if (entry < 0) return;
    PlayerInput& pl = g_players[p];
    SDL_GameController* pad = input_sdl_open_gamepad(entry);
    if (!pad) return;
    pl.gamepad = pad;
    pl.joystick_id = input_sdl_gamepad_instance(pad);
    char guid[kPadGuidTextBytes];
    input_sdl_guid_text(entry, guid);
    // The GUID of the pad really opened replaces the saved one, so after a fallback
    // controller_map_for picks the map of the pad in use.
    std::snprintf(pl.guid, sizeof pl.guid, "%s", guid);
    const char* name = input_sdl_gamepad_name(pad);
    std::printf("quorvane runtime: opened controller for slot: %s\n", name && name[0] ? name : "(unnamed)");
    std::fflush(stdout);
    pl.rumble_applied = 0;
    pl.rumble_error_reported = 0;
}

// Tells the serial port about player p's pad.
void announce_pad(int p) {
    const PlayerInput& pl = g_players[p];
    const bool tap_digital = sio_pad_on_multitap(p) && !sio_get_multitap_analog();
    // The keyboard is shown as a digital pad whatever pad_mode says, as is a pad on a multitap
    // without analog support.
    const int32_t base = tap_digital || pl.device == kDeviceKeyboard ? kPadModeDigital : pl.pad_mode;
    const ControllerPresentationPolicy& policy = g_mod_controller_policy[p];
    const int32_t shown = policy.callback ? policy.initial_mode : base;
    sio_set_pad_connected(p, pl.device != kDeviceNone);
    sio_set_pad_analog(p, shown == kPadModeAnalog, kStickCentre, kStickCentre, kStickCentre, kStickCentre);
    // Without a mod policy, only a pad whose base mode is analog accepts configuration.
    sio_set_pad_config_capable(p, policy.callback ? policy.config_capable : base != kPadModeDigital);
}

}  // namespace

extern "C" {
int g_offline_pad_count = 2;
}

PlayerInput g_players[2];
ControllerPresentationPolicy g_mod_controller_policy[2];
int32_t g_savestate_input_guard_min_until = 0;
int32_t g_savestate_input_guard_max_until = 0;

void savestate_input_guard_arm(uint32_t now_ms) {
    // Both ends count from the same moment: armed at 1000, the guard runs to 1090 at least and
    // 1700 at most.
    g_savestate_input_guard_min_until = (int32_t)(now_ms + kGuardMinMs);
    g_savestate_input_guard_max_until = (int32_t)(now_ms + kGuardMaxMs);
}

int32_t player_deadzone(const PlayerInput& player) {
    return std::max(player.deadzone, 0);
}

void refresh_player_devices() {
    for (int p = 0; p < 2; ++p) {
        PlayerInput& pl = g_players[p];
        // A gamepad already open is kept even if guid has changed since; it must be closed first
        // for choose_entry to run again.
        if (pl.device != kDeviceGamepad) stop_rumble_and_close(pl);
        else if (!pl.gamepad) open_gamepad(p);
        // During netplay the devices still open and close, but the serial port's pads are left
        // alone.
        if (!g_psx_netplay_hooks->psx_netplay_active()) announce_pad(p);
    }
}

void close_controller() {
    for (PlayerInput& pl : g_players) stop_rumble_and_close(pl);
}

bool dev_any_input_enabled() {
    if (s_dev_any_input < 0) {
        const char* v = psx_env_text(ENV_PSX_DEV_INPUT);
        if (!v) v = "";
        while (std::isspace((unsigned char)*v)) ++v;
        size_t n = std::strlen(v);
        while (n > 0 && std::isspace((unsigned char)v[n - 1])) --n;
        char t[8] = {};
        // Text of eight or more characters is not copied, so t stays empty and the switch reads as
        // off. " ON " is trimmed and lower-cased to "on" and enables it.
        if (n < sizeof t)
            for (size_t i = 0; i < n; ++i) t[i] = (char)std::tolower((unsigned char)v[i]);
        s_dev_any_input = !std::strcmp(t, "1") || !std::strcmp(t, "true") || !std::strcmp(t, "yes") || !std::strcmp(t, "on");
    }
    return s_dev_any_input != 0;
}

void dev_any_input_forget() { s_dev_any_input = -1; }
