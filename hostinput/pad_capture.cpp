// One local pad sampled for netplay: the same maps, stick shaping and
// controller policy as offline sampling, without the serial port, the
// keyboard merge of a gamepad player, the developer input or the guard.
#include "hostinput/host_pads_cpp.h"
#include "hostinput/input_sdl_cpp.h"
#include "hostinput/keybinds.h"
#include "hostinput/pad_hooks.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/input/sio.h"

namespace {

constexpr u8 kCentre = 0x80;

// A refused capture returns this state: all buttons released (the word is active low), sticks
// centred and valid 0, so a caller that still reads the pad sees no input.
void neutral(PsxNetPad& pad) {
    pad.buttons = 0xFFFF;
    for (u8& s : pad.sticks) s = kCentre;
    pad.analog = 0;
    pad.valid = 0;
}

uint16_t player_buttons(const PlayerInput& p, int number, bool analog) {
    if (p.device == kDeviceGamepad) return controller_pad_buttons(controller_map_for(p), p.gamepad, analog, p.deadzone);
    if (p.device == kDeviceKeyboard) return psx_keybinds_pad_word(input_sdl_keyboard_state(), number);
    return 0xFFFF;
}

}  // namespace

// player (0 or 1) selects the settings, the bindings and the policy. slot only serves the multitap
// question, and a negative one means the player's own index. Any return of 0 with a non-null pad
// leaves it neutral.
int capture_pad_slot_exclusive(int player, PsxNetPad* pad, int slot) {
    if (!pad) return 0;
    neutral(*pad);
    if (player < 0 || player > 1) return 0;
    const PlayerInput& p = g_players[player];
    if (p.device == kDeviceNone) return 0;
    const int number = player + 1;
    const int tap_slot = slot < 0 ? player : slot;
    const PadSources sources = {true, true, false};
    const bool policy = g_mod_controller_policy[player].callback != nullptr;
    const bool tap_digital = sio_pad_on_multitap(tap_slot) && !sio_get_multitap_analog();
    int32_t default_mode = p.pad_mode;
    // An installed policy may answer analog even when the default is digital, so the sticks are
    // read for it in either case.
    bool want_sticks = p.pad_mode == kPadModeAnalog || policy;
    if (tap_digital || p.device == kDeviceKeyboard) {
        default_mode = kPadModeDigital;
        want_sticks = policy;
    }
    u8 sticks[4] = {kCentre, kCentre, kCentre, kCentre};
    if (want_sticks) pad_sticks_for(p, number, sticks);
    // Read as if analog, so that the policy does not see a deflected stick as a d-pad press. The
    // word is read again once the mode is known, because digital mode adds each row's fallback
    // bits.
    const uint16_t provisional = player_buttons(p, number, true);
    const int32_t mode = controller_policy_resolve_mode(player, number, default_mode, sources, p, provisional, sticks);
    const bool analog = mode == kPadModeAnalog;
    pad->buttons = player_buttons(p, number, analog);
    for (int i = 0; i < 4; ++i) pad->sticks[i] = analog ? sticks[i] : kCentre;
    pad->analog = analog ? 1 : 0;
    pad->valid = 1;
    return 1;
}

void capture_pad_bisect_log(const PsxNetPad& pad, int player) {
    if (!g_psx_pad_hooks->start_bisect_enabled()) return;
    int raw = 0;
    if (player >= 0 && player <= 1) {
        const PlayerInput& p = g_players[player];
        if (p.device == kDeviceKeyboard)
            raw = (psx_keybinds_pad_word(input_sdl_keyboard_state(), player + 1) & SIO_PAD_START) == 0;
        else if (p.device == kDeviceGamepad && p.gamepad)
            raw = input_sdl_button(p.gamepad, kPadButtonStart);
    }
    const int captured = (pad.buttons & SIO_PAD_START) == 0;
    // Here raw is Start at the device and captured is Start in the finished pad. The two -1
    // arguments mark the deb and sio values as not available.
    g_psx_pad_hooks->start_bisect_log("cap", g_psx_netplay_hooks->psx_netplay_sim_tick(), raw, captured, -1, -1, 0,
                                      g_psx_pad_hooks->netplay_rb_tip_holding(),
                                      g_psx_netplay_hooks->psx_netplay_is_resimulating());
}
