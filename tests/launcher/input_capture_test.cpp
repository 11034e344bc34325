// Player input: sources and the pad-mode rule, pad modes with and without a
// profile table, dead zones, mouse and gyro, and the capture state machine
// with the map-all walk.
#include <cstring>
#include <memory>

#include "launcher_test_support.h"

namespace {

// Exercises the launcher model's player-input calls on fresh models and reads the results back
// from the model and its settings. model() builds each one from a console config and optional
// saved settings, and the config decides which pad modes, button count and offers apply. The
// PlayerInput tests cover sources, pad modes, dead zones, mouse and gyro. The Capture tests arm a
// capture, hand it a key or pad code and check which bind table received it. Order matters there:
// a code that arrives with no matching capture armed is dropped, and a valid start of one kind of
// capture ends another kind.
std::unique_ptr<LauncherModel> model(const VeskarLauncherCConfig& cfg, const VeskarLauncherCSettings* s = nullptr) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, &cfg, "");
    return m;
}

// A setup with a pad-mode table that holds modes 1 and 2, but not 3 or 5. analog_allowed is set
// because without it the model keeps to a fixed mode.
VeskarLauncherCConfig genesis_setup() {
    VeskarLauncherCConfig c{};
    c.system_name = "SEGA GENESIS";
    c.offer_pad_mode = 1;
    c.analog_allowed = 1;
    return c;
}

TEST(PlayerInput, SourcesAndThePadModeRule) {
    TempDir dir;
    auto m = model(psx_setup());
    VeskarLauncherCSettings& s = m->settings;
    s.seat_source[1] = 0;
    // Cycling goes from none (0) to keyboard (1) to gamepad (2) and wraps. The rule gives a
    // keyboard seat pad mode 2 and a gamepad seat mode 1; the step to none still reads 1.
    const struct {
        i32 source, pad_mode;
    } walk[] = {{1, 2}, {2, 1}, {0, 1}, {1, 2}};
    for (const auto& w : walk) {
        launcher_model_cycle_player_src(m.get(), 1);
        EXPECT_EQ(s.seat_source[1], w.source);
        EXPECT_EQ(s.pad_mode[1], w.pad_mode);
    }

    launcher_model_set_source(m.get(), 9, 2, 42, nullptr, "03000000de28");  // seat clamps to 7
    EXPECT_EQ(s.seat_source[7], 2);
    EXPECT_EQ(m->seat_pad_id[7], 42u);
    EXPECT_STREQ(m->seat_pad_name[7], "Gamepad");
    EXPECT_STREQ(s.seat_guid[7], "03000000de28");
    EXPECT_EQ(s.pad_mode[7], 1);
    // "Gamepad" is no name: the GUID is shown.
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 7), "03000000de28");
    // A null GUID empties the stored one. If the old one stayed, the seat would pair the new pad's
    // name with the previous pad's GUID.
    launcher_model_set_source(m.get(), 7, 2, 43, "DualShock 4", nullptr);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 7), "DualShock 4");
    EXPECT_STREQ(s.seat_guid[7], "");
    launcher_model_set_source(m.get(), 7, 5, 44, "Pad", "g");  // clamps to a gamepad
    EXPECT_EQ(s.seat_source[7], 2);
    // A keyboard seat keeps no pad identity: the id, name and GUID passed here are dropped, and
    // those of the earlier pad are cleared.
    launcher_model_set_source(m.get(), 7, 1, 45, "Pad", "g");
    EXPECT_EQ(m->seat_pad_id[7], 0u);
    EXPECT_STREQ(m->seat_pad_name[7], "");
    EXPECT_STREQ(s.seat_guid[7], "");
    EXPECT_EQ(s.pad_mode[7], 2);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 7), "Keyboard");
    // A source below the range ends as None, at the other end of the clamp from the 5 above.
    launcher_model_set_source(m.get(), 7, -1, 0, nullptr, nullptr);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 7), "None");

    // A profile with a pad-mode table keeps pad modes out of the rule.
    auto g = model(genesis_setup());
    // The rule would turn a gamepad seat to mode 1, so starting from 2 makes a wrongly applied
    // rule visible.
    g->settings.pad_mode[0] = 2;
    launcher_model_set_source(g.get(), 0, 2, 1, "Pad", "guid");
    EXPECT_EQ(g->settings.pad_mode[0], 2);
}

TEST(PlayerInput, PadModes) {
    TempDir dir;
    auto m = model(psx_setup());
    VeskarLauncherCSettings& s = m->settings;
    s.seat_source[0] = 1;
    s.pad_mode[0] = 2;
    launcher_model_set_pad_mode(m.get(), 0, 1);  // refused for a keyboard seat
    EXPECT_EQ(s.pad_mode[0], 2);
    // Unlike the keyboard seat above, a gamepad seat accepts a mode change. Without a table the
    // value is clamped to 1..2, so 7 becomes 2 and 0 becomes 1.
    s.seat_source[1] = 2;
    launcher_model_set_pad_mode(m.get(), 3, 1);  // any later player is seat 1
    EXPECT_EQ(s.pad_mode[1], 1);
    launcher_model_set_pad_mode(m.get(), 3, 7);
    EXPECT_EQ(s.pad_mode[1], 2);
    launcher_model_set_pad_mode(m.get(), 3, 0);
    EXPECT_EQ(s.pad_mode[1], 1);

    // With a table only its modes are stored, and the mode picks the
    // button count.
    VeskarLauncherCSettings gs{};
    gs.pad_mode[0] = 5;
    auto g = model(genesis_setup(), &gs);
    EXPECT_EQ(g->settings.pad_mode[0], 1);  // not in the table: its first mode
    EXPECT_EQ(launcher_model_active_button_count(g.get(), 0), 8);
    launcher_model_set_pad_mode(g.get(), 0, 2);
    EXPECT_EQ(launcher_model_active_button_count(g.get(), 0), 12);
    // Mode 3 is not in the table, so the call is ignored and 2 stays. A bad mode in the saved
    // settings is instead replaced by the table's first one when the model is built.
    launcher_model_set_pad_mode(g.get(), 0, 3);
    EXPECT_EQ(g->settings.pad_mode[0], 2);
    EXPECT_EQ(launcher_model_active_button_count(g.get(), 5), 8);  // seat 1 still 3-button

    // Analog not allowed: the fixed mode everywhere and no changes.
    VeskarLauncherCConfig fixed = psx_setup();
    fixed.analog_allowed = 0;
    fixed.fixed_pad_mode = 1;
    auto f = model(fixed);
    EXPECT_EQ(f->settings.pad_mode[6], 1);
    launcher_model_set_pad_mode(f.get(), 0, 2);
    EXPECT_EQ(f->settings.pad_mode[0], 1);

    // This console has 24 bind slots, the number the map-all walk visits; a null model reports 12.
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 24);
    EXPECT_EQ(launcher_model_active_button_count(nullptr, 0), 12);
}

TEST(PlayerInput, DeadZonesMouseGyroAndSkip) {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.offer_mouse = 1;
    cfg.offer_gyro = 1;
    auto m = model(cfg);
    VeskarLauncherCSettings& s = m->settings;
    // The cycle steps by 5 and wraps from 50 to 0. A value between steps goes to the next one, 47
    // to 50 and not 52; 93 is past the top and wraps as 50 does, and -4 acts like 0.
    const struct {
        i32 from, to;
    } pct[] = {{47, 50}, {50, 0}, {0, 5}, {93, 0}, {-4, 5}};
    for (const auto& c : pct) {
        s.seat_deadzone[0] = c.from;
        // Seat 1 starts at 77 each time yet ends equal to seat 0, so the new value comes from seat
        // 0 and is written to both.
        s.seat_deadzone[1] = 77;
        launcher_model_cycle_deadzone_pct(m.get());
        EXPECT_EQ(s.seat_deadzone[0], c.to) << c.from;
        EXPECT_EQ(s.seat_deadzone[1], c.to) << c.from;
    }
    // The label stops at 50% even though the setting holds 80.
    s.seat_deadzone[0] = 80;
    EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
    // The per-seat delta has a wider range than the cycle, 0..100: 95 + 10 is held at 100, and 100
    // - 200 at 0.
    s.seat_deadzone[3] = 95;
    launcher_model_deadzone_delta(m.get(), 3, 10);
    EXPECT_EQ(s.seat_deadzone[3], 100);
    launcher_model_deadzone_delta(m.get(), 3, -200);
    EXPECT_EQ(s.seat_deadzone[3], 0);

    // Seat 0 gets a pad first, so that switching to the mouse has an id and a GUID to clear and a
    // pad mode of 1 to turn into 2.
    launcher_model_set_source(m.get(), 0, 2, 7, "Pad", "guid");
    launcher_model_set_mouse_source(m.get(), 1);
    EXPECT_EQ(s.seat_source[0], 1);
    EXPECT_STREQ(s.seat_guid[0], "");
    EXPECT_EQ(m->seat_pad_id[0], 0u);
    EXPECT_EQ(s.pad_mode[0], 2);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard + Mouse");
    launcher_model_set_mouse_source(m.get(), 0);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard");

    // Mouse sensitivity is held within 0.01..0.5, so 2.0 and 0.0 land on the two ends.
    launcher_model_set_mouse_sensitivity(m.get(), 2.0f);
    EXPECT_FLOAT_EQ(s.mouse_sensitivity, 0.5f);
    launcher_model_set_mouse_sensitivity(m.get(), 0.0f);
    EXPECT_FLOAT_EQ(s.mouse_sensitivity, 0.01f);
    launcher_model_set_mouse_bind(m.get(), 2, -7);
    EXPECT_EQ(s.mouse_bind[2], -1);
    launcher_model_set_mouse_bind(m.get(), 1, 5);
    EXPECT_EQ(s.mouse_bind[1], 5);
    // Kept to show that the call with button 3 leaves this unrelated setting alone.
    const i32 after = s.integer_scale;
    launcher_model_set_mouse_bind(m.get(), 3, 5);  // only buttons 0..2
    EXPECT_EQ(s.integer_scale, after);
    launcher_model_set_gyro_sensitivity(m.get(), 0.1f);
    EXPECT_FLOAT_EQ(s.gyro_sensitivity, 0.25f);
    const int invert_y = s.mouse_invert_y;
    launcher_model_toggle_mouse_invert_y(m.get());
    EXPECT_EQ(s.mouse_invert_y, !invert_y);

    // Turning the skip on needs a confirmation: the request just opens the prompt, and
    // skip_launcher changes in launcher_model_skip_confirm. Turning it off needs none.
    s.skip_launcher = 0;
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->skip_confirm_open, 1);
    EXPECT_EQ(s.skip_launcher, 0);
    launcher_model_skip_cancel(m.get());
    EXPECT_EQ(m->skip_confirm_open, 0);
    EXPECT_EQ(s.skip_launcher, 0);
    launcher_model_request_skip_toggle(m.get());
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(s.skip_launcher, 1);
    launcher_model_request_skip_toggle(m.get());  // on: off at once
    EXPECT_EQ(s.skip_launcher, 0);
    EXPECT_EQ(m->skip_confirm_open, 0);

    // Without the offers nothing changes.
    auto plain = model(psx_setup());
    plain->settings.seat_source[0] = 2;
    launcher_model_set_mouse_source(plain.get(), 1);
    EXPECT_EQ(plain->settings.seat_source[0], 2);
    plain->settings.gyro_sensitivity = 2.0f;
    launcher_model_set_gyro_sensitivity(plain.get(), 9.0f);
    EXPECT_FLOAT_EQ(plain->settings.gyro_sensitivity, 2.0f);
}

TEST(Capture, KeysPadsAndShortcuts) {
    TempDir dir;
    VeskarLauncherCConfig snes{};
    snes.system_name = "SUPER NINTENDO";
    auto m = model(snes);  // 12 buttons
    // Valid slots are 0..11, so slot 20 arms nothing and the key that follows is dropped.
    launcher_model_begin_capture(m.get(), 20);
    EXPECT_EQ(m->capture_active, 0);
    launcher_model_set_captured_key(m.get(), 4);
    EXPECT_EQ(m->settings.key_binds[0][20], 0);

    // The focused player's seat receives the binds, hence index 1 in the checks below.
    m->player_focus = 1;
    // Armed first so that the button capture has a hotkey capture to end.
    launcher_model_begin_hk_capture(m.get(), 2);
    launcher_model_begin_capture(m.get(), 5);
    EXPECT_EQ(m->capture_active, 1);
    EXPECT_EQ(m->capture_slot, 5);
    EXPECT_EQ(m->capture_mouse_ok, 1);
    EXPECT_EQ(m->hotkey_capture, 0);
    launcher_model_set_captured_pad(m.get(), 3);  // a key capture takes no pad input
    EXPECT_EQ(m->settings.pad_binds[1][5], 0);
    launcher_model_set_captured_key(m.get(), 513);
    EXPECT_EQ(m->settings.key_binds[1][5], 513);

    // In both calls the result equals capture_alternate, so the 0 from the second call does not by
    // itself mean that the slot was refused.
    EXPECT_EQ(launcher_model_begin_capture_slot(m.get(), 3, 1), 1);
    EXPECT_EQ(m->capture_alternate, 1);
    EXPECT_EQ(launcher_model_begin_capture_slot(m.get(), 3, 0), 0);
    EXPECT_EQ(m->capture_alternate, 0);

    // Slot 11 is the last valid one. A key that arrives during a pad capture is ignored without
    // ending it, so the pad code after it is still stored.
    launcher_model_begin_pad_capture(m.get(), 11);
    EXPECT_EQ(m->capture_pad, 1);
    launcher_model_set_captured_key(m.get(), 9);
    EXPECT_EQ(m->settings.key_binds[1][11], 0);
    launcher_model_set_captured_pad(m.get(), 1003);
    EXPECT_EQ(m->settings.pad_binds[1][11], 1003);

    // A pad capture of a bad slot still turns an active capture into a pad
    // capture.
    launcher_model_begin_capture(m.get(), 2);
    launcher_model_begin_pad_capture(m.get(), 30);
    EXPECT_EQ(m->capture_slot, 2);
    EXPECT_EQ(m->capture_pad, 1);
    launcher_model_cancel_capture(m.get());
    EXPECT_EQ(m->capture_active, 0);
    // With no capture active, the same bad slot arms nothing and leaves capture_pad at 0.
    launcher_model_begin_pad_capture(m.get(), 30);
    EXPECT_EQ(m->capture_pad, 0);

    // Shortcuts need the offer and an index below the count.
    auto p = model(psx_setup());  // two shortcuts
    launcher_model_begin_assist_capture(p.get(), 2, 0);
    EXPECT_EQ(p->capture_active, 0);
    // The last argument picks a pad code (1) or a key (0). The code goes to shortcut_pads or
    // shortcut_keys and not to the seat's binds, so pad_binds[0][1] stays 0.
    launcher_model_begin_assist_capture(p.get(), 1, 1);
    EXPECT_EQ(p->assist_capture, 1);
    launcher_model_set_captured_pad(p.get(), 2040);
    EXPECT_EQ(p->settings.shortcut_pads[1], 2040);
    EXPECT_EQ(p->settings.pad_binds[0][1], 0);
    launcher_model_begin_assist_capture(p.get(), 0, 0);
    launcher_model_set_captured_key(p.get(), 21);
    EXPECT_EQ(p->settings.shortcut_keys[0], 21);
    launcher_model_reset_assist_bindings(p.get());  // back to the codes the model started with
    EXPECT_EQ(p->settings.shortcut_keys[0], 0);
    EXPECT_EQ(p->settings.shortcut_pads[1], 0);
}

TEST(Capture, OneCaptureAtATime) {
    TempDir dir;
    auto m = model(psx_setup());
    launcher_model_begin_capture(m.get(), 1);
    // Hotkey indices run 0..15. A refused start must leave the running capture alone, so the index
    // has to be checked before other captures are ended.
    launcher_model_begin_hk_capture(m.get(), 16);  // out of range: nothing
    EXPECT_EQ(m->capture_active, 1);
    EXPECT_EQ(m->hotkey_capture, 0);
    launcher_model_begin_hk_capture(m.get(), 15);
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_EQ(m->hotkey_capture, 1);
    EXPECT_EQ(m->hotkey_index, 15);
    // Camera indices run 0..11, so 12 is the first one refused and 11 the last one taken.
    launcher_model_begin_camera_capture(m.get(), 12);
    EXPECT_EQ(m->camera_capture, 0);
    launcher_model_begin_camera_capture(m.get(), 11);
    EXPECT_EQ(m->hotkey_capture, 0);
    EXPECT_EQ(m->camera_capture, 1);
    EXPECT_EQ(m->camera_index, 11);
    launcher_model_begin_capture(m.get(), 0);
    EXPECT_EQ(m->camera_capture, 0);
    launcher_model_begin_hk_capture(m.get(), 0);
    launcher_model_cancel_hk_capture(m.get());
    EXPECT_EQ(m->hotkey_capture, 0);
    launcher_model_begin_camera_capture(m.get(), 0);
    launcher_model_cancel_camera_capture(m.get());
    EXPECT_EQ(m->camera_capture, 0);
}

// The map-all walk visits the 24 slots in the bind order and ends after the
// last; a gamepad seat with a GUID walks as a pad walk.
TEST(Capture, MapAllWalk) {
    TempDir dir;
    for (bool pad : {false, true}) {
        auto m = model(psx_setup());
        if (pad) {
            launcher_model_set_source(m.get(), 0, 2, 1, "Pad", "0300abcd");
        } else {
            launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
        }
        launcher_model_begin_map_all(m.get());
        std::vector<i32> slots;
        while (m->map_all_active) {
            ASSERT_EQ(m->capture_active, 1);
            EXPECT_EQ(m->capture_pad, pad ? 1 : 0);
            EXPECT_EQ(m->map_all_pad, pad ? 1 : 0);
            slots.push_back(m->capture_slot);
            // The codes differ at every step, 101 to 124 for the pad walk and 5 to 28 for the
            // keyboard walk, so a code stored under the wrong slot shows up in the check after the
            // loop.
            if (pad) {
                launcher_model_set_captured_pad(m.get(), 100 + (i32)slots.size());
            } else {
                launcher_model_set_captured_key(m.get(), 4 + (i32)slots.size());
            }
            // Storing a code does not move the walk on. This call does: it arms the next slot, or
            // clears map_all_active after the last one.
            launcher_model_map_all_advance(m.get());
            // Ends the test if the walk goes past its last slot; otherwise a map_all_active that
            // never cleared would loop forever.
            ASSERT_LE(slots.size(), 24u);
        }
        ASSERT_EQ(slots.size(), 24u);
        for (size_t i = 0; i < 24; ++i) EXPECT_EQ(slots[i], kPsxGamepadBindOrder[i]);
        EXPECT_EQ(m->capture_active, 0);
        EXPECT_EQ(m->map_all_index, 0);
        // Every slot got the input given at its step.
        for (size_t i = 0; i < 24; ++i) {
            const i32 slot = kPsxGamepadBindOrder[i];
            const i32 stored = pad ? m->settings.pad_binds[0][slot] : m->settings.key_binds[0][slot];
            EXPECT_EQ(stored, (pad ? 100 : 4) + (i32)i + 1) << "slot " << slot;
        }
    }
    // Map-all is only for this console; cancelling ends the walk.
    VeskarLauncherCConfig snes{};
    snes.system_name = "SUPER NINTENDO";
    auto s = model(snes);
    launcher_model_begin_map_all(s.get());
    EXPECT_EQ(s->map_all_active, 0);
    auto m = model(psx_setup());
    launcher_model_begin_map_all(m.get());
    // The walk can advance without a captured code, which passes over the slot.
    launcher_model_map_all_advance(m.get());
    EXPECT_EQ(m->map_all_index, 1);
    launcher_model_cancel_capture(m.get());
    EXPECT_EQ(m->map_all_active, 0);
    EXPECT_EQ(m->map_all_index, 0);
    // After the cancel an advance must not arm a new capture.
    launcher_model_map_all_advance(m.get());
    EXPECT_EQ(m->capture_active, 0);
}

TEST(Capture, ResetPlayerBindingsFromDefaults) {
    TempDir dir;
    VeskarLauncherCSettings defaults{};
    defaults.key_binds[2][0] = 82;
    defaults.pad_binds[2][0] = 12;
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.defaults = &defaults;
    auto m = model(cfg);
    // Seats 2 and 3 both move away from their starting values. The reset brings back 82 and 12 for
    // seat 2, while seat 3 keeps its 1, so one player's reset leaves the others alone.
    m->settings.key_binds[2][0] = 1;
    m->settings.key_binds[3][0] = 1;
    launcher_model_reset_player_bindings(m.get(), 2);
    EXPECT_EQ(m->settings.key_binds[2][0], 82);
    EXPECT_EQ(m->settings.pad_binds[2][0], 12);
    EXPECT_EQ(m->settings.key_binds[3][0], 1);
    auto none = model(psx_setup());  // no defaults block
    // Without a defaults block the reset keeps the current binds; it does not zero them.
    none->settings.key_binds[2][0] = 1;
    launcher_model_reset_player_bindings(none.get(), 2);
    EXPECT_EQ(none->settings.key_binds[2][0], 1);
}

}  // namespace
