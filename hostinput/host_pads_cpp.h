// Host pads: the two local players' devices (keyboard or an SDL gamepad),
// the once-per-vblank sampling of them into the serial port's two pads, a
// mod's controller policy, the input guard after a state load, the gamepad
// hotkey chords and the capture of one pad for netplay.
//
// Pad values: the button word is active low (0xFFFF nothing pressed, bits
// as SIO_PAD_* in sio.h); sticks are LX, LY, RX, RY with 0x80 at rest; pad
// mode 1 is analog, 2 digital. Everything runs on the main thread.
#ifndef PSX_HOST_PADS_CPP_H
#define PSX_HOST_PADS_CPP_H

#include <SDL2/SDL.h>

#include <cstdint>

#include "hostinput/controller_map_cpp.h"
#include "runtime/core/psx_types.h"

inline constexpr int32_t kDeviceNone = 0;
inline constexpr int32_t kDeviceKeyboard = 1;
inline constexpr int32_t kDeviceGamepad = 2;
inline constexpr int32_t kPadModeAnalog = 1;
inline constexpr int32_t kPadModeDigital = 2;
inline constexpr int kPlayerGuidBytes = 40;

// One local player.
struct PlayerInput {
    int32_t device = kDeviceNone;
    char guid[kPlayerGuidBytes] = {};  // saved gamepad GUID text; empty = any gamepad
    int32_t pad_mode = kPadModeAnalog;
    int32_t deadzone = kDefaultPlayerDeadzone;  // the stick threshold, 0 included
    SDL_GameController* gamepad = nullptr;
    int32_t joystick_id = -1;  // SDL instance id of gamepad; -1 none (0 is a real pad)
    // Rumble kept by the presenter: last values sent, sent once, failure reported.
    uint8_t rumble_small = 0;
    uint8_t rumble_large = 0;
    uint8_t rumble_applied = 0;
    uint8_t rumble_error_reported = 0;
};

// Players 1 and 2 (index 0 and 1). Start-up fills device, guid, pad_mode
// and deadzone before the first refresh_player_devices.
extern PlayerInput g_players[2];
// Local pads sampled: 1, or 2.
extern "C" int g_offline_pad_count;

// The record a mod's controller policy is asked with (48 bytes).
struct ControllerPolicyQuery {
    uint32_t size;
    uint32_t player;  // 1 or 2
    uint32_t slot;    // 0 or 1
    uint32_t mode;    // the mode the runtime would use (1 or 2)
    uint32_t base_mode;
    uint32_t stick_moved;  // a feeding left stick is outside its dead zone
    uint32_t dpad_active;  // a d-pad direction is held on a feeding input
    uint32_t buttons;      // sampled button word
    uint32_t sticks[4];    // LX, LY, RX, RY, 0..255
};
static_assert(sizeof(ControllerPolicyQuery) == 48);

// A mod's choice of pad mode per frame; any result but 1 or 2 is refused.
using ControllerPolicyCallback = uint32_t (*)(const ControllerPolicyQuery* query);
struct ControllerPresentationPolicy {
    ControllerPolicyCallback callback = nullptr;
    int32_t initial_mode = kPadModeAnalog;
    bool config_capable = false;
};
extern ControllerPresentationPolicy g_mod_controller_policy[2];

// Which host inputs feed a pad.
struct PadSources {
    bool has_device;   // the player has a keyboard or gamepad
    bool keyboard;     // the player's keyboard bindings count
    bool any_gamepad;  // every connected gamepad counts (slot 0 with PSX_DEV_INPUT)
};

// The input guard after a state load, SDL milliseconds (0 = no guard): the
// pads read neutral until min_until, and until max_until while a confirm
// key, a bound key or any gamepad button is still held.
extern int32_t g_savestate_input_guard_min_until;
extern int32_t g_savestate_input_guard_max_until;
// Arms the guard from now (the presenter, before a load from the menu and
// when the rewind browser closes).
void savestate_input_guard_arm(uint32_t now_ms);

// Opens or closes each player's gamepad to match device and guid (the saved
// GUID, else the first gamepad nobody holds), and outside netplay tells the
// serial port which pads are connected, analog and configuration-capable.
void refresh_player_devices();
// Stops rumble on both players' gamepads and closes them.
void close_controller();
// Samples both local pads into the serial port (once per vblank).
void sample_pad_into_sio();
// Feeds a complete button word into pad 1 in place of host input.
void apply_input_override_to_sio(uint16_t word);
// One gamepad's button word through a map (0xFFFF for no gamepad); an axis
// presses its row beyond deadzone (below 0 counts as 0). In analog mode the
// stick axes press nothing; in digital mode the left-stick rows press the
// d-pad.
uint16_t controller_pad_buttons(const ControllerMap& map, SDL_GameController* gamepad, bool analog, int32_t deadzone);
// The four stick bytes of a player (player_number 1 or 2).
void pad_sticks_for(const PlayerInput& player, int player_number, uint8_t sticks[4]);
// The pad mode for this frame: default_mode, or the mod policy's choice.
int32_t controller_policy_resolve_mode(int slot, int player_number, int32_t default_mode, const PadSources& sources,
                                       const PlayerInput& player, uint16_t buttons, const uint8_t sticks[4]);
// 1 while the gamepad hotkey code is held on player 1's gamepad: 1..26 BACK
// and button code-1; 100..111 BACK and an axis pushed past 16000 (odd codes
// positive); 1001 and up every button of the mask code-1000; else never.
int hotkey_pad_binding_down(int32_t code);
// PSX_DEV_INPUT, read once: pad 1 takes input from every connected gamepad.
bool dev_any_input_enabled();
// Forgets the cached answer: PSX_DEV_INPUT is read again on the next use.
void dev_any_input_forget();
// The threshold a player's sticks and axes use: its own dead zone as given
// (0 is none at all), never below 0.
int32_t player_deadzone(const PlayerInput& player);

// One sampled pad for netplay.
struct PsxNetPad {
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t analog;  // 1 in analog mode
    uint8_t valid;   // 1 when the sample came from a local device
};
// Samples player index 0 or 1 into pad without touching the serial port
// (slot: the serial-port slot whose multitap state applies, or negative for
// the player's own). 1 when the player has a device; 0 (pad neutral)
// otherwise.
int capture_pad_slot_exclusive(int player, PsxNetPad* pad, int slot);
// The "cap" line of the Start-button diagnostics for a captured pad.
void capture_pad_bisect_log(const PsxNetPad& pad, int player);

#endif
