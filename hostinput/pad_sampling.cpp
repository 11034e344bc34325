// Once per vblank: the host keyboard and gamepads into the two pads of the
// serial port, through the controller maps, the keyboard bindings and the
// stick shaping, with a mod's per-frame mode choice, the input guard after
// a state load, and the gamepad hotkey chords. Runs inside the frame work
// on the guest's path, so nothing here holds an object with a destructor.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdio>

#include "hostinput/host_pads_cpp.h"
#include "hostinput/input_sdl_cpp.h"
#include "hostinput/keybinds.h"
#include "hostinput/pad_hooks.h"
#include "hostinput/stick_shape.h"
#include "runtime/input/sio.h"

namespace {

constexpr u16 kReleased = 0xFFFF;
constexpr u8 kCentre = 0x80;
constexpr u16 kDpadBits = 0x00F0;  // up, right, down, left
// Roughly half of an axis's travel of 32767; used for hotkey chords only, independent of the
// players' dead zones.
constexpr int kHotkeyAxisThreshold = 16000;

bool is_stick_axis(int axis) { return axis >= kPadAxisLeftX && axis <= kPadAxisRightY; }

// The comparisons are strict, so with a threshold of 0 an axis resting at exactly 0 presses
// nothing, while a value of 1 already counts as positive.
bool source_active(const ControllerSource& s, SDL_GameController* pad, int32_t threshold) {
    switch (s.kind) {
        case kSourceButton: return input_sdl_button(pad, s.id) != 0;
        case kSourceAxisPositive: return input_sdl_axis(pad, s.id) > threshold;
        case kSourceAxisNegative: return input_sdl_axis(pad, s.id) < -threshold;
        default: return false;
    }
}

bool row_active(const PsxButtonMap& row, SDL_GameController* pad, int32_t threshold) {
    for (const ControllerSource& s : row.sources)
        if (source_active(s, pad, threshold)) return true;
    return false;
}

void centre(u8 sticks[4]) { sticks[0] = sticks[1] = sticks[2] = sticks[3] = kCentre; }

// A stick whose four rows are exactly the axis pair in the default form is
// read as a real stick; any other binding makes it digital.
bool default_stick(const ControllerMap& map, int up_row, int x_axis, int y_axis) {
    const struct {
        int row;
        int32_t kind;
        int32_t axis;
    } want[4] = {{up_row, kSourceAxisNegative, y_axis},
                 {up_row + 1, kSourceAxisPositive, y_axis},
                 {up_row + 2, kSourceAxisNegative, x_axis},
                 {up_row + 3, kSourceAxisPositive, x_axis}};
    // Each row must hold exactly one source with the expected axis and sign. One extra source, or
    // an inverted axis, makes the whole stick digital, because a shaped vector could not express
    // such a binding.
    for (const auto& w : want) {
        const std::vector<ControllerSource>& src = map[w.row].sources;
        if (src.size() != 1 || src[0].kind != w.kind || src[0].id != w.axis) return false;
    }
    return true;
}

void gamepad_stick(const ControllerMap& map, SDL_GameController* pad, int32_t dz, int up_row, int x_axis, int y_axis,
                   u8* out_x, u8* out_y) {
    if (default_stick(map, up_row, x_axis, y_axis)) {
        psx_stick_to_dualshock(input_sdl_axis(pad, x_axis), input_sdl_axis(pad, y_axis), dz, controller_anti_deadzone,
                               out_x, out_y);
        return;
    }
    // The order of the four tests settles conflicts: the later assignment wins, so left and right
    // held together give x = 0xFF, and up and down together give y = 0xFF, as with the keyboard
    // bindings.
    u8 x = kCentre, y = kCentre;
    if (row_active(map[up_row + 2], pad, dz)) x = 0x00;
    if (row_active(map[up_row + 3], pad, dz)) x = 0xFF;
    if (row_active(map[up_row], pad, dz)) y = 0x00;
    if (row_active(map[up_row + 1], pad, dz)) y = 0xFF;
    *out_x = x;
    *out_y = y;
}

bool tap_digital(int slot) { return sio_pad_on_multitap(slot) && !sio_get_multitap_analog(); }

bool left_stick_beyond(SDL_GameController* pad, int32_t dz) {
    // Computed in double because the sum can exceed a 32-bit int: both axes at -32768 give
    // 2147483648, one more than its maximum. The test is radial, so a diagonal counts by its
    // length and not by its larger axis.
    const double x = input_sdl_axis(pad, kPadAxisLeftX), y = input_sdl_axis(pad, kPadAxisLeftY);
    return std::sqrt(x * x + y * y) > (double)dz;
}

// Calls fn(gamepad, guid) for every connected gamepad, opening those that
// are not open yet (they stay open).
template <typename Fn>
void for_each_gamepad(Fn fn) {
    for (int i = 0; i < input_sdl_joystick_count(); ++i) {
        if (input_sdl_instance_id(i) < 0 || !input_sdl_is_gamepad(i)) continue;
        SDL_GameController* pad = input_sdl_gamepad_for(i);
        if (!pad) continue;
        char guid[kPadGuidTextBytes];
        input_sdl_guid_text(i, guid);
        fn(pad, guid);
    }
}

bool any_gamepad_stick_moved() {
    bool moved = false;
    // Pads without a player count too, hence the shared controller_deadzone and not a player's
    // own.
    for_each_gamepad([&](SDL_GameController* pad, const char*) { moved = moved || left_stick_beyond(pad, controller_deadzone); });
    return moved;
}

bool any_gamepad_dpad() {
    bool held = false;
    for_each_gamepad([&](SDL_GameController* pad, const char* guid) {
        // Asking for the analog word keeps stick deflection out of the answer. The word is active
        // low, so a d-pad bit that reads 0 is a held direction: 0xFFEF masked with 0x00F0 gives
        // 0x00E0, which differs from 0x00F0.
        const u16 w = controller_pad_buttons(controller_map_for_guid(guid), pad, true, controller_deadzone);
        held = held || (w & kDpadBits) != kDpadBits;
    });
    return held;
}

bool any_gamepad_button() {
    bool held = false;
    for_each_gamepad([&](SDL_GameController* pad, const char*) {
        for (int b = 0; b < kPadButtonCount && !held; ++b) held = input_sdl_button(pad, b) != 0;
    });
    return held;
}

// Asks the slot's policy; the default mode when it answers anything but 1 or 2.
int32_t ask_policy(int slot, ControllerPolicyQuery& q, int32_t default_mode) {
    // The callback must be non-null; both callers check it first. A rejected answer falls back to
    // the caller's own default, not to the normalised mode in the query.
    const uint32_t r = g_mod_controller_policy[slot].callback(&q);
    if (r == (uint32_t)kPadModeAnalog || r == (uint32_t)kPadModeDigital) return (int32_t)r;
    std::fprintf(stderr, "quorvane: mod controller policy returned invalid mode %u (player %u)\n", r, q.player);
    return default_mode;
}

// Whether the input guard after a state load holds this frame; clears it
// once it ends.
bool guard_holds(const u8* keys) {
    // A maximum of 0 means that no guard is running. Both slots share this state, so when the call
    // for the first slot ends the guard, the second slot is free in the same frame.
    if (g_savestate_input_guard_max_until == 0) return false;
    const int32_t now = (int32_t)input_sdl_ticks_ms();
    auto release = [] {
        g_savestate_input_guard_min_until = 0;
        g_savestate_input_guard_max_until = 0;
        return false;
    };
    // The sign of the difference decides: 5200 against a maximum of 5000 gives 200, so the guard
    // ends even with a key still down. This bounds how long a stuck button can block input.
    if ((int32_t)(now - g_savestate_input_guard_max_until) >= 0) return release();
    // Before the minimum the guard holds whatever the input is. Between minimum and maximum it
    // holds only while something is pressed, and the first sample with everything released ends it
    // for good.
    if ((int32_t)(now - g_savestate_input_guard_min_until) < 0) return true;
    // Without a keyboard state only the gamepads can prolong the guard. Of the bindings, just
    // player 1's are looked at.
    if (keys) {
        for (const SDL_Scancode sc : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_SPACE, SDL_SCANCODE_L})
            if (keys[sc]) return true;
        if (psx_keybinds_pad_word(keys, 1) != kReleased) return true;
    }
    if (any_gamepad_button()) return true;
    return release();
}

// The default mode of a slot and whether its sticks are sampled.
int32_t default_mode_of(int slot, const PlayerInput& player, bool* want_sticks) {
    // A policy makes the sticks worth sampling even where the default is digital, since its answer
    // can turn the pad analog.
    const bool policy = g_mod_controller_policy[slot].callback != nullptr;
    if (tap_digital(slot) || player.device == kDeviceKeyboard) {
        *want_sticks = policy;
        return kPadModeDigital;
    }
    *want_sticks = player.pad_mode == kPadModeAnalog || policy;
    return player.pad_mode;
}

// A player's own button word: gamepad through its map, keyboard through its
// bindings, else nothing pressed.
u16 own_buttons(const PlayerInput& player, int player_number, bool analog, const u8* keys) {
    if (player.device == kDeviceGamepad)
        return controller_pad_buttons(controller_map_for(player), player.gamepad, analog, player.deadzone);
    if (player.device == kDeviceKeyboard) return psx_keybinds_pad_word(keys, player_number);
    return kReleased;
}

// The single exit of normal sampling: the port and the self-check record receive the same buttons,
// sticks and type, so the record matches what was handed over.
void hand_over(int slot, u16 buttons, const u8 sticks[4], bool analog) {
    if (tap_digital(slot)) sio_set_pad_config_capable(slot, 0);
    sio_set_pad_state_slot(slot, buttons);
    sio_set_pad_sticks(slot, sticks[0], sticks[1], sticks[2], sticks[3]);
    sio_request_pad_type(slot, analog ? 1 : 0);
    g_psx_pad_hooks->selfcheck_note_pad(slot, buttons, sticks[0], sticks[1], sticks[2], sticks[3], analog ? 1 : 0);
}

// Must run after hand_over, because the sio value is read back from the port and is meant to show
// the word just stored.
void start_diagnostics(int slot, u32 frame, u16 buttons, const u8* keys) {
    if (g_psx_pad_hooks->start_consumer_enabled()) g_psx_pad_hooks->start_consumer_note(slot, frame, buttons);
    if (slot != 0 || !g_psx_pad_hooks->start_bisect_enabled()) return;
    const PlayerInput& p1 = g_players[0];
    int raw = 0;
    if (p1.device == kDeviceKeyboard) raw = (psx_keybinds_pad_word(keys, 1) & SIO_PAD_START) == 0;
    else if (p1.device == kDeviceGamepad && p1.gamepad) raw = input_sdl_button(p1.gamepad, kPadButtonStart);
    const int start = (buttons & SIO_PAD_START) == 0;
    const int sio = (sio_get_pad_buttons_slot(0) & SIO_PAD_START) == 0;
    // Start is passed twice because offline sampling has no separate debounced value; the last two
    // zeros say that no rollback tip is held and nothing is being resimulated.
    g_psx_pad_hooks->start_bisect_log("offline", frame, raw, start, start, sio, 1, 0, 0);
}

// Takes one slot from device to port: default mode, sticks, a provisional word for the policy, the
// final mode, then the word and sticks for that mode. The mode has to be settled first because it
// decides whether stick deflection presses buttons.
void sample_slot(int s, u32 frame, const u8* keys) {
    const PlayerInput& player = g_players[s];
    const int number = s + 1;
    // The developer switch merges every connected gamepad into the first pad only, and lets that
    // slot be sampled even when player 1 has no device.
    const bool any = dev_any_input_enabled() && s == 0;
    if (player.device == kDeviceNone && !any) return;  // the port keeps what it had
    const PadSources sources = {player.device != kDeviceNone, true, any};
    u8 sticks[4];
    centre(sticks);
    bool want_sticks = false;
    const int32_t default_mode = default_mode_of(s, player, &want_sticks);
    // Analog can only result from an analog default or from a policy, and both set want_sticks, so
    // an analog frame never goes out with unsampled sticks.
    if (want_sticks) pad_sticks_for(player, number, sticks);
    const u16 provisional = own_buttons(player, number, true, keys);
    const int32_t mode = controller_policy_resolve_mode(s, number, default_mode, sources, player, provisional, sticks);
    const bool analog = mode == kPadModeAnalog;

    u16 buttons = kReleased;
    // Checked after the policy has answered, so the guard blanks buttons and sticks but the mode
    // request still reaches the port.
    if (guard_holds(keys)) {
        centre(sticks);
    } else {
        // The player's keyboard bindings always count, also beside a gamepad.
        buttons = own_buttons(player, number, analog, keys) & psx_keybinds_pad_word(keys, number);
        if (any)
            for_each_gamepad([&](SDL_GameController* pad, const char* guid) {
                // Words are active low, so AND adds presses together: up (0xFFEF) and down
                // (0xFFBF) combine to 0xFFAF, with both held.
                buttons &= controller_pad_buttons(controller_map_for_guid(guid), pad, analog, controller_deadzone);
            });
        if (analog) {
            // Only held directions are written, so a gamepad's stick values survive wherever the
            // keyboard is idle and give way where a key is down.
            psx_keybinds_sticks(keys, number, sticks);
            if (any)
                for_each_gamepad([&](SDL_GameController* pad, const char*) {
                    // These pads' sticks are read from the raw axes, not through their maps. A
                    // moved stick replaces both of its bytes as a pair, so a later pad wins over
                    // the keyboard and over earlier pads.
                    u8 pair[4];
                    psx_stick_to_dualshock(input_sdl_axis(pad, kPadAxisLeftX), input_sdl_axis(pad, kPadAxisLeftY),
                                           controller_deadzone, controller_anti_deadzone, &pair[0], &pair[1]);
                    psx_stick_to_dualshock(input_sdl_axis(pad, kPadAxisRightX), input_sdl_axis(pad, kPadAxisRightY),
                                           controller_deadzone, controller_anti_deadzone, &pair[2], &pair[3]);
                    // A stick at rest does not override an earlier one.
                    for (int k = 0; k < 4; k += 2)
                        if (pair[k] != kCentre || pair[k + 1] != kCentre) sticks[k] = pair[k], sticks[k + 1] = pair[k + 1];
                });
        } else {
            // The sticks may have been sampled just for the policy; a digital pad must not carry
            // those values to the port.
            centre(sticks);
        }
    }
    hand_over(s, buttons, sticks, analog);
    start_diagnostics(s, frame, buttons, keys);
}

}  // namespace

// Builds the active-low word by clearing bits from 0xFFFF. A null gamepad gives 0xFFFF, so callers
// need not check for a connected pad first.
uint16_t controller_pad_buttons(const ControllerMap& map, SDL_GameController* gamepad, bool analog, int32_t deadzone) {
    u16 word = kReleased;
    if (!gamepad) return word;
    // The dead zone as given: 0 is a real choice (every deflection counts).
    const int32_t threshold = std::max(deadzone, 0);
    for (const PsxButtonMap& row : map) {
        for (const ControllerSource& s : row.sources) {
            // In analog mode the sticks never press buttons.
            if (analog && s.kind != kSourceButton && is_stick_axis(s.id)) continue;
            if (!source_active(s, gamepad, threshold)) continue;
            // Only digital mode adds the fallback bits: a row whose dpad_fallback is 0x0010 then
            // clears up, turning 0xFFFF into 0xFFEF. The first active source settles the row, so
            // the rest are skipped.
            word &= (u16)~(analog ? row.mask : (row.mask | row.dpad_fallback));
            break;
        }
    }
    return word;
}

// Always writes all four bytes, in the order LX, LY, RX, RY; a player without a device or with a
// null gamepad gets centred sticks.
void pad_sticks_for(const PlayerInput& player, int player_number, uint8_t sticks[4]) {
    centre(sticks);
    if (player.device == kDeviceKeyboard) {
        psx_keybinds_sticks(input_sdl_keyboard_state(), player_number, sticks);
    } else if (player.device == kDeviceGamepad && player.gamepad) {
        const ControllerMap& map = controller_map_for(player);
        const int32_t dz = player_deadzone(player);
        gamepad_stick(map, player.gamepad, dz, kRowLsUp, kPadAxisLeftX, kPadAxisLeftY, &sticks[0], &sticks[1]);
        gamepad_stick(map, player.gamepad, dz, kRowRsUp, kPadAxisRightX, kPadAxisRightY, &sticks[2], &sticks[3]);
    }
}

// Without a policy, or for a slot other than 0 and 1, the default comes back untouched and no
// device is read. Otherwise the query is filled from the caller's buttons and sticks plus activity
// flags gathered here.
int32_t controller_policy_resolve_mode(int slot, int player_number, int32_t default_mode, const PadSources& sources,
                                       const PlayerInput& player, uint16_t buttons, const uint8_t sticks[4]) {
    if (slot < 0 || slot > 1 || !g_mod_controller_policy[slot].callback) return default_mode;
    ControllerPolicyQuery q = {};
    q.size = sizeof q;
    q.player = (uint32_t)player_number;
    q.slot = (uint32_t)slot;
    q.mode = q.base_mode = default_mode == kPadModeDigital ? kPadModeDigital : kPadModeAnalog;
    q.buttons = buttons;
    for (int i = 0; i < 4; ++i) q.sticks[i] = sticks[i];
    // The player's own gamepad takes precedence, then any connected one if the sources allow it.
    // The keyboard is asked last and only for the d-pad, so stick_moved stays 0 for a player who
    // has just a keyboard.
    const bool own_pad = sources.has_device && player.device == kDeviceGamepad && player.gamepad;
    if (own_pad) q.stick_moved = left_stick_beyond(player.gamepad, player_deadzone(player));
    else if (sources.any_gamepad) q.stick_moved = any_gamepad_stick_moved();
    if (own_pad) {
        const u16 w = controller_pad_buttons(controller_map_for(player), player.gamepad, true, player.deadzone);
        q.dpad_active = (w & kDpadBits) != kDpadBits;
    } else if (sources.any_gamepad) {
        q.dpad_active = any_gamepad_dpad();
    } else if (sources.keyboard) {
        q.dpad_active = (uint32_t)psx_keybinds_dpad_active(input_sdl_keyboard_state(), player_number);
    }
    return ask_policy(slot, q, default_mode);
}

void sample_pad_into_sio() {
    u16 word = kReleased;
    // An override replaces the whole sample: no device is read, and the second pad keeps its
    // previous state for this frame.
    if (g_psx_pad_hooks->selfcheck_mash_override(&word)) {
        apply_input_override_to_sio(word);
        return;
    }
    // Any count below 2, including 0, still samples the first pad.
    const int n = g_offline_pad_count >= 2 ? 2 : 1;
    const u32 frame =
        g_psx_pad_hooks->start_consumer_enabled() ? g_psx_pad_hooks->start_consumer_offline_frame() : 0;
    const u8* keys = input_sdl_keyboard_state();
    for (int s = 0; s < n; ++s) sample_slot(s, frame, keys);
}

// Feeds one ready-made button word to the first pad without reading player 1's device; that
// device's settings only supply the default mode.
void apply_input_override_to_sio(uint16_t word) {
    sio_set_pad_state_slot(0, word);
    const PlayerInput& p1 = g_players[0];
    int32_t mode = p1.pad_mode;
    if (p1.device == kDeviceNone) mode = dev_any_input_enabled() ? kPadModeAnalog : p1.pad_mode;
    else if (p1.device == kDeviceKeyboard) mode = kPadModeDigital;
    if (g_mod_controller_policy[0].callback) {
        ControllerPolicyQuery q = {};
        q.size = sizeof q;
        q.player = 1;
        q.slot = 0;
        q.mode = q.base_mode = mode == kPadModeDigital ? kPadModeDigital : kPadModeAnalog;
        // No hardware was sampled, so the d-pad flag comes from the word itself, the sticks are
        // reported centred and stick_moved stays 0.
        q.dpad_active = (word & kDpadBits) != kDpadBits;
        q.buttons = word;
        for (uint32_t& v : q.sticks) v = kCentre;
        mode = ask_policy(0, q, mode);
    }
    const bool analog = mode == kPadModeAnalog;
    // Right wins over left and down over up. A word of 0xFFDF, with just right held, gives lx =
    // 0xFF and leaves ly at 0x80.
    u8 lx = kCentre, ly = kCentre;
    if (analog) {
        // The left stick follows the d-pad bits of the word.
        if (!(word & SIO_PAD_RIGHT)) lx = 0xFF;
        else if (!(word & SIO_PAD_LEFT)) lx = 0x00;
        if (!(word & SIO_PAD_DOWN)) ly = 0xFF;
        else if (!(word & SIO_PAD_UP)) ly = 0x00;
    }
    sio_set_pad_sticks(0, lx, ly, kCentre, kCentre);
    sio_request_pad_type(0, analog ? 1 : 0);
    g_psx_pad_hooks->selfcheck_note_pad(0, word, lx, ly, kCentre, kCentre, analog ? 1 : 0);
}

// Tests player 1's gamepad only. Three code ranges are understood, and 0 or a code outside them is
// never held.
int hotkey_pad_binding_down(int32_t code) {
    SDL_GameController* pad = g_players[0].gamepad;
    if (code == 0 || !pad) return 0;
    // Codes 1 to 26 name button code - 1, held together with Back.
    if (code >= 1 && code <= 26)
        return input_sdl_button(pad, kPadButtonBack) && input_sdl_button(pad, code - 1) ? 1 : 0;
    // Two codes per axis, also with Back held: even is the negative half and odd the positive one.
    // Code 103 is axis (103 - 100) / 2 = 1, beyond +16000.
    if (code >= 100 && code <= 111) {
        if (!input_sdl_button(pad, kPadButtonBack)) return 0;
        const int v = input_sdl_axis(pad, (code - 100) / 2);
        return (code & 1) ? v > kHotkeyAxisThreshold : v < -kHotkeyAxisThreshold;
    }
    if (code >= 1001) {
        // Bits 0..25 name the buttons; a chord that names none is never held.
        const uint32_t mask = (uint32_t)(code - 1000) & ((1u << kPadButtonCount) - 1);
        if (mask == 0) return 0;
        // Every named button must be down, but others may be too, and Back is not required unless
        // named: code 1003 gives mask 3, buttons 0 and 1.
        for (int b = 0; b < kPadButtonCount; ++b)
            if ((mask >> b & 1u) && !input_sdl_button(pad, b)) return 0;
        return 1;
    }
    return 0;
}
