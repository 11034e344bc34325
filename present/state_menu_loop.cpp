// The save-state menu and the rewind browser in the frame work: their
// hotkeys and their modal loops, which hold the guest at its vblank while
// the player picks a slot or a point in the history.
#include <SDL2/SDL.h>

#include <cstdio>

#include "diag/debug_server.h"
#include "hostinput/controller_map_cpp.h"
#include "hostinput/host_keymap.h"
#include "hostinput/host_pads_cpp.h"
#include "hostinput/keybinds.h"
#include "present/frame_work_cpp.h"
#include "present/frontend_state.h"
#include "present/host_frontend.h"
#include "present/host_osd.h"
#include "present/sw_present.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_menu.h"
#include "state/state_netplay_hooks.h"

extern "C" {
// Keeps savestate_menu_run_loop going while 1. Each change to it or to the slot is passed on
// through psx_savestate_menu_set_state, so a new writer must do the same.
u8 savestate_menu_open = 0;
int savestate_menu_slot = 0;
// The key that opened the menu, held here until its release; 0 after that, or when a gamepad
// opened it.
int savestate_menu_open_key = 0;
// Set on opening, and cleared once poll_nav sees the gamepad hotkey up.
u8 savestate_menu_ignore_toggle_release = 0;
}

namespace {

constexpr u32 kActSaveStateMenu = 6;
constexpr int kClosedMs = 800;
constexpr int kHostOnlyMs = 1500;
constexpr int kEmptyMs = 1200;
constexpr u32 kRepeatMs = 160;
// About half of the stick's range of 32767.
constexpr int kStickThreshold = 16000;
constexpr u32 kLoopDelayMs = 8;

// Edge detectors of the loop's gamepad reading.
u8 s_prev_load = 0, s_prev_save = 0, s_prev_cancel = 0, s_prev_toggle = 0;
// Direction of the last step, -1 or +1; 0 once the stick and D-pad are back at rest.
int s_held_dir = 0;
u32 s_last_step_ms = 0;
// The frame work's edge detector of the menu's gamepad hotkey.
u8 s_toggle_was_down = 0;

u32 sdl_ticks() { return SDL_GetTicks(); }
// The clock for key repeat and the input guard, shared with the rewind browser below.
u32 (*s_ticks)() = sdl_ticks;

// The % of a negative number stays negative in C++, hence the second round: with 12 slots, -1
// becomes -1 + 12 = 11, and 12 becomes 0.
int wrap_slot(int s) { return (s % SAVESTATE_SLOTS + SAVESTATE_SLOTS) % SAVESTATE_SLOTS; }

void set_slot(int slot) {
    savestate_menu_slot = wrap_slot(slot);
    psx_savestate_menu_set_state(savestate_menu_open, savestate_menu_slot);
}

// The slot is kept, so the menu opens on it again next time.
void close_menu() {
    savestate_menu_open = 0;
    savestate_menu_open_key = 0;
    psx_savestate_menu_set_state(0, savestate_menu_slot);
    host_osd_push("Save states closed", kClosedMs);
}

void open_menu(int key) {
    savestate_menu_open = 1;
    savestate_menu_open_key = key;
    savestate_menu_ignore_toggle_release = 1;
    psx_savestate_menu_set_state(1, savestate_menu_slot);
}

// '1'..'9' slots 0..8, '0' slot 9, '-' slot 10, '=' slot 11; -1 otherwise.
int slot_of_key(int key) {
    // Digit keycodes follow each other, so '3' gives 2; '0' comes before '1' and needs its own
    // case.
    if (key >= SDLK_1 && key <= SDLK_9) return key - SDLK_1;
    if (key == SDLK_0) return 9;
    if (key == SDLK_MINUS) return 10;
    if (key == SDLK_EQUALS) return 11;
    return -1;
}

void menu_key_down(const SDL_KeyboardEvent& k) {
    const int key = k.keysym.sym;
    // The opening key is ignored until its release, since it also matches the closing hotkey below
    // and would shut the menu at once.
    if (k.repeat || (savestate_menu_open_key != 0 && key == savestate_menu_open_key)) return;
    const int slot = slot_of_key(key);
    // Slot keys are tested first, so a menu hotkey bound to one of them selects a slot here
    // instead of closing.
    if (slot >= 0) {
        set_slot(slot);
    } else if (host_keymap_match_event(kActSaveStateMenu, key, k.keysym.scancode, k.keysym.mod) || key == SDLK_ESCAPE ||
               key == SDLK_BACKSPACE) {
        close_menu();
    } else if (key == SDLK_LEFT || key == SDLK_UP) {
        set_slot(savestate_menu_slot - 1);
    } else if (key == SDLK_RIGHT || key == SDLK_DOWN) {
        set_slot(savestate_menu_slot + 1);
    } else if (key == SDLK_RETURN || key == SDLK_SPACE) {
        // Plain Return or Space loads; with Shift held they save.
        savestate_menu_submit((k.keysym.mod & KMOD_SHIFT) != 0);
    } else if (key == SDLK_l) {
        savestate_menu_submit(false);
    } else if (key == SDLK_s) {
        savestate_menu_submit(true);
    }
}

void drain_menu_events() {
    // One drain can deliver several events, so the open flag is tested for each: presses that
    // follow a closing one are dropped.
    frame_drain_events(
        [](const SDL_KeyboardEvent& k) {
            if (savestate_menu_open) menu_key_down(k);
        },
        [](const SDL_KeyboardEvent& k) {
            if (savestate_menu_open_key != 0 && k.keysym.sym == savestate_menu_open_key) savestate_menu_open_key = 0;
        });
}

struct PadRead {
    int dir = 0;
    bool load = false, save = false, cancel = false;
};

PadRead read_player1_gamepad() {
    PadRead p;
    SDL_GameController* g = g_players[0].gamepad;
    if (!g) return p;
    auto button = [g](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(g, b) != 0; };
    const int x = SDL_GameControllerGetAxis(g, SDL_CONTROLLER_AXIS_LEFTX);
    // Left and up both step back, right and down forward. The right-hand test comes second, so it
    // wins when opposite directions are held.
    if (button(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || button(SDL_CONTROLLER_BUTTON_DPAD_UP) || x < -kStickThreshold) p.dir = -1;
    if (button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || button(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || x > kStickThreshold)
        p.dir = +1;
    p.load = button(SDL_CONTROLLER_BUTTON_A);
    p.save = button(SDL_CONTROLLER_BUTTON_X);
    p.cancel = button(SDL_CONTROLLER_BUTTON_B);
    return p;
}

// Turns gamepad levels into actions: buttons act once when pressed, while a held direction
// repeats.
void poll_nav() {
    const PadRead p = read_player1_gamepad();
    const bool toggle = hotkey_pad_binding_down(g_hotkey_pad_save_state_menu) != 0;
    bool toggle_cancel = false;
    // The press that opened the menu may still be down. The hotkey can close the menu only after
    // one round has seen it up, and then only on a new press.
    if (savestate_menu_ignore_toggle_release) {
        if (!toggle) savestate_menu_ignore_toggle_release = 0;
    } else {
        toggle_cancel = toggle && !s_prev_toggle;
    }
    s_prev_toggle = toggle;
    const bool load = p.load && !s_prev_load, save = p.save && !s_prev_save;
    const bool cancel = (p.cancel && !s_prev_cancel) || toggle_cancel;
    s_prev_load = p.load;
    s_prev_save = p.save;
    s_prev_cancel = p.cancel;
    // At most one action a round: load goes before save, and save before cancel.
    if (load) savestate_menu_submit(false);
    else if (save) savestate_menu_submit(true);
    else if (cancel) close_menu();
    // Any of the actions above may have closed the menu, and the slot must not move after that.
    if (!savestate_menu_open) return;
    // A direction first seen at 1000 ms steps at once and again from 1160 ms on. The unsigned
    // subtraction stays right when the tick counter wraps.
    const u32 now = s_ticks();
    if (p.dir == 0) {
        // Forgetting the direction at rest lets the next tap step at once, even within the repeat
        // time.
        s_held_dir = 0;
    } else if (p.dir != s_held_dir || now - s_last_step_ms >= kRepeatMs) {
        s_held_dir = p.dir;
        s_last_step_ms = now;
        set_slot(savestate_menu_slot + p.dir);
    }
}

// A save or load of slot, sent where it belongs (during netplay the host's
// goes to the session); a netplay guest is told it cannot. True when the
// request was taken.
bool request_state(bool save, int slot) {
    const SavestateRequestOutcome outcome = savestate_request_user(save, slot);
    if (outcome == SAVESTATE_REQUEST_GUEST) host_osd_push("Save states are host-only in netplay", kHostOnlyMs);
    return outcome == SAVESTATE_REQUEST_TAKEN;
}

}  // namespace

// Loads or saves the selected slot and returns whether the request was taken. A refused request or
// an empty slot leaves the menu open for another choice.
bool savestate_menu_submit(bool save) {
    const int slot = savestate_menu_slot;
    // Only a load needs a filled slot. The message counts from 1, so slot 0 reads "Slot 1 is
    // empty".
    if (!save && !savestate_slot_exists(slot)) {
        char text[32];
        std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
        host_osd_push(text, kEmptyMs);
        return false;
    }
    // Armed before the request goes out, so it is in place whatever the outcome.
    if (!save) savestate_input_guard_arm(s_ticks());
    const bool accepted = request_state(save, slot);
    // Closes without close_menu, which would put up the "closed" message; a call made with the
    // menu already shut changes nothing here.
    if (accepted && savestate_menu_open) {
        savestate_menu_open = 0;
        savestate_menu_open_key = 0;
        psx_savestate_menu_set_state(0, slot);
    }
    return accepted;
}

void savestate_menu_toggle_from_key(int key) {
    if (savestate_menu_open) close_menu();
    else open_menu(key);
}

// Acts on a new press only. The modal loop leaves s_toggle_was_down alone, so after a gamepad
// opening it still reads down, and a closing press still held at the next poll does not open the
// menu again.
void savestate_menu_poll_toggle_buttons() {
    const bool down = hotkey_pad_binding_down(g_hotkey_pad_save_state_menu) != 0;
    const bool fresh = down && !s_toggle_was_down;
    s_toggle_was_down = down;
    if (!fresh) return;
    if (savestate_menu_open) close_menu();
    else open_menu(0);
}

// Keyboard events come first and may close the menu, in which case the gamepad is not read.
void savestate_menu_loop_round() {
    drain_menu_events();
    if (savestate_menu_open) poll_nav();
}

void savestate_menu_run_loop() {
    // With no remembered direction, one already held on entry steps in the first round.
    s_held_dir = 0;
    while (savestate_menu_open) {
        // The guest does not run inside this loop, so quit requests, presenting and the watchdog
        // heartbeat are all served here each round.
        host_quit_if_signalled();
        savestate_menu_loop_round();
        rewind_pause_present();
        starvation_watchdog_heartbeat();
        // Skipped once the menu has closed, so the guest resumes without the extra wait.
        if (savestate_menu_open) SDL_Delay(kLoopDelayMs);
    }
    // Armed on every way out, cancelling included, and timed from the moment the loop ends.
    savestate_input_guard_arm(s_ticks());
}

// Clears the menu's state and edge detectors. The tick source stays as set, and so does the rewind
// hotkey's detector.
void savestate_menu_reset() {
    savestate_menu_open = 0;
    savestate_menu_slot = 0;
    savestate_menu_open_key = 0;
    savestate_menu_ignore_toggle_release = 0;
    s_prev_load = s_prev_save = s_prev_cancel = s_prev_toggle = 0;
    s_held_dir = 0;
    s_last_step_ms = 0;
    s_toggle_was_down = 0;
    psx_savestate_menu_set_state(0, 0);
}

// Null puts the SDL clock back.
void savestate_menu_set_tick_source(u32 (*ticks)()) { s_ticks = ticks ? ticks : sdl_ticks; }

// ---- the rewind browser ----

namespace {

constexpr u32 kActRewind = 5;
// Bits of the pad word, where 0 means pressed. The cancel mask joins three buttons: 0x2000, 0x0004
// and 0x0001.
constexpr u16 kPadLeft = 0x0080, kPadRight = 0x0020, kPadCross = 0x4000, kPadCancelMask = 0x2005;
// The browser's own keys, whatever the bindings say.
constexpr SDL_Scancode kConfirmKeys[] = {SDL_SCANCODE_RETURN, SDL_SCANCODE_SPACE, SDL_SCANCODE_Z, SDL_SCANCODE_A};
constexpr SDL_Scancode kCancelKeys[] = {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_X, SDL_SCANCODE_B};
u8 s_rewind_toggle_was_down = 0;

// True while one of keys is held for its fixed role. When player 1 plays
// on the keyboard, a key that player 1's bindings put on a pad button of
// the other role (other_role, the pad bits) gives its fixed role up and
// acts only as that button: with the default keys X is Cross, so it loads
// as the legend says rather than closing the strip.
template <size_t N>
bool fixed_key_held(const u8* keys, const SDL_Scancode (&list)[N], u16 other_role) {
    const bool keyboard = g_players[0].device == kDeviceKeyboard;
    for (SDL_Scancode sc : list)
        if (keys[sc] && !(keyboard && (psx_keybinds_code_buttons(1, sc) & other_role))) return true;
    return false;
}

// Player 1's pad word: through the controller map on a gamepad, through the
// keyboard bindings on the keyboard, else all released.
u16 player1_pad_word(const u8* keys) {
    const PlayerInput& p = g_players[0];
    if (p.device == kDeviceGamepad && p.gamepad)
        return controller_pad_buttons(controller_map_for(p), p.gamepad, p.pad_mode == kPadModeAnalog, player_deadzone(p));
    if (p.device == kDeviceKeyboard) return psx_keybinds_pad_word(keys, 1);
    // All bits set reads as nothing pressed.
    return 0xFFFF;
}

// Only the rewind hotkey is taken from events; navigation reads held state instead. Key repeats
// are skipped, or holding the hotkey would open and close the strip in turn.
void drain_rewind_events() {
    frame_drain_events(
        [](const SDL_KeyboardEvent& k) {
            if (!k.repeat && host_keymap_match_event(kActRewind, k.keysym.sym, k.keysym.scancode, k.keysym.mod))
                psx_rewind_toggle();
        },
        nullptr);
}

}  // namespace

void rewind_browser_loop_round() {
    drain_rewind_events();
    // The hotkey just drained may have closed the browser.
    if (!psx_rewind_is_open()) return;
    const u8* k = SDL_GetKeyboardState(nullptr);
    // Each list is checked against the pad bits of the opposite role: confirm keys against cancel
    // buttons, and cancel keys against Cross.
    const bool confirm_key = fixed_key_held(k, kConfirmKeys, kPadCancelMask);
    const bool cancel_key = fixed_key_held(k, kCancelKeys, kPadCross);
    const u16 pad = player1_pad_word(k);
    bool left = !(pad & kPadLeft) || k[SDL_SCANCODE_LEFT];
    bool right = !(pad & kPadRight) || k[SDL_SCANCODE_RIGHT];
    bool confirm = !(pad & kPadCross) || confirm_key;
    // True when at least one of the three bits is 0: a pad word of 0xDFFF leaves 0x0005, which
    // differs from 0x2005.
    bool cancel = (pad & kPadCancelMask) != kPadCancelMask || cancel_key;
    // The gamepad is also read directly, so these buttons work whatever the controller map says,
    // and even when player 1's device is the keyboard.
    if (SDL_GameController* g = g_players[0].gamepad) {
        auto button = [g](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(g, b) != 0; };
        const int x = SDL_GameControllerGetAxis(g, SDL_CONTROLLER_AXIS_LEFTX);
        left = left || button(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || x < -kStickThreshold;
        right = right || button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || x > kStickThreshold;
        confirm = confirm || button(SDL_CONTROLLER_BUTTON_A);
        cancel = cancel || button(SDL_CONTROLLER_BUTTON_B) || button(SDL_CONTROLLER_BUTTON_BACK) ||
                 button(SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    }
    // Passes held levels along with the time, unlike poll_nav, which finds the edges itself.
    psx_rewind_nav_held(left, right, confirm, cancel, s_ticks());
}

void rewind_browser_run_loop() {
    while (psx_rewind_is_open()) {
        host_quit_if_signalled();
        rewind_browser_loop_round();
        rewind_pause_present();
        starvation_watchdog_heartbeat();
        if (psx_rewind_is_open()) SDL_Delay(kLoopDelayMs);
    }
    savestate_input_guard_arm(s_ticks());
}

// Only opens the browser. The button state is recorded even while it is open, so a press held
// across polls counts once.
void rewind_poll_toggle_buttons() {
    const bool down = hotkey_pad_binding_down(g_hotkey_pad_rewind) != 0;
    const bool fresh = down && !s_rewind_toggle_was_down;
    s_rewind_toggle_was_down = down;
    if (fresh && !psx_rewind_is_open()) psx_rewind_toggle();
}
