// The session's pads follow the players' devices and pad modes; the
// players' dead zones come from settings.toml and game.toml, never from
// input.ini.
#include <gtest/gtest.h>

#include "app/config_apply_cpp.h"
#include "app/ports_setup_cpp.h"
#include "app/startup_cpp.h"
#include "app_fixture.h"
#include "hostinput/controller_map_cpp.h"
#include "hostinput/host_pads_cpp.h"
#include "runtime/input/sio.h"
#include "runtime/input/sio_internal_cpp.h"

namespace {

TEST(SessionPads, PlayersDevicesAndModesPlugInThePads) {
    struct Case {
        const char* device;
        int mode;
        int connected, analog, capable;
    };
    const Case cases[] = {
        {"keyboard", 1, 1, 0, 0},   // the keyboard drives a digital pad
        {" Keyboard ", 1, 1, 0, 0},
        {"auto", 1, 1, 1, 1},       // a gamepad in analog mode
        {"gamepad", 2, 1, 0, 0},    // in digital mode
        {"03000000de280000ff11000001000000", 1, 1, 1, 1},  // one gamepad by GUID
        {"none", 1, 0, 1, 1},
        {"", 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        sio_init();
        SessionPlan plan;
        plan.pad_device[1] = c.device;
        plan.pad_mode[1] = c.mode;
        connect_session_pads(plan);
        EXPECT_EQ(sio_get_pad_connected(1), c.connected);
        EXPECT_EQ(sio_get_pad_analog(1), c.analog);
        EXPECT_EQ(sio::g_pads.config_capable[1], c.capable);
        EXPECT_EQ(sio_get_pad_connected(0), 1) << "player 1 keeps the keyboard";
        EXPECT_EQ(sio_get_pad_analog(0), 0);
        EXPECT_EQ(sio::g_pads.config_capable[0], 0);
    }
}

// The players' records the session starts from: kind, the GUID a device
// text names, pad mode and dead zone; and the anti-dead zone.
TEST(SessionPads, PlayersRecordsFromThePlan) {
    const struct {
        const char* device;
        int kind;
        const char* guid;
    } cases[] = {
        {"keyboard", kDeviceKeyboard, ""},
        {" Auto ", kDeviceGamepad, ""},
        {"gamepad", kDeviceGamepad, ""},
        {"Controller", kDeviceGamepad, ""},
        {" 03000000DE280000FF11000001000000 ", kDeviceGamepad, "03000000de280000ff11000001000000"},
        {"none", kDeviceNone, ""},
        {"", kDeviceNone, ""},
    };
    for (const auto& c : cases) {
        SessionPlan plan;
        plan.pad_device[1] = c.device;
        plan.pad_mode[1] = 2;
        plan.pad_deadzone[1] = 40000;
        plan.anti_deadzone = -3;
        fill_players(plan);
        EXPECT_EQ(g_players[1].device, c.kind) << c.device;
        EXPECT_STREQ(g_players[1].guid, c.guid) << c.device;
        EXPECT_EQ(g_players[1].pad_mode, 2);
        EXPECT_EQ(g_players[1].deadzone, 32767);
        EXPECT_EQ(g_players[0].device, kDeviceKeyboard);
        EXPECT_EQ(g_players[0].deadzone, kDefaultPlayerDeadzone);
        EXPECT_EQ(controller_deadzone, kDefaultPlayerDeadzone) << "player 1's";
        EXPECT_EQ(controller_anti_deadzone, 0);
    }
}

// Start-up from the three files to the players' records: a player's own
// dead zone (0 included), else the settings' shared one, else the game's,
// else 3277; the extra gamepads' dead zone is then player 1's, whatever
// input.ini says.
TEST(SessionPads, DeadZonesFromTheSettingsAndTheGame) {
    const std::string kGame =
        "[game]\nname = \"G\"\nid = \"SLUS-00001\"\nexe = \"G.EXE\"\nload_address = \"80010000\"\n"
        "text_size = \"80000\"\n[recompiler]\nseeds = \"s\"\n[controller]\n";
    const struct {
        const char* settings;  // [controller] of settings.toml
        const char* game;      // [controller] of game.toml
        const char* input;     // [controller] of input.ini; null: no file
        int p1, p2;
    } cases[] = {
        {"p1_deadzone = 0\n", "", "deadzone = 9000\n", 0, 3277},
        {"p1_deadzone = 3277\np2_deadzone = 0\n", "", "deadzone = 9000\n", 3277, 0},
        {"", "", "deadzone = 9000\n", 3277, 3277},
        {"", "", "deadzone = 0\n", 3277, 3277},
        {"", "", nullptr, 3277, 3277},
        {"p2_deadzone = 100\ndeadzone = 200\n", "deadzone = 300\n", nullptr, 200, 100},
        {"", "deadzone = 300\n", nullptr, 300, 300},
        {"deadzone = 0\n", "deadzone = 300\n", nullptr, 0, 0},
        {"", "deadzone = 0\n", "deadzone = 9000\n", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "settings: " << c.settings << " game: " << c.game
                                        << " input: " << (c.input ? c.input : "(none)"));
        TempDir dir;
        write_file(dir / ".git", "");
        write_file(dir / "game.toml", kGame + c.game);
        write_file(dir / "settings.toml", std::string("[controller]\n") + c.settings);
        if (c.input) write_file(dir / "input.ini", std::string("[controller]\n") + c.input);
        StartupConfig sc;
        StartupValues v;
        testing::internal::CaptureStdout();
        apply_game_config(QuorvaneV4::load_game_config(dir / "game.toml"), sc);
        apply_user_settings(QuorvaneV4::load_user_settings(dir / "settings.toml"), v, sc);
        load_input_ini(dir.path);
        testing::internal::GetCapturedStdout();
        SessionPlan plan;
        plan_session_players(sc, plan);
        fill_players(plan);
        EXPECT_EQ(player_deadzone(g_players[0]), c.p1);
        EXPECT_EQ(player_deadzone(g_players[1]), c.p2);
        EXPECT_EQ(controller_deadzone, c.p1);
    }
    // The maps as the other start-up tests expect them: never read.
    for (PsxButtonMap& row : controller_map) row.sources.clear();
    controller_maps_by_guid.clear();
    controller_deadzone = kDefaultPlayerDeadzone;
}

}  // namespace
