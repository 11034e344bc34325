// Event routing and the capture rules of the launcher's frame loop. The
// first rule that matches an event decides; anything else is dropped while a
// capture runs, so a capture never moves the UI's focus.
#include "launcher/ui/launcher_ui_capture.h"

#include <cstring>

#include "launcher/launcher_binds.h"

namespace {

// The D-pad button each of the PlayStation profile's slots 0..3 (up, down,
// left, right) expects.
constexpr i32 kExpect[4] = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                            SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
// Stick axes (both sticks) are only taken for the eight stick-direction slots.
constexpr i32 kStickSlotFirst = 16, kStickSlotLast = 23;
// SDL numbers the four stick axes 0..3 and the two triggers after them, so a test against this
// value leaves the triggers out of the stick rule.
constexpr i32 kStickAxisLast = SDL_CONTROLLER_AXIS_RIGHTY;
// Assist shortcuts store an axis as 100 + 2 x axis + direction, a button as
// button + 1 and a chord as 1000 + the held buttons' mask.
constexpr i32 kShortcutAxisBase = 100, kShortcutChordBase = 1000;
// Mouse buttons are stored among the key codes.
constexpr i32 kMouseKeyBase = 0x200;

u32 default_mask(u32 id) { return launcher_input_gamepad_button_mask(id); }
i32 default_at_rest(u32 id) { return launcher_input_gamepad_at_rest(id); }

const LauncherUiCaptureOps k_default_ops = {
    default_mask,         default_at_rest,          launcher_binds_wants_pad_capture,
    launcher_binds_set_button, launcher_binds_set_button_slot, launcher_binds_set_field,
    launcher_binds_set_pad_button, launcher_binds_set_hotkey,  launcher_binds_set_camera,
};
// Every query and store of a binding goes through this table, which is never null:
// launcher_ui_capture_set_ops puts the defaults back when given null.
const LauncherUiCaptureOps* s_ops = &k_default_ops;
bool s_pad_nav_armed = false;

bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }
bool two_key_slots(const LauncherModel* m) { return m->profile && m->profile->binding_columns >= 2; }
// Filters out drift and light touches. The threshold itself counts as strong, in both directions.
bool strong(i32 v) { return v >= LAUNCHER_UI_STRONG_AXIS || v <= -LAUNCHER_UI_STRONG_AXIS; }
// The model counts players from 0, the binding store from 1.
i32 player_no(const LauncherModel* m) { return m->player_focus + 1; }
// The pad assigned to the focused player, or 0 when there is none or the focus is outside the seat
// table. from_seat_pad therefore rejects 0 before comparing, so an empty seat matches no pad.
u32 seat_pad(const LauncherModel* m) {
    const i32 p = m->player_focus;
    return p >= 0 && p < VESKAR_LAUNCHER_MAX_SEATS ? m->seat_pad_id[p] : 0;
}
bool from_seat_pad(const LauncherModel* m, u32 which) { return seat_pad(m) != 0 && which == seat_pad(m); }

// Completes a button capture: Map All moves on, anything else ends.
void finish(LauncherModel* m) {
    if (m->map_all_active)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

void cancel_all(LauncherModel* m) {
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
}

// Relies on SDL placing the eight left and right Ctrl, Shift, Alt and GUI scancodes in one
// unbroken run.
bool is_modifier(SDL_Scancode sc) { return sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI; }

// Captures an assist shortcut as a single number whose range tells its kind. Button releases are
// ignored.
void assist_pad_event(LauncherModel* m, const SDL_Event* e) {
    if (e->type == SDL_CONTROLLERAXISMOTION) {
        if (!strong(e->caxis.value)) return;
        // Axis 4 pushed positive is stored as 109, axis 3 pushed negative as 106.
        launcher_model_set_captured_pad(m, kShortcutAxisBase + 2 * e->caxis.axis + (e->caxis.value > 0 ? 1 : 0));
        launcher_model_cancel_capture(m);
    } else if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        const i32 button = e->cbutton.button;
        u32 mask = s_ops->pad_button_mask(launcher_pad_id(e->cbutton.which));
        // Adds the button of this event in case the polled mask does not hold it yet; otherwise
        // the last button of a chord could be missed.
        if (button >= 0 && button < 32) mask |= 1u << button;
        if (__builtin_popcount(mask) >= 2) {
            // Bits are SDL button numbers: A (0) held with Back (4) makes mask 17 and is stored as
            // 1017. A alone is stored as 1.
            launcher_model_set_captured_pad(m, kShortcutChordBase + static_cast<i32>(mask));
        } else if (button == SDL_CONTROLLER_BUTTON_BACK) {
            // The capture goes on after this return, so Back can still be held as the first half
            // of a chord.
            return;  // Back alone would take the menu away from the player
        } else {
            launcher_model_set_captured_pad(m, button + 1);
        }
        launcher_model_cancel_capture(m);
    }
}

// Clears the wait for release when the pad is at rest.
void check_release(LauncherModel* m, u32 which) {
    if (s_ops->pad_at_rest(which)) m->capture_wait_release = 0;
}

// Binds a stick or trigger to the slot being captured. With the PlayStation profile only the
// focused player's own pad counts; other profiles take any pad.
void seat_pad_axis(LauncherModel* m, const SDL_ControllerAxisEvent& a) {
    const u32 which = launcher_pad_id(a.which);
    if (is_psx(m) && !from_seat_pad(m, which)) return;
    // While the wait is on, an event can at most end it and is never bound itself. Without this, a
    // control still held from before would land in the slot at once.
    if (m->capture_wait_release) {
        check_release(m, which);
        return;
    }
    if (!strong(a.value)) return;
    if (is_psx(m) && a.axis <= kStickAxisLast &&
        (m->capture_slot < kStickSlotFirst || m->capture_slot > kStickSlotLast))
        return;
    // Kind 2 is an axis with its direction as 1 or -1; seat_pad_button stores kind 1 with
    // direction 0.
    s_ops->set_pad_button(m, player_no(m), m->capture_slot, 2, a.axis, a.value > 0 ? 1 : -1);
    finish(m);
}

void seat_pad_button(LauncherModel* m, const SDL_ControllerButtonEvent& b, bool down) {
    const u32 which = launcher_pad_id(b.which);
    // A release never binds anything; it only gives the wait a chance to end.
    if (!down) {
        if (m->capture_wait_release && (!is_psx(m) || from_seat_pad(m, which))) check_release(m, which);
        return;
    }
    if (m->capture_wait_release) {
        check_release(m, which);
        return;
    }
    if (is_psx(m)) {
        if (!from_seat_pad(m, which)) return;
        const i32 slot = m->capture_slot;
        const bool dpad = b.button >= SDL_CONTROLLER_BUTTON_DPAD_UP && b.button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
        // Slots 0..3 accept nothing but their own D-pad direction, and all other slots refuse the
        // D-pad. Slot 2 takes only D-pad left, while slot 5 takes A but not D-pad up.
        if (slot >= 0 && slot < 4 ? b.button != kExpect[slot] : dpad) return;
    }
    s_ops->set_pad_button(m, player_no(m), m->capture_slot, 1, b.button, 0);
    finish(m);
}

// Stores a key by its scancode, that is by position and not by the layout's letter. Assist
// shortcuts come first, then profiles with two key columns, where capture_alternate picks the
// column, then those with one.
void key_capture(LauncherModel* m, const SDL_KeyboardEvent& k) {
    // Map All moves to the next slot after each key, so the auto-repeat of a held key would fill
    // slot after slot.
    if (m->map_all_active && k.repeat) return;
    const i32 sc = k.keysym.scancode;
    if (m->host.offer_shortcuts && m->assist_capture) {
        launcher_model_set_captured_key(m, sc);
    } else if (two_key_slots(m)) {
        if (is_psx(m))
            s_ops->set_button_slot(m, player_no(m), m->capture_slot, m->capture_alternate, sc);
        else
            s_ops->set_field(m, player_no(m), m->capture_slot, m->capture_alternate, 1, sc);
    } else {
        s_ops->set_button(m, player_no(m), m->capture_slot, sc);
    }
    finish(m);
}

// A keyboard-side capture that the store wants filled from a pad instead.
void store_pad_capture(LauncherModel* m, const SDL_Event* e) {
    i32 kind = 0, value = 0;
    if (e->type == SDL_CONTROLLERAXISMOTION) {
        if (!strong(e->caxis.value)) return;
        // Here the direction is part of the kind: 3 for a positive axis, 4 for a negative one, 2
        // for a button. key_capture uses 1 for a key in the same field.
        kind = e->caxis.value > 0 ? 3 : 4;
        value = e->caxis.axis;
    } else {
        kind = 2;
        value = e->cbutton.button;
    }
    s_ops->set_field(m, player_no(m), m->capture_slot, m->capture_alternate, kind, value);
    launcher_model_cancel_capture(m);
}

// The order of the tests is the priority: Escape, camera, hotkey, then button capture. Escape is
// tested first and cancels all three, so it can never be bound to anything.
void capture_event(LauncherModel* m, const SDL_Event* e) {
    const bool key_down = e->type == SDL_KEYDOWN;
    if (key_down && e->key.keysym.sym == SDLK_ESCAPE) {
        cancel_all(m);
        return;
    }
    if (m->camera_capture) {
        if (key_down) {
            s_ops->set_camera(m, m->camera_index, e->key.keysym.scancode);
            launcher_model_cancel_camera_capture(m);
        }
        return;
    }
    if (m->hotkey_capture && !m->capture_active) {
        // A modifier pressed alone does not end the capture. For Ctrl+F the Ctrl press is passed
        // over, and the F press is stored with Ctrl in its modifier state. Hotkeys keep the key
        // code, unlike the camera and button captures, which keep scancodes.
        if (key_down && !is_modifier(e->key.keysym.scancode)) {
            s_ops->set_hotkey(m, m->hotkey_index, e->key.keysym.sym, e->key.keysym.mod);
            launcher_model_cancel_hk_capture(m);
        }
        return;
    }
    if (!m->capture_active) return;
    const bool axis = e->type == SDL_CONTROLLERAXISMOTION;
    const bool press = e->type == SDL_CONTROLLERBUTTONDOWN;
    // A pad capture ends here whatever the event was, so keys and mouse buttons cannot fill a pad
    // slot.
    if (m->capture_pad == 1) {
        if (m->host.offer_shortcuts && m->assist_capture) {
            assist_pad_event(m, e);
        } else if (axis) {
            seat_pad_axis(m, e->caxis);
        } else if (press || e->type == SDL_CONTROLLERBUTTONUP) {
            seat_pad_button(m, e->cbutton, press);
        }
        return;
    }
    if ((axis || press) && s_ops->wants_pad_capture(m, player_no(m))) {
        store_pad_capture(m, e);
    } else if (key_down) {
        key_capture(m, e->key);
    } else if (e->type == SDL_MOUSEBUTTONDOWN && m->capture_pad == 0 && two_key_slots(m) && m->capture_mouse_ok &&
               e->button.button >= 1 && e->button.button <= 5) {
        // SDL scancodes stay below 0x200, so the two ranges cannot collide: mouse button 1 is
        // stored as 0x201.
        s_ops->set_button_slot(m, player_no(m), m->capture_slot, m->capture_alternate,
                               kMouseKeyBase | e->button.button);
        finish(m);
    }
}

}  // namespace

extern "C" {

// Keeps the pointer and not a copy, so the table must outlive its use.
void launcher_ui_capture_set_ops(const LauncherUiCaptureOps* ops) { s_ops = ops ? ops : &k_default_ops; }

int launcher_ui_capture_running(const LauncherModel* m) {
    return m->capture_active || m->hotkey_capture || m->camera_capture;
}

// Returns 1 when the UI should also see the event and 0 when a capture consumed it. Quit and
// window close are noted before that choice, so closing works during a capture too. A pad button
// arms pad navigation only when no capture runs; presses meant for a binding do not.
int launcher_ui_route_event(LauncherPlatform* p, LauncherModel* m, const SDL_Event* e) {
    if (e->type == SDL_QUIT || (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE))
        p->quit_requested = true;
    if (!launcher_ui_capture_running(m)) {
        if (e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_JOYBUTTONDOWN) s_pad_nav_armed = true;
        return 1;
    }
    capture_event(m, e);
    return 0;
}

// Works from the pad's current state instead of events. It ends the wait for release once the
// seat's pad is at rest, and for the PlayStation D-pad slots it can also complete the binding.
void launcher_ui_poll_pad_capture(LauncherModel* m) {
    const u32 pad = seat_pad(m);
    if (m->capture_active && m->capture_pad == 1 && m->capture_wait_release && pad && s_ops->pad_at_rest(pad))
        m->capture_wait_release = 0;
    const i32 slot = m->capture_slot;
    if (!m->capture_active || m->capture_pad != 1 || m->capture_wait_release || slot < 0 || slot > 3 ||
        !is_psx(m) || !pad)
        return;
    // Looks only at the bit of the direction this slot expects, so other held buttons neither bind
    // nor block it.
    if (!(s_ops->pad_button_mask(pad) & (1u << kExpect[slot]))) return;
    s_ops->set_pad_button(m, player_no(m), slot, 1, kExpect[slot], 0);
    finish(m);
}

int launcher_ui_pad_nav_armed(void) { return s_pad_nav_armed ? 1 : 0; }
void launcher_ui_reset_pad_nav(void) { s_pad_nav_armed = false; }

}  // extern "C"
