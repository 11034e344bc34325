// Player input settings (sources, pad modes, dead zones, mouse, gyro) and
// the capture state the screens' event loop feeds when the user binds a
// button, shortcut, hotkey or camera action by pressing it.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "launcher/launcher_model_internal_cpp.h"

namespace lm {

// A table counts only when the pointer is set and the count is positive, so a profile with an
// empty table is still free. When this is false, source changes leave pad_mode as it is.
bool pad_modes_free(const LauncherModel* m) {
    const LauncherSystemProfile* p = m->profile;
    const bool table = p && p->pad_modes && p->pad_mode_count > 0;
    return m->host.offer_pad_mode && m->host.analog_allowed && !table;
}

}  // namespace lm

namespace {

using lm::clampi;
using lm::copy_text;

constexpr i32 kSeats = VESKAR_LAUNCHER_MAX_SEATS;
// The walk uses indices 0 to 23 of kPsxGamepadBindOrder, so that array must hold at least this
// many entries.
constexpr i32 kMapAllSteps = 24;

// Out-of-range seats are moved to the nearest valid one, not refused: -1 becomes seat 0. The
// result can index the per-seat arrays directly.
i32 seat_of(i32 seat) { return clampi(seat, 0, kSeats - 1); }

// The pad-mode entry a player's setting lives in: seat 0 for player 0,
// seat 1 for every other player.
i32 mode_seat(i32 player) { return player > 0 ? 1 : 0; }

// Reads the source already stored for the seat, so callers must write seat_source first. Source 1
// (keyboard) forces mode 2 and source 2 (gamepad) forces mode 1; source 0 keeps the mode it had.
void apply_pad_mode_rule(LauncherModel* m, i32 seat) {
    if (!lm::pad_modes_free(m)) return;
    const i32 src = m->settings.seat_source[seat];
    if (src == 1) m->settings.pad_mode[seat] = 2;
    if (src == 2) m->settings.pad_mode[seat] = 1;
}

// Source 2 alone is not enough: cycling the source can select a gamepad while the GUID is still
// empty, and such a seat counts as having no pad here.
bool seat_is_gamepad_with_guid(const LauncherModel* m, i32 seat) {
    return m->settings.seat_source[seat] == 2 && m->settings.seat_guid[seat][0];
}

// Starts a button capture of slot; every other capture ends.
void start_capture(LauncherModel* m, i32 slot, i32 alternate) {
    // The map-all fields are left alone, which lets launcher_model_begin_map_all set them before
    // it calls this. capture_pad and assist_capture are cleared, so callers that want either must
    // set it after the call.
    m->capture_active = 1;
    m->capture_slot = slot;
    m->capture_alternate = alternate;
    m->capture_wait_release = 0;
    m->capture_mouse_ok = 1;
    m->capture_pad = 0;
    m->assist_capture = 0;
    m->hotkey_capture = 0;
    m->camera_capture = 0;
}

void end_map_all(LauncherModel* m) {
    m->map_all_active = 0;
    m->map_all_pad = 0;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->map_all_index = 0;
}

}  // namespace

extern "C" {

void launcher_model_cycle_player_src(LauncherModel* m, i32 seat) {
    if (!m) return;
    seat = seat_of(seat);
    // The stored value is clamped before the step, so a bad setting still lands in range: 7
    // becomes 2, then 3 % 3 gives 0. The normal round is 0, 1, 2, 0.
    m->settings.seat_source[seat] = (clampi(m->settings.seat_source[seat], 0, 2) + 1) % 3;
    apply_pad_mode_rule(m, seat);
}

void launcher_model_set_source(LauncherModel* m, i32 seat, i32 source, u32 instance_id, const char* name,
                               const char* guid) {
    if (!m) return;
    seat = seat_of(seat);
    source = clampi(source, 0, 2);
    m->settings.seat_source[seat] = source;
    if (source == 2) {
        m->seat_pad_id[seat] = instance_id;
        // A null name becomes "Gamepad"; a null GUID is stored as an empty string by copy_text.
        copy_text(m->seat_pad_name[seat], name ? name : "Gamepad");
        copy_text(m->settings.seat_guid[seat], guid);
    } else {
        // A seat without a pad must not keep the old pad's identity, or a later cycle back to
        // source 2 would show and use the earlier device.
        m->seat_pad_id[seat] = 0;
        m->seat_pad_name[seat][0] = '\0';
        m->settings.seat_guid[seat][0] = '\0';
    }
    apply_pad_mode_rule(m, seat);
}

// Two rules apply. With a mode table, only a mode listed there is stored and others are ignored.
// Without one, the mode is limited to 1 or 2, and a keyboard seat accepts 2 only. For example,
// mode 5 is ignored on a keyboard seat but stored as 2 on a gamepad seat.
void launcher_model_set_pad_mode(LauncherModel* m, i32 player, i32 mode) {
    if (!m || !m->host.offer_pad_mode || !m->host.analog_allowed) return;
    const i32 seat = mode_seat(player);
    const LauncherSystemProfile* p = m->profile;
    if (p && p->pad_modes && p->pad_mode_count > 0) {
        for (i32 r = 0; r < p->pad_mode_count; ++r) {
            if (p->pad_modes[r].mode == mode) {
                m->settings.pad_mode[seat] = mode;
                return;
            }
        }
        return;
    }
    if (mode != 2 && m->settings.seat_source[seat] == 1) return;
    m->settings.pad_mode[seat] = clampi(mode, 1, 2);
}

// Begins with the profile's general count and replaces it with that of the table row matching the
// player's mode; if rows repeat a mode, the last one wins. The capture functions use this as the
// upper limit for slots, and the final clamp keeps it within the bind arrays. Without a model or
// profile the answer is 12.
i32 launcher_model_active_button_count(const LauncherModel* m, i32 player) {
    if (!m || !m->profile) return 12;
    const LauncherSystemProfile* p = m->profile;
    i32 count = p->pad_button_count;
    if (p->pad_modes && p->pad_mode_count > 0) {
        const i32 mode = m->settings.pad_mode[mode_seat(player)];
        for (i32 r = 0; r < p->pad_mode_count; ++r) {
            if (p->pad_modes[r].mode == mode) count = p->pad_modes[r].button_count;
        }
    }
    return clampi(count, 0, VESKAR_LAUNCHER_BIND_SLOTS);
}

void launcher_model_deadzone_delta(LauncherModel* m, i32 seat, i32 delta) {
    if (!m) return;
    seat = seat_of(seat);
    m->settings.seat_deadzone[seat] = clampi(m->settings.seat_deadzone[seat] + delta, 0, 100);
}

void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    if (!m) return;
    // Integer division rounds down to a multiple of 5, so 12 becomes 10 and the next value is 15.
    // Anything from 50 up counts as 50 and wraps to 0.
    const i32 v = clampi(m->settings.seat_deadzone[0], 0, 50) / 5 * 5;
    const i32 next = v >= 50 ? 0 : v + 5;
    // This control has one value for both of the first two seats, unlike
    // launcher_model_deadzone_delta, which changes a single seat.
    m->settings.seat_deadzone[0] = m->settings.seat_deadzone[1] = next;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
    // The text lives in one static buffer, so the next call overwrites it; copy it to keep it.
    // Values over 50, which the delta function can store, are shown as 50%.
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d%%", clampi(m ? m->settings.seat_deadzone[0] : 0, 0, 50));
    return buf;
}

// Seat 0 becomes a keyboard seat whether on is set or not; on only decides if the mouse is used
// with it. The pad's identity is cleared as in launcher_model_set_source.
void launcher_model_set_mouse_source(LauncherModel* m, i32 on) {
    if (!m || !m->host.offer_mouse) return;
    m->settings.seat_source[0] = 1;
    m->seat_pad_id[0] = 0;
    m->seat_pad_name[0][0] = '\0';
    m->settings.seat_guid[0][0] = '\0';
    if (lm::pad_modes_free(m)) m->settings.pad_mode[0] = 2;
    m->settings.keyboard_mouse = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
    if (m) m->settings.mouse_sensitivity = lm::clampf(value, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    if (m) m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    if (m) m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}

void launcher_model_set_mouse_bind(LauncherModel* m, i32 mouse_button, i32 pad_button) {
    if (!m || mouse_button < 0 || mouse_button > 2) return;
    // Any negative pad button is stored as -1, so unbound has a single form.
    m->settings.mouse_bind[mouse_button] = pad_button < 0 ? -1 : pad_button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
    if (m && m->host.offer_gyro) m->settings.gyro_sensitivity = lm::clampf(value, 0.25f, 4.0f);
}

// Turning the skip off takes effect at once. Turning it on only opens the question, and the
// setting changes in launcher_model_skip_confirm.
void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    if (m->settings.skip_launcher) {
        m->settings.skip_launcher = 0;
    } else {
        m->skip_confirm_open = 1;
    }
}

void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_open = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
    if (m) m->skip_confirm_open = 0;
}

const char* launcher_model_player_src_label(const LauncherModel* m, i32 seat) {
    if (!m) return "None";
    seat = seat_of(seat);
    const i32 src = m->settings.seat_source[seat];
    if (src <= 0) return "None";
    if (src == 1) {
        if (seat == 0 && m->host.offer_mouse) return m->settings.keyboard_mouse ? "Keyboard + Mouse" : "Keyboard";
        return "Keyboard";
    }
    const char* name = m->seat_pad_name[seat];
    // A gamepad is labelled by its name, then by its GUID, then by a fixed word. The first two are
    // pointers into the model, so they change when the seat's source does.
    if (!launcher_pad_name_is_none(name)) return name;
    if (m->settings.seat_guid[seat][0]) return m->settings.seat_guid[seat];
    return "Gamepad";
}

void launcher_model_begin_capture(LauncherModel* m, i32 slot) {
    // A refused slot returns before start_capture, so a capture already in progress goes on
    // unchanged.
    if (!m || slot < 0 || slot >= launcher_model_active_button_count(m, m->player_focus)) return;
    start_capture(m, slot, 0);
}

int launcher_model_begin_capture_slot(LauncherModel* m, i32 slot, i32 which) {
    if (!m || slot < 0 || slot >= launcher_model_active_button_count(m, m->player_focus)) return 0;
    start_capture(m, slot, which == 1 ? 1 : 0);
    // The result is 1 only when a capture of the alternate binding began; 0 stands for the primary
    // binding as well as a refused slot.
    return which == 1 ? 1 : 0;
}

void launcher_model_begin_pad_capture(LauncherModel* m, i32 slot) {
    if (!m) return;
    launcher_model_begin_capture(m, slot);
    if (m->capture_active) m->capture_pad = 1;
}

void launcher_model_begin_map_all(LauncherModel* m) {
    if (!m || !m->profile || std::strcmp(m->profile->id, "psx") != 0) return;
    m->map_all_active = 1;
    m->map_all_index = 0;
    // start_capture resets capture_pad, so the choice between pad and keyboard has to follow it.
    start_capture(m, kPsxGamepadBindOrder[0], 0);
    const bool pad = seat_is_gamepad_with_guid(m, seat_of(m->player_focus));
    m->capture_pad = pad ? 1 : 0;
    m->map_all_pad = pad ? 1 : 0;
}

void launcher_model_map_all_advance(LauncherModel* m) {
    if (!m || !m->map_all_active) return;
    // Index 23 is the last step: the call made at 22 moves on to 23, and the one after that ends
    // the walk.
    if (m->map_all_index >= kMapAllSteps - 1) {
        end_map_all(m);
        return;
    }
    ++m->map_all_index;
    const i32 slot = kPsxGamepadBindOrder[m->map_all_index];
    const i32 seat = seat_of(m->player_focus);
    // The order list covers more slots than some pad modes have, so each slot is checked against
    // the current mode's count before it is captured.
    const bool in_range = slot < launcher_model_active_button_count(m, seat);
    if (seat_is_gamepad_with_guid(m, seat)) {
        m->map_all_pad = 1;
        if (in_range) {
            m->capture_active = 1;
            m->capture_slot = slot;
            m->assist_capture = 0;
        }
        if (m->capture_active) {
            m->capture_pad = 1;
            // The input that bound the last slot may still be held.
            m->capture_wait_release = 1;
        }
    } else if (in_range) {
        m->capture_active = 1;
        m->capture_slot = slot;
        m->capture_pad = 0;
        m->hotkey_capture = 0;
        m->assist_capture = 0;
    }
}

void launcher_model_begin_assist_capture(LauncherModel* m, i32 index, i32 pad) {
    if (!m || !m->host.offer_shortcuts || index < 0 || index >= m->host.shortcut_count) return;
    start_capture(m, index, 0);
    // From here capture_slot is a shortcut index, not a pad button; this flag tells the
    // set_captured functions which array to write.
    m->assist_capture = 1;
    m->capture_pad = pad ? 1 : 0;
}

i32 launcher_model_shortcut_hotkey(const LauncherModel* m, i32 index) {
    static const i32 kPsxShortcutHotkeys[] = {LAUNCHER_HOTKEY_REWIND, LAUNCHER_HOTKEY_SAVE_STATE_MENU};
    if (!m || !m->profile || std::strcmp(m->profile->id, "psx") != 0) return -1;
    // Both limits count: with a shortcut_count of 1, index 0 gives the rewind hotkey and index 1
    // gives -1.
    if (index < 0 || index >= (i32)std::size(kPsxShortcutHotkeys) || index >= m->host.shortcut_count) return -1;
    return kPsxShortcutHotkeys[index];
}

// Stores the key but does not end the capture; the caller then cancels or advances it. The slot is
// checked again because the pad mode, and so the button count, may have changed since the capture
// began.
void launcher_model_set_captured_key(LauncherModel* m, i32 code) {
    if (!m || !m->capture_active || m->capture_pad) return;
    const i32 i = m->capture_slot;
    if (m->assist_capture) {
        if (i >= 0 && i < m->host.shortcut_count) m->settings.shortcut_keys[i] = code;
        return;
    }
    const i32 seat = seat_of(m->player_focus);
    if (i >= 0 && i < launcher_model_active_button_count(m, seat)) m->settings.key_binds[seat][i] = code;
}

void launcher_model_set_captured_pad(LauncherModel* m, i32 code) {
    // Keys and pad codes go to separate arrays, and capture_pad lets only the matching kind of
    // input through.
    if (!m || !m->capture_active || !m->capture_pad) return;
    const i32 i = m->capture_slot;
    if (m->assist_capture) {
        if (i >= 0 && i < m->host.shortcut_count) m->settings.shortcut_pads[i] = code;
        return;
    }
    const i32 seat = seat_of(m->player_focus);
    if (i >= 0 && i < launcher_model_active_button_count(m, seat)) m->settings.pad_binds[seat][i] = code;
}

void launcher_model_reset_player_bindings(LauncherModel* m, i32 seat) {
    if (!m || !m->host.offer_shortcuts || !m->has_defaults) return;
    seat = seat_of(seat);
    std::memcpy(m->settings.key_binds[seat], m->defaults.key_binds[seat], sizeof m->settings.key_binds[seat]);
    std::memcpy(m->settings.pad_binds[seat], m->defaults.pad_binds[seat], sizeof m->settings.pad_binds[seat]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
    if (!m || !m->host.offer_shortcuts) return;
    std::memcpy(m->settings.shortcut_keys, m->default_shortcut_keys, sizeof m->settings.shortcut_keys);
    std::memcpy(m->settings.shortcut_pads, m->default_shortcut_pads, sizeof m->settings.shortcut_pads);
}

// Ends button, shortcut and map-all capture together. Hotkey and camera captures have their own
// flags and cancel functions and are not touched here.
void launcher_model_cancel_capture(LauncherModel* m) {
    if (!m) return;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->assist_capture = 0;
    m->map_all_active = 0;
    m->map_all_pad = 0;
    m->map_all_index = 0;
    m->capture_wait_release = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, i32 index) {
    if (!m || index < 0 || index >= LAUNCHER_HOTKEYS) return;
    // The cancel covers the button captures only, so the camera flag is cleared separately to
    // leave a single capture active.
    launcher_model_cancel_capture(m);
    m->camera_capture = 0;
    m->hotkey_capture = 1;
    m->hotkey_index = index;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m) m->hotkey_capture = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, i32 index) {
    if (!m || index < 0 || index >= LAUNCHER_CAMERA_ACTIONS) return;
    launcher_model_cancel_capture(m);
    m->hotkey_capture = 0;
    m->camera_capture = 1;
    m->camera_index = index;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m) m->camera_capture = 0;
}

}  // extern "C"
