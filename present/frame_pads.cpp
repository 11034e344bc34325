// The frame work's pad steps: gamepads coming and going, sampling the host
// pads into the serial port (or the self-check's input when headless), and
// each player's gamepad rumble from the guest's motor values.
#include <SDL2/SDL.h>

#include <cstdio>

#include "hostinput/host_pads_cpp.h"
#include "hostinput/input_sdl_cpp.h"
#include "hostinput/pad_hooks.h"
#include "present/frame_work_cpp.h"
#include "present/host_frontend.h"
#include "runtime/core/env_switch.h"
#include "runtime/input/sio.h"

namespace {

constexpr u16 kReleased = 0xFFFF;
constexpr u32 kRumbleMs = 100;

int s_rumble_trace = -1;  // PSX_RUMBLE_TRACE, read once

void rumble_player(int p) {
    PlayerInput& pl = g_players[p];
    u8 small = 0, large = 0;
    (void)sio_get_pad_rumble(p, &small, &large);
    const bool on = small || large;
    const bool changed = !pl.rumble_applied || small != pl.rumble_small || large != pl.rumble_large;
    if (pl.gamepad) {
        // Sent every frame while a motor runs so the effect never lapses;
        // a change after the first frame also sends the stop.
        if (on || (pl.rumble_applied && changed)) {
            const u16 low = (u16)(large * 257), high = small ? 0xFFFF : 0;
            if (!input_sdl_rumble(pl.gamepad, low, high, on ? kRumbleMs : 0) && !pl.rumble_error_reported) {
                std::fprintf(stderr, "quorvane runtime: controller for slot %d rejected rumble: %s\n", p + 1,
                             SDL_GetError());
                pl.rumble_error_reported = 1;
            }
        }
        if (s_rumble_trace < 0) s_rumble_trace = psx_env_on(ENV_PSX_RUMBLE_TRACE);
        if (s_rumble_trace && changed)
            std::printf("quorvane rumble: slot=%d small=%u large=%u\n", p + 1, (unsigned)small, (unsigned)large);
    }
    pl.rumble_small = small;
    pl.rumble_large = large;
    pl.rumble_applied = 1;
}

}  // namespace

void frame_gamepad_event(const SDL_Event& ev) {
    if (ev.type == SDL_CONTROLLERDEVICEADDED) {
        refresh_player_devices();
    } else if (ev.type == SDL_CONTROLLERDEVICEREMOVED) {
        const SDL_JoystickID id = ev.cdevice.which;
        if (id == g_players[0].joystick_id || id == g_players[1].joystick_id) {
            close_controller();
            refresh_player_devices();
        }
    }
}

void frame_pads_offline() {
    if (!g_headless) {
        sample_pad_into_sio();
        return;
    }
    u16 word = kReleased;
    if (g_psx_pad_hooks->selfcheck_mash_override(&word)) {
        apply_input_override_to_sio(word);
    } else {
        sio_set_pad_state_slot(0, kReleased);
        sio_set_pad_state_slot(1, kReleased);
    }
}

void frame_rumble() {
    for (int p = 0; p < 2; ++p) rumble_player(p);
}
