// Model initialisation: the host copy and its clamps, the profile choice for
// every console, the settings made valid for what the host offers, and when
// the setup wizard opens.
#include <cstring>
#include <memory>

#include "launcher_test_support.h"

namespace {

// The tests pass a setup record and saved settings to one initialisation and read back what the
// model made of them. Results appear in three places: the model's host copy, with limits applied
// and entries dropped; its settings, brought into range for that host; and its derived state, such
// as profile, view and disc choice. The caller's blocks are read only, and settings go back
// through an explicit commit. This owner frees the model at the end of its scope, so a one-line
// check on a temporary is fine, while pointers or references into the model need a named one.
struct Model {
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    LauncherModel* operator->() { return m.get(); }
    LauncherModel* get() { return m.get(); }
};

// The model sits on the heap, so returning its owner does not move the model itself, and addresses
// taken during initialisation stay valid.
Model init(const VeskarLauncherCConfig* cfg, const VeskarLauncherCSettings* s = nullptr, const char* media = "") {
    Model m;
    launcher_model_init(m.get(), s, cfg, media);
    return m;
}

TEST(ModelInit, NullSetupRecord) {
    TempDir dir;
    // No record at all must still give a usable model: the default texts, two players, the Super
    // Nintendo profile, and -1 for both the chosen disc and the job progress.
    Model m = init(nullptr);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_STREQ(m->region, "");
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_EQ(m->max_players, 2);
    EXPECT_EQ(m->profile, &kSystemProfileSnes);
    EXPECT_EQ(m->wizard_open, 0);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_DASHBOARD);
    EXPECT_EQ(m->disc_selected, -1);
    EXPECT_STREQ(m->media_size_text, "--");
    EXPECT_STREQ(m->media_display_name, "(none)");
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
    EXPECT_EQ(m->bios_ok, 1);  // no retail BIOS to choose
}

// The system name picks the profile, in any mix of case; an unknown name
// falls back by the offer flags.
TEST(ModelInit, ProfilesByName) {
    TempDir dir;
    const struct {
        const char* name;
        const LauncherSystemProfile* profile;
        int max_players;  // the host asks for 8
    } cases[] = {
        {"PlayStation", &kSystemProfilePsx, 8},
        {"playstation", &kSystemProfilePsx, 8},
        {"Super Nintendo", &kSystemProfileSnes, 2},
        {"NINTENDO 64", &kSystemProfileN64, 4},
        {"genesis", &kSystemProfileGenesis, 2},
        {"Sega Genesis", &kSystemProfileGenesis, 2},
        {"GAME BOY ADVANCE", &kSystemProfileGba, 1},
        {"Nintendo Entertainment System", &kSystemProfileNes, 2},
        {"Nintendo", &kSystemProfileNes, 2},
        {"Game Boy Color", &kSystemProfileGbc, 1},
        {"game boy", &kSystemProfileGb, 1},
        {"Nintendo DS", &kSystemProfileNds, 1},
        {"Master System", &kSystemProfile_smsgg, 2},
        {"Virtual Boy", &kSystemProfile_vb, 2},
    };
    // The host asks for eight players each time, so the result shows the profile's own limit: 8
    // stays for PlayStation, while Nintendo 64 gives 4 and Game Boy Advance 1. The system name is
    // kept in the host's spelling, whatever case was used to match it.
    for (const auto& c : cases) {
        VeskarLauncherCConfig cfg{};
        cfg.system_name = c.name;
        cfg.max_players = 8;
        Model m = init(&cfg);
        EXPECT_EQ(m->profile, c.profile) << c.name;
        EXPECT_EQ(m->max_players, c.max_players) << c.name;
        EXPECT_STREQ(m->system_name, c.name);
    }
    VeskarLauncherCConfig cfg{};
    // An unrecognised name gives the Super Nintendo profile, until a selectable BIOS points to
    // PlayStation. A missing name goes through the same fallback.
    cfg.system_name = "Saturn";
    EXPECT_EQ(init(&cfg)->profile, &kSystemProfileSnes);
    cfg.bios_selectable = 1;
    EXPECT_EQ(init(&cfg)->profile, &kSystemProfilePsx);
    cfg.system_name = nullptr;
    EXPECT_EQ(init(&cfg)->profile, &kSystemProfilePsx);
}

TEST(ModelInit, ProfileData) {
    const LauncherSystemProfile& p = kSystemProfilePsx;
    EXPECT_STREQ(p.id, "psx");
    EXPECT_EQ(p.pad_button_count, 24);
    EXPECT_EQ(p.binding_columns, 2);
    EXPECT_EQ(p.save_kind, 2);
    EXPECT_EQ(p.disc_media, 1);
    // In binary this is bits 0, 4, 7, 8, 9, 14 and 15: 1 + 16 + 128 + 256 + 512 + 16384 + 32768 =
    // 50065.
    EXPECT_EQ(p.hotkey_mask, 50065);
    // Position and button number must agree, so that an entry can be found by indexing with the
    // button.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(p.pad_buttons[i].button, i);
    EXPECT_STREQ(p.pad_buttons[4].name, "Triangle");
    EXPECT_STREQ(p.pad_buttons[23].name, "R-Stick Right");
    EXPECT_EQ(p.file_pattern_count, 3);
    EXPECT_STREQ(p.settings_panels[4], "hotkeys");
    // The null entry marks the end of the panel list, directly after the fifth panel.
    EXPECT_EQ(p.settings_panels[5], nullptr);
    EXPECT_EQ(kSystemProfileGenesis.pad_mode_count, 2);
    EXPECT_EQ(kSystemProfileGba.screen_kind_count, 5);
    EXPECT_EQ(kSystemProfileGb.screen_kind_count, 7);
    EXPECT_EQ(kSystemProfileNes.renderer_name_count, 1);
    // Every profile's button list matches its count; the map-all order is a
    // permutation of the 24 PlayStation slots.
    for (const LauncherSystemProfile* q : {&kSystemProfilePsx, &kSystemProfileSnes, &kSystemProfileN64,
                                           &kSystemProfileGenesis, &kSystemProfileGba, &kSystemProfileNes,
                                           &kSystemProfileGbc, &kSystemProfileGb, &kSystemProfileNds,
                                           &kSystemProfile_smsgg, &kSystemProfile_vb}) {
        // A count larger than the filled part of the table would reach entries whose name is null,
        // which this loop detects.
        for (int i = 0; i < q->pad_button_count; ++i) EXPECT_NE(q->pad_buttons[i].name, nullptr) << q->id;
    }
    int seen = 0;
    // Each slot sets one bit. Twenty-four entries can fill all 24 bits only when none repeats,
    // since a duplicate would leave some other bit clear.
    for (int i = 0; i < 24; ++i) seen |= 1 << kPsxGamepadBindOrder[i];
    EXPECT_EQ(seen, (1 << 24) - 1);
}

TEST(ModelInit, HostCopyClamps) {
    TempDir dir;
    const struct {
        // Zero means the host gave no number and becomes 2. Other values are held to 1..8, which
        // is why -3 gives 1 and not 2.
        int in, out;
    } players[] = {{0, 2}, {1, 1}, {5, 5}, {12, 8}, {-3, 1}};
    for (const auto& c : players) {
        VeskarLauncherCConfig cfg = psx_setup();
        cfg.max_players = c.in;
        EXPECT_EQ(init(&cfg)->max_players, c.out) << c.in;
    }
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.shortcut_count = 11;
    cfg.tpak_slots = 9;
    // The lower bound is raised to 2 first, and the upper bound, now below it, is raised to match.
    // The range has shrunk to one value, so the saved speed of 9 ends up as 2.
    cfg.fast_forward_min = 0;
    cfg.fast_forward_max = 1;
    cfg.fixed_pad_mode = 7;
    cfg.title = nullptr;
    cfg.media_noun = nullptr;
    cfg.region = "(USA)";
    VeskarLauncherCSettings s{};
    s.fast_forward_speed = 9;
    Model m = init(&cfg, &s);
    EXPECT_EQ(m->host.shortcut_count, 8);
    EXPECT_EQ(m->host.tpak_slots, 4);
    EXPECT_EQ(m->host.fast_forward_min, 2);
    EXPECT_EQ(m->host.fast_forward_max, 2);
    EXPECT_EQ(m->host.fixed_pad_mode, 2);
    EXPECT_EQ(m->settings.fast_forward_speed, 2);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_STREQ(m->region, "(USA)");
}

int fake_job(const char*, char*, size_t, char*, size_t, VeskarLauncherCProgressFn, void*) { return 1; }
int fake_prepare(const char*, char*, size_t, char*, size_t) { return 1; }

// Without the setup host, its entries are not used even when set.
TEST(ModelInit, SetupHostEntriesNeedTheHost) {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.prepare_disc = fake_prepare;
    cfg.rebuild = fake_job;
    cfg.setup_action_label = "Generate & rebuild\u2026";
    cfg.chain_rebuild = 1;
    cfg.generation_required = 1;
    cfg.setup_required = 1;
    Model m = init(&cfg);
    EXPECT_EQ(m->host.prepare_disc, nullptr);
    EXPECT_EQ(m->host.rebuild, nullptr);
    EXPECT_EQ(m->host.setup_action_label, nullptr);
    EXPECT_EQ(m->host.chain_rebuild, 0);
    EXPECT_EQ(m->host.generation_required, 0);
    EXPECT_EQ(m->wizard_open, 0);  // the wizard belongs to the setup host
    // The one difference from the first run is this flag, so the kept callback and the opened
    // wizard both depend on it.
    cfg.codegen_host = 1;
    Model with_host = init(&cfg);
    EXPECT_EQ(with_host->host.rebuild, fake_job);
    EXPECT_EQ(with_host->wizard_open, 1);
}

TEST(ModelInit, DiscRoster) {
    TempDir dir;
    // The third entry has no path, so the roster stops at two discs, and the fourth is dropped
    // although its path is set. A roster with gaps would break the link between position and disc.
    const VeskarLauncherCDiscRosterEntry full[] = {{1, nullptr, "/g/d1.cue"}, {2, nullptr, "/g/d2.cue"},
                                                   {3, nullptr, nullptr},     {4, nullptr, "/g/d4.cue"}};
    const VeskarLauncherCDiscRosterEntry headless[] = {{1, nullptr, ""}, {2, nullptr, "/g/d2.cue"}};
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.disc_roster = full;
    cfg.disc_count = 4;
    VeskarLauncherCSettings s{};
    // The setting is a disc number counted from 1, while the model holds an index from 0: number 2
    // becomes index 1. An unset 0 selects the first disc, and 9, which no disc has, the last one
    // kept.
    s.selected_disc_number = 2;
    Model m = init(&cfg, &s);
    EXPECT_EQ(m->disc_count, 2);  // the entry without a path ends the roster
    EXPECT_EQ(m->disc_selected, 1);
    s.selected_disc_number = 0;
    EXPECT_EQ(init(&cfg, &s)->disc_selected, 0);
    s.selected_disc_number = 9;
    EXPECT_EQ(init(&cfg, &s)->disc_selected, 1);
    // When the first entry has an empty path nothing is left, so the index is -1 and the host copy
    // loses its roster pointer as well, despite a saved disc number.
    cfg.disc_roster = headless;
    cfg.disc_count = 2;
    Model none = init(&cfg, &s);
    EXPECT_EQ(none->disc_count, 0);
    EXPECT_EQ(none->disc_selected, -1);
    EXPECT_EQ(none->host.disc_roster, nullptr);
}

TEST(ModelInit, SettingsMadeValid) {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.offer_frame_interp = 1;
    cfg.offer_scaling_filter = 1;
    cfg.offer_rom_patch = 0;
    VeskarLauncherCSettings s{};
    // Out-of-step values are moved to ones the launcher offers: 30 becomes 15, depth 75 becomes
    // 50, width 1000 becomes 960.
    s.rewind_interval = 30;
    s.rewind_depth = 75;
    s.window_width = 1000;
    s.supersampling = 0;
    s.screen_kind = 9;
    s.texture_filter = 5;
    s.fmv_filter = 0;
    s.renderer = 2;  // Vulkan not offered: count 2
    s.interp_fps = 60;
    s.vsync = 0;
    s.linear_filter = 3;
    s.sharp_fractional = 1;
    s.memcard_enabled[0] = 0;
    s.memcard_enabled[1] = 1;
    // This host offers no ROM patches, so the switch, the path and the stored hash must all be
    // cleared together; a leftover hash would describe a patched image that is not in use.
    s.rom_patch_enabled = 1;
    std::strcpy(s.rom_patch_path, "/p.ips");
    std::strcpy(s.patched_sha1, "abc");
    s.seat_deadzone[0] = 47;
    s.seat_deadzone[1] = 3;
    s.seat_deadzone[2] = 140;
    // A request for a netplay session is not carried over from saved settings into a new start.
    s.netplay.requested = 1;
    s.adaptive_view = 1;
    Model m = init(&cfg, &s);
    // A reference into the model, so the model must stay alive for all the checks below.
    const VeskarLauncherCSettings& t = m->settings;
    EXPECT_EQ(t.rewind_interval, 15);
    EXPECT_EQ(t.rewind_depth, 50);
    EXPECT_EQ(t.window_width, 960);
    EXPECT_EQ(t.supersampling, 1);
    EXPECT_EQ(t.screen_kind, 3);
    EXPECT_EQ(t.texture_filter, 1);
    EXPECT_EQ(t.fmv_filter, 4);
    EXPECT_EQ(t.renderer, 1);  // the first label naming OpenGL
    EXPECT_EQ(t.interp_fps, 0);
    EXPECT_EQ(t.vsync, 1);
    EXPECT_EQ(t.linear_filter, 1);
    EXPECT_EQ(t.sharp_fractional, 0);
    EXPECT_EQ(t.memcard_enabled[0], 1);  // a slot stored as 0 comes up inserted
    EXPECT_EQ(t.rom_patch_enabled, 0);
    EXPECT_STREQ(t.rom_patch_path, "");
    EXPECT_STREQ(t.patched_sha1, "");
    // Each seat keeps its own dead zone, clamped to the runtime's 0..100.
    EXPECT_EQ(t.seat_deadzone[0], 47);
    EXPECT_EQ(t.seat_deadzone[1], 3);
    EXPECT_EQ(t.seat_deadzone[2], 100);
    EXPECT_EQ(t.netplay.requested, 0);
    EXPECT_EQ(t.adaptive_view, 0);
    // Pad modes are free for this console: keyboard seats digital, others analog.
    EXPECT_EQ(t.pad_mode[0], 1);
    // The host's block is untouched until commit.
    EXPECT_EQ(s.rewind_interval, 30);
    // Starts zeroed, so the 15 read back can only have come from the commit. Committing to null
    // afterwards must be harmless.
    VeskarLauncherCSettings out{};
    launcher_model_commit(m.get(), &out);
    EXPECT_EQ(out.rewind_interval, 15);
    launcher_model_commit(m.get(), nullptr);
}

TEST(ModelInit, AspectAndInputOffers) {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    // Bit n of the mask stands for aspect n, so 4 offers aspect 2 alone. A saved 1 moves down to
    // 0, which is accepted even though its bit is not set, while a saved 2 is kept in the second
    // run.
    cfg.aspect_mask = 4;  // 21:9 only
    cfg.offer_mouse = 1;
    cfg.offer_gyro = 1;
    cfg.offer_pad_mode = 1;
    cfg.analog_allowed = 0;
    cfg.fixed_pad_mode = 2;
    VeskarLauncherCSettings s{};
    s.aspect = 1;  // 16:9 not offered: moves down to 4:3
    // Sensitivities treat 0 as unset and limit the rest: gyro 9 is cut to 4 and 0 becomes 1; mouse
    // 0 becomes 0.06 and 0.9 is cut to 0.5.
    s.gyro_sensitivity = 9.0f;
    Model m = init(&cfg, &s);
    EXPECT_EQ(m->settings.aspect, 0);
    EXPECT_EQ(m->settings.seat_source[0], 1);
    EXPECT_EQ(m->settings.keyboard_mouse, 1);
    EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.06f);
    EXPECT_EQ(m->settings.mouse_invert_y, 1);
    EXPECT_EQ(m->settings.mouse_bind[0], 0);
    EXPECT_EQ(m->settings.mouse_bind[1], 2);
    EXPECT_EQ(m->settings.mouse_bind[2], -1);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f);
    // The fixed mode is written to all eight seats, not just the two this console has without a
    // tap.
    for (int seat = 0; seat < 8; ++seat) EXPECT_EQ(m->settings.pad_mode[seat], 2);

    s.aspect = 2;
    s.mouse_sensitivity = 0.9f;
    s.gyro_sensitivity = 0.0f;
    Model n = init(&cfg, &s);
    EXPECT_EQ(n->settings.aspect, 2);
    EXPECT_FLOAT_EQ(n->settings.mouse_sensitivity, 0.5f);
    EXPECT_FLOAT_EQ(n->settings.gyro_sensitivity, 1.0f);
}

TEST(ModelInit, ShortcutDefaults) {
    TempDir dir;
    static const i32 keys[8] = {21, 22, 23};
    static const i32 pads[8] = {1272, 2040, 5};
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.default_shortcut_keys = keys;
    cfg.default_shortcut_pads = pads;
    VeskarLauncherCSettings s{};
    // A key the player has already chosen wins over the default. The empty second shortcut is
    // filled with 22, and the third stays 0 because the host has two shortcuts, although the
    // model's table of defaults still holds 23.
    s.shortcut_keys[0] = 99;
    Model m = init(&cfg, &s);
    EXPECT_EQ(m->settings.shortcut_keys[0], 99);
    EXPECT_EQ(m->settings.shortcut_keys[1], 22);
    EXPECT_EQ(m->settings.shortcut_keys[2], 0);  // beyond the two shortcuts
    EXPECT_EQ(m->settings.shortcut_pads[0], 1272);
    EXPECT_EQ(m->default_shortcut_keys[2], 23);
    // The defaults count only when both tables are given. Without the pad table the key table is
    // ignored too, and the saved settings serve as the defaults, hence 99.
    cfg.default_shortcut_pads = nullptr;
    Model n = init(&cfg, &s);
    EXPECT_EQ(n->settings.shortcut_keys[1], 0);
    EXPECT_EQ(n->default_shortcut_keys[0], 99);
}

// A netplay table: the model reads the lobby server (1), the default name
// (7), the session (16), seats (32) and the preference (39).
const char* np_server(void*) { return "lobby.example:8765"; }
const char* np_name(void*) { return "Player"; }
int np_active(void*) { return 1; }
int np_seats(void*) { return 4; }
int np_pref(void*) { return 0; }

TEST(ModelInit, NetplayPageAndLobbyStart) {
    TempDir dir;
    VeskarLauncherCNetplayCallbacks t{};
    // The array counts from 0, so entry 7 of the table is fn[6]. The functions differ in return
    // type and are stored as one common pointer type; a call is valid only after casting back to
    // the function's real type.
    t.fn[0] = reinterpret_cast<VeskarLauncherCNetplayFn>(np_server);
    t.fn[6] = reinterpret_cast<VeskarLauncherCNetplayFn>(np_name);
    t.fn[15] = reinterpret_cast<VeskarLauncherCNetplayFn>(np_active);
    t.fn[31] = reinterpret_cast<VeskarLauncherCNetplayFn>(np_seats);
    t.fn[38] = reinterpret_cast<VeskarLauncherCNetplayFn>(np_pref);
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.netplay = &t;
    cfg.netplay_start_in_lobby = 1;
    cfg.netplay_lobby_name = "Friday";
    Model off = init(&cfg);  // the table counts only with netplay enabled
    EXPECT_EQ(off->netplay_available, 0);
    EXPECT_EQ(off->view, LAUNCHER_VIEW_DASHBOARD);
    EXPECT_STREQ(off->np_local_port, "7777");
    EXPECT_STREQ(off->np_public_addr, "Detecting...");

    cfg.netplay_enabled = 1;
    cfg.max_players = 8;
    Model m = init(&cfg);
    EXPECT_EQ(m->netplay_available, 1);
    EXPECT_STREQ(m->settings.netplay_name, "Player");
    // No title is configured, so it is made from the name the callback returned, "Player" plus "'s
    // Lobby". The server address comes from its callback in the same way.
    EXPECT_STREQ(m->np_lobby_title, "Player's Lobby");
    EXPECT_STREQ(m->np_lobby_server, "lobby.example:8765");
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(m->np_lobby_popup, 1);
    EXPECT_STREQ(m->np_lobby_name, "Friday");
    EXPECT_EQ(m->np_seats_per_console, 4);
    EXPECT_EQ(m->np_preference, 0);
    EXPECT_EQ(m->np_lobby_size, 8);
    // Leaving the netplay page has to close the lobby popup, which would otherwise still be open
    // over another page.
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_SETTINGS);
    EXPECT_EQ(m->np_lobby_popup, 0);
}

TEST(ModelInit, ViewsAndNames) {
    TempDir dir;
    Model m = init(nullptr);
    const struct {
        int view;
        int expect;
    } cases[] = {{5, 5}, {6, 6}, {7, 6}, {-1, 6}, {0, 0}};
    for (const auto& c : cases) {
        launcher_model_set_view(m.get(), c.view);
        EXPECT_EQ(m->view, c.expect) << c.view;
    }
    // The seat is held to the last of the eight, 7, even though this model has two players.
    launcher_model_open_config(m.get(), 11);
    EXPECT_EQ(m->player_focus, 7);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_CONTROLLER);
    EXPECT_STREQ(launcher_view_name(5), "Assist Tools");
    // Each name lookup is checked at the edge of its table: 6 is the last view, 11 the last button
    // and 15 the last hotkey, and the number after each gives "?" instead of a read past the end.
    EXPECT_STREQ(launcher_view_name(7), "?");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_button_name(12), "?");
    EXPECT_STREQ(launcher_hotkey_name(3), "Pause (dimmed)");
    EXPECT_STREQ(launcher_hotkey_name(15), "Save states menu");
    EXPECT_STREQ(launcher_hotkey_name(16), "?");
    EXPECT_EQ(lps_streq_ci("PlayStation", "PLAYSTATION"), 1);
    EXPECT_EQ(lps_streq_ci("a", nullptr), 0);
}

TEST(ModelInit, DisplayRowsAndFallbackPadNames) {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    Model m = init(&cfg);
    EXPECT_STREQ(m->key_labels[0][0], "Up");
    // Without saved bindings the first seat gets keyboard names for its first twelve slots, Up to
    // RShift, and slot 12 is the first unbound one. Hotkey rows differ: an empty one shows no text
    // at all.
    EXPECT_STREQ(m->key_labels[0][11], "RShift");
    EXPECT_STREQ(m->key_labels[0][12], "(unbound)");
    EXPECT_STREQ(m->key_labels[7][23], "(unbound)");
    EXPECT_STREQ(m->alt_key_labels[0][0], "(unbound)");
    EXPECT_STREQ(m->pad_labels[3][5], "(unbound)");
    EXPECT_STREQ(m->hotkey_labels[0], "");

    // Short identifiers are shown whole, while the 32-digit one is reduced to an ellipsis and its
    // last eight digits. In that literal the escape takes exactly four hex digits, so the 01000000
    // following it is ordinary text.
    const struct {
        const char* guid;
        const char* name;
    } cases[] = {
        {nullptr, "Controller"},
        {"", "Controller"},
        {"abc", "Controller abc"},
        {"0123456", "Controller 0123456"},
        {"03000000de280000ff11000001000000", "Controller \u202601000000"},
    };
    for (const auto& c : cases) {
        char out[64];
        launcher_fallback_pad_name(c.guid, out, sizeof out);
        EXPECT_STREQ(out, c.name);
    }
    // A generic name says no more about the pad than an empty one, so both count as having none,
    // which tells the caller to use a fallback name.
    EXPECT_EQ(launcher_pad_name_is_none("Gamepad"), 1);
    EXPECT_EQ(launcher_pad_name_is_none(""), 1);
    EXPECT_EQ(launcher_pad_name_is_none("DualShock"), 0);
}

}  // namespace
