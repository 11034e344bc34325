// The controller panel and the Controller view driven by clicks: Map All by
// keyboard and by a virtual SDL gamepad (each step waiting for the pad to
// rest), rename and delete of the gamepad profile, the dead-zone stepper,
// seat 1's title in a netplay room, the 3D camera card of a mod feature,
// the binding card of the other consoles, the host shortcuts' keys (the
// hotkeys of config.ini), and the gamepad-code labels.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../launcher/launcher_test_support.h"
#include "hostinput/controller_map_cpp.h"
#include "hostinput/host_keymap.h"
#include "hostinput/keybinds.h"
#include "launcher/binding_stores.h"
#include "launcher/launcher_binds.h"
#include "launcher/ui/launcher_ui_capture.h"
#include "launcher/ui/page_netplay.h"
#include "mods/mod_provider.h"
#include "panel_driver.h"
#include "../support/virtual_gamepad.h"

namespace {

struct ControllerView : testing::Test {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    LauncherPlatform platform{};
    ControllerView() {
        SDL_Init(SDL_INIT_GAMECONTROLLER);
        launcher_model_init(&m, &settings, &cfg, nullptr);
        launcher_binds_load(&m, nullptr, (dir / "exe/keybinds.ini").c_str());
        launcher_ui_capture_set_ops(nullptr);
        launcher_model_set_view(&m, LAUNCHER_VIEW_CONTROLLER);
    }
    ~ControllerView() override {
        launcher_input_shutdown();
        if (joystick) SDL_JoystickClose(joystick);
        SDL_Quit();
    }
    // Hands every pending SDL event to the window loop's capture rules, then
    // does the loop's once-a-frame pad housekeeping.
    void pump() {
        SDL_GameControllerUpdate();
        lui::g_pad_count = launcher_input_poll(lui::g_pads, LAUNCHER_MAX_GAMEPADS, 0);
        SDL_Event e;
        while (SDL_PollEvent(&e)) launcher_ui_route_event(&platform, &m, &e);
        launcher_ui_poll_pad_capture(&m);
    }
    void key(SDL_Scancode sc) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        launcher_ui_route_event(&platform, &m, &e);
    }

    SDL_Joystick* joystick = nullptr;
    // The first joystick SDL2 opens has instance id 0; the launcher knows it
    // as pad 1, since 0 means "no pad".
    u32 attach_pad() {
        joystick = attach_standard_gamepad(standard_gamepad_desc("Virtual Pad"));
        pump();
        return launcher_pad_id(SDL_JoystickInstanceID(joystick));
    }
};

// The runtime's row for a launcher slot: the same key in keybinds.ini and
// input.ini, whatever the two orders are.
int runtime_row(int slot) {
    for (int r = 0; r < PSX_KEYBINDS_BUTTONS; ++r)
        if (std::strcmp(psx_keybinds_button_name(r), vui_psx_binds_row_key(slot)) == 0) return r;
    return -1;
}

TEST_F(ControllerView, KeyboardMapAllWalksAllTwentyFourAndTheGameReadsThem) {
    launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
    PanelDriver ui([&] { lui::panel_controller_config_draw(&m, &ui.theme); });
    ASSERT_NE(ui.find("key0"), nullptr) << "the keyboard table";
    ASSERT_TRUE(ui.click("Map All Bindings"));
    for (int step = 0; step < 24; ++step) {
        ASSERT_TRUE(m.capture_active) << step;
        EXPECT_EQ(m.capture_slot, kPsxGamepadBindOrder[step]);
        if (step == 0) {
            ui.frame();
            EXPECT_EQ(ui.label_of("key0"), "[ press a key... ]###key0");
        }
        key(static_cast<SDL_Scancode>(SDL_SCANCODE_A + step));
    }
    EXPECT_FALSE(m.capture_active);  // ended by itself after the last one
    EXPECT_FALSE(m.map_all_active);

    // The game's own loader reads the same keys back.
    psx_keybinds_init((dir / "exe").c_str());
    for (int step = 0; step < 24; ++step) {
        const int row = runtime_row(kPsxGamepadBindOrder[step]);
        ASSERT_GE(row, 0);
        EXPECT_EQ(psx_keybinds_get_button(1, row), SDL_SCANCODE_A + step) << psx_keybinds_button_name(row);
    }
}

TEST_F(ControllerView, RightClickBindsTheAlternate) {
    launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
    PanelDriver ui([&] { lui::panel_controller_config_draw(&m, &ui.theme); });
    ui.click("key6", 1);
    ASSERT_TRUE(m.capture_active);
    EXPECT_EQ(m.capture_alternate, 1);
    ui.frame();
    EXPECT_EQ(ui.label_of("key6"), "[ press an alt... ]###key6");
    key(SDL_SCANCODE_K);
    psx_keybinds_init((dir / "exe").c_str());
    EXPECT_EQ(psx_keybinds_get_button_alt(1, runtime_row(6)), SDL_SCANCODE_K);
}

// The PlayStation profile's host shortcuts are the hotkeys Rewind and
// SaveStateMenu: their keyboard cells show the hotkeys' labels, and a key
// captured there goes to config.ini's KeyMap, which Settings' HOTKEYS shows
// and the session's key map reads. The controller cells keep their codes.
TEST_F(ControllerView, HostShortcutKeysAreTheRewindAndSaveStateHotkeys) {
    const std::string config = dir / "exe/config.ini";
    launcher_binds_load(&m, config.c_str(), (dir / "exe/keybinds.ini").c_str());
    PanelDriver ui([&] {
        lui::draw_controller_config_view(&m, &ui.theme);
        lui::panel_hotkeys_draw(&m, &ui.theme);
    });
    EXPECT_EQ(ui.label_of("sk0"), "F8###sk0");
    EXPECT_EQ(ui.label_of("sk1"), "F7###sk1");

    ASSERT_TRUE(ui.click("sk1"));
    EXPECT_TRUE(m.hotkey_capture);
    EXPECT_EQ(m.hotkey_index, LAUNCHER_HOTKEY_SAVE_STATE_MENU);
    EXPECT_EQ(ui.label_of("sk1"), "[ key... ]###sk1");
    EXPECT_NE(ui.text().find("Listening... (Esc cancels)"), std::string::npos);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_F6;
    e.key.keysym.sym = SDLK_F6;
    e.key.keysym.mod = KMOD_LSHIFT;
    launcher_ui_route_event(&platform, &m, &e);
    EXPECT_FALSE(m.hotkey_capture);
    ui.frame();
    EXPECT_EQ(ui.label_of("sk1"), "Shift+F6###sk1");
    EXPECT_EQ(ui.label_of("hk15"), "Shift+F6###hk15");
    EXPECT_EQ(ui.label_of("sk0"), "F8###sk0");
    EXPECT_EQ(m.settings.shortcut_keys[1], 0) << "the settings copy keeps no key of its own";
    EXPECT_NE(read_bytes(config).find("[KeyMap]\nSaveStateMenu = Shift+F6"), std::string::npos) << read_bytes(config);
    host_keymap_load(config.c_str());
    EXPECT_EQ(host_keymap_match(HOST_KEYMAP_SAVE_STATE_MENU, SDLK_F6, KMOD_LSHIFT), 1);
    host_keymap_load(nullptr);

    ASSERT_TRUE(ui.click("sp0"));
    EXPECT_TRUE(m.capture_active && m.assist_capture && m.capture_pad);
    EXPECT_FALSE(m.hotkey_capture);
    EXPECT_EQ(ui.label_of("sp0"), "[ button... ]###sp0");
}

TEST_F(ControllerView, GamepadMapAllWaitsForReleaseAndReachesInputIni) {
    const u32 id = attach_pad();
    ASSERT_EQ(lui::g_pad_count, 1);
    const LauncherGamepadInfo pad = lui::g_pads[0];
    PanelDriver ui([&] { lui::panel_controller_config_draw(&m, &ui.theme); });
    ui.click("##csrc");
    ui.click("srcpad0");  // the connected pad in the source list
    ASSERT_EQ(m.settings.seat_source[0], 2);
    ASSERT_STREQ(m.settings.seat_guid[0], pad.guid);
    EXPECT_EQ(m.seat_pad_id[0], id);
    ui.frame();
    ASSERT_NE(ui.find("pad0"), nullptr) << "the gamepad table";

    // One input per step of the map-all order: D-pad, left stick, face
    // buttons, right stick, shoulders and triggers, Start, Select, L3, R3.
    struct Input {
        bool axis;
        int index, value;
    };
    const Input inputs[24] = {
        {false, SDL_CONTROLLER_BUTTON_DPAD_UP, 1},  {false, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1},
        {false, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1}, {false, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1},
        {true, SDL_CONTROLLER_AXIS_LEFTY, -32768},   {true, SDL_CONTROLLER_AXIS_LEFTY, 32767},
        {true, SDL_CONTROLLER_AXIS_LEFTX, -32768},   {true, SDL_CONTROLLER_AXIS_LEFTX, 32767},
        {false, SDL_CONTROLLER_BUTTON_A, 1},         {false, SDL_CONTROLLER_BUTTON_B, 1},
        {false, SDL_CONTROLLER_BUTTON_X, 1},         {false, SDL_CONTROLLER_BUTTON_Y, 1},
        {true, SDL_CONTROLLER_AXIS_RIGHTY, -32768},  {true, SDL_CONTROLLER_AXIS_RIGHTY, 32767},
        {true, SDL_CONTROLLER_AXIS_RIGHTX, -32768},  {true, SDL_CONTROLLER_AXIS_RIGHTX, 32767},
        {false, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1}, {true, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767},
        {false, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1}, {true, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767},
        {false, SDL_CONTROLLER_BUTTON_START, 1},     {false, SDL_CONTROLLER_BUTTON_BACK, 1},
        {false, SDL_CONTROLLER_BUTTON_LEFTSTICK, 1}, {false, SDL_CONTROLLER_BUTTON_RIGHTSTICK, 1},
    };
    auto set = [&](const Input& in, bool held) {
        if (in.axis) {
            const bool trigger = in.index >= SDL_CONTROLLER_AXIS_TRIGGERLEFT;
            SDL_JoystickSetVirtualAxis(joystick, in.index, static_cast<Sint16>(held ? in.value : trigger ? -32768 : 0));
        } else {
            SDL_JoystickSetVirtualButton(joystick, in.index, held ? 1 : 0);
        }
        pump();
    };

    ASSERT_TRUE(ui.click("Map All Bindings"));
    for (int step = 0; step < 24; ++step) {
        ASSERT_TRUE(m.capture_active) << step;
        ASSERT_EQ(m.capture_slot, kPsxGamepadBindOrder[step]);
        set(inputs[step], true);
        if (step == 0) {
            // Still held when the next step starts: it waits for rest, and
            // another press meanwhile binds nothing.
            EXPECT_EQ(m.capture_wait_release, 1);
            ui.frame();
            EXPECT_EQ(ui.label_of("pad1"), "[ release button... ]###pad1");
            SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
            pump();
            EXPECT_EQ(m.capture_slot, kPsxGamepadBindOrder[1]);
            SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
            pump();
        }
        set(inputs[step], false);
    }
    EXPECT_FALSE(m.capture_active);

    // The game's loader finds the seat's map under its GUID.
    load_input_ini(dir.path / "exe");
    const ControllerMap& map = controller_map_for_guid(pad.guid);
    for (int step = 0; step < 24; ++step) {
        SCOPED_TRACE(step);
        const int slot = kPsxGamepadBindOrder[step];
        const int row = runtime_row(slot);
        ASSERT_GE(row, 0);
        ASSERT_EQ(map[row].sources.size(), 1u) << map[row].key;
        const ControllerSource& src = map[row].sources[0];
        const Input& in = inputs[step];
        if (in.axis) {
            EXPECT_EQ(src.kind, in.value > 0 ? kSourceAxisPositive : kSourceAxisNegative);
        } else {
            EXPECT_EQ(src.kind, kSourceButton);
        }
        EXPECT_EQ(src.id, in.index);
    }
}

TEST_F(ControllerView, RenameDeleteAndDeadZoneReachTheStores) {
    const u32 id = attach_pad();
    const LauncherGamepadInfo pad = lui::g_pads[0];
    PanelDriver ui([&] { lui::panel_controller_config_draw(&m, &ui.theme); });
    // Without a gamepad profile both buttons are disabled.
    EXPECT_FALSE(ui.find("Rename Gamepad")->enabled);
    EXPECT_FALSE(ui.find("Delete Gamepad")->enabled);
    // A gamepad seat whose GUID is still empty shows the keyboard table.
    launcher_model_set_source(&m, 0, 2, id, "Virtual Pad", "");
    ui.frame();
    EXPECT_FALSE(ui.find("Rename Gamepad")->enabled);
    EXPECT_NE(ui.find("key0"), nullptr);

    launcher_model_set_source(&m, 0, 2, id, pad.name, pad.guid);
    launcher_binds_apply_psx_pad_profile(&m, 0);
    ui.frame();
    ASSERT_TRUE(ui.find("Rename Gamepad")->enabled);
    ui.click("Rename Gamepad");
    ui.frame();
    ASSERT_NE(ui.find("##rename_pad"), nullptr);
    ui.click("##rename_pad");
    ui.type(" Left");
    ui.click("OK##rename");
    char name[64] = "";
    vui_psx_pad_binds_name(psx_input_ini_path(), pad.guid, name, sizeof name);
    EXPECT_STREQ(name, "Virtual Pad Left");
    EXPECT_EQ(vui_psx_pad_binds_name_is_custom(psx_input_ini_path(), pad.guid), 1);

    // The dead zone steps by 5 in the runtime's 0..100 and is saved with the
    // profile.
    m.settings.seat_deadzone[0] = 95;
    ui.click("+##dz");
    ui.click("+##dz");
    EXPECT_EQ(m.settings.seat_deadzone[0], 100);
    ui.click("-##dz");
    EXPECT_EQ(m.settings.seat_deadzone[0], 95);
    ui.click("Save Profile");
    EXPECT_EQ(vui_psx_pad_binds_deadzone(psx_input_ini_path(), pad.guid), 95);
    ui.frame();
    EXPECT_NE(ui.find("Save Profile"), nullptr);

    ui.click("Delete Gamepad");
    EXPECT_EQ(read_bytes(psx_input_ini_path()).find(std::string("[mapping.") + pad.guid), std::string::npos);
}

TEST_F(ControllerView, DashboardTileOpensTheSeatAndSharesPads) {
    attach_pad();
    cfg.max_players = 2;
    PanelDriver ui([&] { lui::panel_controller_draw(&m, &ui.theme); });
    ui.click("##src1");
    ui.click("srcpad0");
    EXPECT_EQ(m.settings.seat_source[1], 2);
    // The pad seat 2 uses is listed disabled for seat 1.
    ui.click("##src0");
    ASSERT_NE(ui.find("srcpad0"), nullptr);
    EXPECT_FALSE(ui.find("srcpad0")->enabled);
    ui.click("Keyboard");
    EXPECT_EQ(m.settings.seat_source[0], 1);
    ui.click("cfg0");
    EXPECT_EQ(m.view, LAUNCHER_VIEW_CONTROLLER);
    EXPECT_EQ(m.player_focus, 0);
}

TEST_F(ControllerView, MouseAndMotionCardsFollowTheSetup) {
    cfg.offer_mouse = cfg.offer_gyro = 1;
    launcher_model_init(&m, &settings, &cfg, nullptr);
    launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
    PanelDriver ui([&] { lui::draw_controller_config_view(&m, &ui.theme); });
    ASSERT_NE(ui.find("##msens"), nullptr);
    ASSERT_NE(ui.find("##gyrosens"), nullptr);
    const int invert = m.settings.mouse_invert_x;
    ui.click("Invert X");
    EXPECT_NE(m.settings.mouse_invert_x, invert);
    ui.click("##mbtn");
    ui.click("Cross");
    EXPECT_EQ(m.settings.mouse_bind[0], 6);
    // Only player 1 has the motion card; a gamepad seat has no mouse card.
    m.player_focus = 1;
    launcher_model_set_source(&m, 1, 2, 5, "Pad", "guid-b");
    ui.frame();
    EXPECT_EQ(ui.find("##gyrosens"), nullptr);
    EXPECT_EQ(ui.find("##msens"), nullptr);
}

// A netplay host as seat 1's title asks it: the room status (slot 27), the
// default player name (7), whether this console hosts (17) and the room's
// members (18, 19); a missing slot stays null.
struct SeatHost {
    int status_ok = 0, joined = 0, seat = -1;
    std::string default_name;
    std::vector<lui::NetplayMemberInfo> members;
    bool members_offered = true;
    int host_asked = 0;
};
SeatHost g_seat_host;

int seat_status(void*, void* record) {
    const i32 head[2] = {g_seat_host.joined, g_seat_host.seat};
    std::memcpy(record, head, sizeof head);
    return g_seat_host.status_ok;
}
const char* seat_default_name(void*) { return g_seat_host.default_name.c_str(); }
int seat_is_host(void*) { return ++g_seat_host.host_asked, 1; }
int seat_member_count(void*) { return static_cast<int>(g_seat_host.members.size()); }
int seat_member(void*, int i, lui::NetplayMemberInfo* out) {
    *out = g_seat_host.members.at(i);
    return 1;
}

lui::NetplayMemberInfo seat_member_info(int seat, const char* name) {
    lui::NetplayMemberInfo info{};
    info.seat = seat;
    std::snprintf(info.name, sizeof info.name, "%s", name);
    return info;
}

TEST(SeatTitle, SeatOneNamesItsNetplaySeat) {
    const struct {
        const char* what;
        int status_ok, joined, seat;
        const char* name;  // the settings' netplay name
        const char* default_name;
        std::vector<lui::NetplayMemberInfo> members;
        bool members_offered;
        const char* title;
        int host_asked;
    } cases[] = {
        {"the room's own seat", 1, 1, 2, "Bea", "", {seat_member_info(0, "Bea")}, true, "PLAYER 3 / NETPLAY", 0},
        {"no room: the member of that name", 1, 0, 2, "Bea", "",
         {seat_member_info(0, "Al"), seat_member_info(3, "Bea")}, true, "PLAYER 4 / NETPLAY", 0},
        {"a failed status query", 0, 1, 2, "Bea", "", {seat_member_info(1, "Bea")}, true, "PLAYER 2 / NETPLAY", 0},
        {"a room without a seat", 1, 1, -1, "Bea", "", {seat_member_info(5, "Bea")}, true, "PLAYER 6 / NETPLAY", 0},
        {"a member without a seat: its index", 1, 0, 0, "Bea", "",
         {seat_member_info(0, "Al"), seat_member_info(-1, "Bea")}, true, "PLAYER 2 / NETPLAY", 0},
        {"no name set: the host's default", 1, 0, 0, "", "Cy", {seat_member_info(4, "Cy")}, true,
         "PLAYER 5 / NETPLAY", 0},
        {"nobody of that name", 1, 0, 0, "Bea", "", {seat_member_info(2, "Al")}, true, "PLAYER 1 / NETPLAY", 1},
        {"no member queries", 0, 0, 0, "Bea", "", {}, false, "PLAYER 1 / NETPLAY", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_seat_host = SeatHost{c.status_ok, c.joined, c.seat, c.default_name, c.members, c.members_offered, 0};
        VeskarLauncherCNetplayCallbacks tab{};
        auto put = [&](int n, auto f) { tab.fn[n - 1] = reinterpret_cast<VeskarLauncherCNetplayFn>(f); };
        put(7, seat_default_name);
        put(17, seat_is_host);
        put(27, seat_status);
        if (c.members_offered) {
            put(18, seat_member_count);
            put(19, seat_member);
        }
        VeskarLauncherCConfig cfg = psx_setup();
        cfg.netplay_enabled = 1;
        cfg.netplay = &tab;
        VeskarLauncherCSettings settings{};
        LauncherModel m{};
        launcher_model_init(&m, &settings, &cfg, nullptr);
        std::snprintf(m.settings.netplay_name, sizeof m.settings.netplay_name, "%s", c.name);
        g_seat_host.host_asked = 0;
        PanelDriver ui([&] { lui::panel_controller_draw(&m, &ui.theme); });
        EXPECT_NE(ui.find(c.title), nullptr);
        EXPECT_NE(ui.find("PLAYER 2"), nullptr) << "the other seats keep their plain titles";
        EXPECT_EQ(g_seat_host.host_asked > 0, c.host_asked > 0);
    }
    // Without netplay seat 1 is plain "PLAYER 1".
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    launcher_model_init(&m, &settings, &cfg, nullptr);
    PanelDriver ui([&] { lui::panel_controller_draw(&m, &ui.theme); });
    EXPECT_NE(ui.find("PLAYER 1"), nullptr);
}

// A host's mod provider listing an enabled feature without camera input and
// then the feature the test sets up.
struct CameraModProvider {
    VeskarLauncherCModFeature feature{};
    VeskarLauncherCModProvider table{};
    CameraModProvider() {
        table.user = this;
        table.feature_count = [](void*) { return 2; };
        table.feature_get = [](void* user, int index, VeskarLauncherCModFeature* out) {
            if (index == 0) {
                std::snprintf(out->id, sizeof out->id, "%s", "widescreen");
                out->enabled = 1;
                return 1;
            }
            if (index != 1) return 0;
            *out = static_cast<CameraModProvider*>(user)->feature;
            return 1;
        };
    }
};

TEST_F(ControllerView, CameraCardFollowsAnEnabledCameraFeature) {
    CameraModProvider mods;
    cfg.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
    cfg.system_id = "nes";
    cfg.mod_provider = &mods.table;
    launcher_model_init(&m, &settings, &cfg, nullptr);
    const std::string keybinds = dir / "exe/keybinds.ini";
    launcher_binds_load(&m, nullptr, keybinds.c_str());
    PanelDriver ui([&] { lui::draw_controller_config_view(&m, &ui.theme); });

    const auto get = mods.table.feature_get;
    const struct {
        int enabled, camera, player;
        bool listed, shown;
    } cases[] = {
        {1, 0, 0, true, false},   // enabled, no camera input
        {0, 1, 0, true, false},   // camera input, disabled
        {1, 1, 1, true, false},   // only player 1 has the card
        {1, 1, 0, false, false},  // a provider that cannot list its features
        {1, 1, 0, true, true},
    };
    for (const auto& c : cases) {
        mods.feature.enabled = c.enabled;
        mods.feature.camera_input = c.camera;
        m.player_focus = c.player;
        mods.table.feature_get = c.listed ? get : nullptr;
        ui.frame();
        EXPECT_EQ(ui.find("Reset Camera Bindings") != nullptr, c.shown)
            << c.enabled << c.camera << c.player << c.listed;
    }
    const std::string text = ui.text();
    for (const char* want : {"Active while the enabled Voxel mod is running.", "Gamepad default", "Toggle Voxel 3D",
                             "Right stick left"})
        EXPECT_NE(text.find(want), std::string::npos) << want;
    ASSERT_NE(ui.find("cam11"), nullptr);

    // A row's button captures its key through the window loop into the store.
    const std::string shown = ui.label_of("cam3");
    ASSERT_NE(shown, "");
    ui.click("cam3");
    ASSERT_TRUE(m.camera_capture);
    EXPECT_EQ(m.camera_index, 3);
    EXPECT_EQ(ui.label_of("cam3"), "[ press a key... ]###cam3");
    EXPECT_NE(ui.text().find("Listening... (Esc cancels)"), std::string::npos);
    key(SDL_SCANCODE_J);
    EXPECT_FALSE(m.camera_capture);
    vui_nes_binds_init(keybinds.c_str());  // read back from the file
    EXPECT_EQ(vui_nes_camera_bind_get(keybinds.c_str(), 3), SDL_SCANCODE_J);
    ui.frame();
    EXPECT_NE(ui.label_of("cam3"), shown);

    ui.click("Reset Camera Bindings");
    vui_nes_binds_init(keybinds.c_str());
    EXPECT_EQ(vui_nes_camera_bind_get(keybinds.c_str(), 3), SDL_SCANCODE_KP_6);
    EXPECT_EQ(ui.label_of("cam3"), shown);
}

// A console whose host offers shortcuts: the launcher keeps the key and pad
// codes in the settings copy and resets them from the host's defaults.
TEST_F(ControllerView, OtherConsoleCardKeepsItsOwnCodes) {
    VeskarLauncherCSettings defaults{};
    defaults.key_binds[0][4] = SDL_SCANCODE_X;
    defaults.pad_binds[0][4] = 2;  // SDL button 1
    cfg.system_name = "SUPER NINTENDO";
    cfg.system_id = "snes";
    cfg.defaults = &defaults;
    settings.key_binds[0][4] = SDL_SCANCODE_Q;
    settings.pad_binds[0][4] = 101;  // axis 0, positive
    launcher_model_init(&m, &settings, &cfg, nullptr);
    PanelDriver ui([&] { lui::draw_controller_config_view(&m, &ui.theme); });

    EXPECT_NE(ui.text().find("INPUT BINDINGS - PLAYER 1"), std::string::npos);
    EXPECT_EQ(ui.label_of("bind_key4"), "Q###bind_key4");
    EXPECT_EQ(ui.label_of("bind_pad4"), "leftx+###bind_pad4");
    EXPECT_EQ(ui.label_of("bind_key0"), "(unbound)###bind_key0");
    EXPECT_NE(ui.find("bind_key11"), nullptr);  // the profile's twelve buttons
    EXPECT_EQ(ui.find("bind_key12"), nullptr);
    EXPECT_EQ(ui.find("bind_alt0"), nullptr);

    ui.click("bind_key4");
    ASSERT_TRUE(m.capture_active);
    EXPECT_EQ(m.capture_slot, 4);
    EXPECT_EQ(m.capture_pad, 0);
    EXPECT_EQ(ui.label_of("bind_key4"), "[ press a key... ]###bind_key4");
    EXPECT_NE(ui.text().find("Listening... (Esc cancels)"), std::string::npos);
    ui.click("bind_pad7");
    ASSERT_TRUE(m.capture_active);
    EXPECT_EQ(m.capture_slot, 7);
    EXPECT_EQ(m.capture_pad, 1);
    EXPECT_EQ(ui.label_of("bind_pad7"), "[ press a button... ]###bind_pad7");
    EXPECT_EQ(ui.label_of("bind_key4"), "Q###bind_key4");
    key(SDL_SCANCODE_ESCAPE);

    ui.click("Reset to Defaults");
    EXPECT_EQ(m.settings.key_binds[0][4], SDL_SCANCODE_X);
    EXPECT_EQ(m.settings.pad_binds[0][4], 2);
    ui.frame();
    EXPECT_EQ(ui.label_of("bind_key4"), "X###bind_key4");
    EXPECT_EQ(ui.label_of("bind_pad4"), std::string(settings_pad_button_label(1)) + "###bind_pad4");
}

// A console whose binding store keeps a primary and an alternate per row:
// the rows are read from the store every frame, rebinds and the reset go
// through it, and a gamepad seat's key cells take pad inputs.
TEST_F(ControllerView, OtherConsoleCardShowsItsStoreWithAlternates) {
    cfg.system_name = "NINTENDO 64";
    cfg.system_id = "n64";
    cfg.offer_shortcuts = 0;
    launcher_model_init(&m, &settings, &cfg, nullptr);
    const std::string store = dir / "exe/input.cfg";
    launcher_binds_load(&m, nullptr, store.c_str());
    launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
    PanelDriver ui([&] { lui::draw_controller_config_view(&m, &ui.theme); });

    EXPECT_NE(ui.text().find("KEYBOARD BINDINGS - PLAYER 1"), std::string::npos);
    EXPECT_NE(ui.find("bind_alt17"), nullptr);  // the profile's eighteen inputs
    EXPECT_EQ(ui.find("bind_key18"), nullptr);
    EXPECT_EQ(ui.find("bind_pad0"), nullptr);
    auto key_label = [](int code) {
        char text[64];
        vui_n64_binds_label(1, code, text, sizeof text);
        return std::string(text);
    };

    const std::string alt_default = ui.label_of("bind_alt2");
    ui.click("bind_alt2");
    ASSERT_TRUE(m.capture_active);
    EXPECT_EQ(m.capture_slot, 2);
    EXPECT_EQ(m.capture_alternate, 1);
    EXPECT_EQ(ui.label_of("bind_alt2"), "[ press a key... ]###bind_alt2");
    key(SDL_SCANCODE_K);
    ui.frame();
    EXPECT_EQ(ui.label_of("bind_alt2"), key_label(SDL_SCANCODE_K) + "###bind_alt2");

    // A change made in the store shows on the next frame.
    vui_n64_binds_set(store.c_str(), 0, 5, 0, 1, SDL_SCANCODE_M);
    ui.frame();
    EXPECT_EQ(ui.label_of("bind_key5"), key_label(SDL_SCANCODE_M) + "###bind_key5");

    ui.click("Reset to Defaults");
    EXPECT_EQ(ui.label_of("bind_alt2"), alt_default);

    launcher_model_set_source(&m, 0, 2, 7, "Pad", "03000000de280000ff11000001000000");
    const std::string text = ui.text();
    EXPECT_NE(text.find("CONTROLLER BINDINGS"), std::string::npos);
    EXPECT_EQ(text.find("KEYBOARD BINDINGS"), std::string::npos);
    ui.click("bind_key1");
    EXPECT_EQ(ui.label_of("bind_key1"), "[ press a key / pad... ]###bind_key1");
}

TEST(PadLabels, CodesBecomeShortTexts) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {1, "a"},
        {5, "select"},  // SDL's "back"
        {10, "l1"},
        {101, "leftx+"},
        {100, "leftx-"},
        {1005, "a + x"},
        {1000, "(unbound)"},
        {0, "(unbound)"},
        {-3, "(unbound)"},
    };
    for (const auto& c : cases) {
        char out[64];
        settings_pad_label(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.code;
    }
    char out[64];
    settings_pad_label(1000 + 0x7FFF, out, sizeof out);  // fifteen buttons: cut to 47 characters
    EXPECT_EQ(std::strlen(out), 47u);
}

}  // namespace
