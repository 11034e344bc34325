// The session's pads follow the players' devices and pad modes.
#include <gtest/gtest.h>

#include "app/ports_setup_cpp.h"
#include "app/startup_cpp.h"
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
        EXPECT_EQ(g_players[0].deadzone, 0);  // none given: input.ini's applies
        EXPECT_EQ(controller_anti_deadzone, 0);
    }
}

}  // namespace
