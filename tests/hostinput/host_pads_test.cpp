// The players' gamepads and the sampling of host input into the two pads,
// with SDL virtual joysticks as the host's gamepads.
#include <unistd.h>

#include "../support/own_process.h"
#include "host_input_fixture.h"

namespace {

using namespace inputtest;

constexpr u16 kReleased = 0xFFFF;

// ---- Devices --------------------------------------------------------------

// SDL numbers joysticks for the life of the process, so instance id 0 is
// only ever the first pad a process attaches: the test runs in a process of
// its own.
TEST_F(HostPads, PlayersTakeGamepadsInOrderStartingWithInstanceZero) {
    const auto body = [] {
        VirtualPad a = VirtualPad::attach("Pad A", 0x0001);
        VirtualPad b = VirtualPad::attach("Pad B", 0x0002);
        ASSERT_EQ(a.id, 0);  // SDL2's first instance id is a real pad
        gamepad_player(0);
        gamepad_player(1, kPadModeDigital);
        testing::internal::CaptureStdout();
        refresh_player_devices();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "quorvane runtime: opened controller for slot: Pad A\n"
                  "quorvane runtime: opened controller for slot: Pad B\n");
        EXPECT_EQ(g_players[0].joystick_id, a.id);
        EXPECT_EQ(g_players[1].joystick_id, b.id);
        EXPECT_STREQ(g_players[0].guid, a.guid);  // the opened pad's GUID becomes the player's
        EXPECT_STREQ(g_players[1].guid, b.guid);
        EXPECT_EQ(sio_get_pad_connected(0), 1);
        EXPECT_EQ(sio_get_pad_analog(0), 1);
        EXPECT_EQ(sio::g_pads.config_capable[0], 1);
        EXPECT_EQ(sio_get_pad_analog(1), 0);
        EXPECT_EQ(sio::g_pads.config_capable[1], 0);

        // Sticky: refreshing again keeps the assignment.
        refresh();
        EXPECT_EQ(g_players[0].joystick_id, a.id);
        EXPECT_EQ(g_players[1].joystick_id, b.id);

        // A player that stops being a gamepad player lets its pad go.
        keyboard_player(1);
        refresh();
        EXPECT_EQ(g_players[1].gamepad, nullptr);
        EXPECT_EQ(g_players[1].joystick_id, -1);
        EXPECT_EQ(sio_get_pad_connected(1), 1);
        EXPECT_EQ(sio_get_pad_analog(1), 0);  // the keyboard drives a digital pad
        EXPECT_EQ(sio::g_pads.config_capable[1], 0);
        g_players[1].device = kDeviceNone;
        refresh();
        EXPECT_EQ(sio_get_pad_connected(1), 0);
    };
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(exit_with_checks(body), ::testing::ExitedWithCode(0), "");
}

TEST_F(HostPads, SavedGuidWinsAndAHeldPadIsNeverShared) {
    VirtualPad a = VirtualPad::attach("Pad A", 0x0001);
    VirtualPad b = VirtualPad::attach("Pad B", 0x0002);
    gamepad_player(0);
    gamepad_player(1);
    std::snprintf(g_players[1].guid, sizeof g_players[1].guid, "%s", a.guid);
    std::snprintf(g_players[0].guid, sizeof g_players[0].guid, "%s", b.guid);
    refresh();
    EXPECT_EQ(g_players[0].joystick_id, b.id);
    EXPECT_EQ(g_players[1].joystick_id, a.id);

    // One pad, two gamepad players: player 2 waits until another comes.
    close_controller();
    SDL_JoystickDetachVirtual(b.index);
    g_players[0].guid[0] = g_players[1].guid[0] = 0;
    refresh();
    EXPECT_EQ(g_players[0].joystick_id, a.id);
    EXPECT_EQ(g_players[1].gamepad, nullptr);
    EXPECT_EQ(g_players[1].joystick_id, -1);
    EXPECT_EQ(sio_get_pad_connected(1), 1);  // its pad stays plugged in, all released
    VirtualPad c = VirtualPad::attach("Pad C", 0x0003);
    refresh();
    EXPECT_EQ(g_players[1].joystick_id, c.id);
    EXPECT_EQ(g_players[0].joystick_id, a.id);
}

// ---- Mapping ----------------------------------------------------------------

TEST_F(HostPads, DigitalAndAnalogMapping) {
    VirtualPad a = VirtualPad::attach("Pad A", 0x0001);
    const struct {
        const char* what;
        int mode;
        std::vector<int> buttons;
        std::vector<std::pair<int, int>> axes;
        u16 word;
        std::vector<int> sticks;
    } cases[] = {
        {"at rest", kPadModeAnalog, {}, {}, kReleased, {0x80, 0x80, 0x80, 0x80}},
        {"A", kPadModeAnalog, {SDL_CONTROLLER_BUTTON_A}, {}, 0xBFFF, {0x80, 0x80, 0x80, 0x80}},
        {"back and start", kPadModeDigital, {4, 6}, {}, 0xFFF6, {0x80, 0x80, 0x80, 0x80}},
        {"left trigger", kPadModeAnalog, {}, {{4, 20000}}, 0xFEFF, {0x80, 0x80, 0x80, 0x80}},
        {"digital: left stick up presses Up", kPadModeDigital, {}, {{1, -20000}}, 0xFFEF, {0x80, 0x80, 0x80, 0x80}},
        {"digital: right stick presses nothing", kPadModeDigital, {}, {{2, 30000}, {3, -30000}}, kReleased,
         {0x80, 0x80, 0x80, 0x80}},
        {"digital: inside the dead zone", kPadModeDigital, {}, {{0, 3000}}, kReleased, {0x80, 0x80, 0x80, 0x80}},
        {"analog: left stick up is a stick", kPadModeAnalog, {}, {{1, -32768}}, kReleased, {0x80, 0x00, 0x80, 0x80}},
        {"analog: right stick", kPadModeAnalog, {}, {{2, 32767}, {3, 16384}}, kReleased, {0x80, 0x80, 0xF2, 0xB9}},
        {"analog: inside the dead zone", kPadModeAnalog, {}, {{0, 3000}}, kReleased, {0x80, 0x80, 0x80, 0x80}},
    };
    gamepad_player(0);
    g_offline_pad_count = 1;
    refresh();
    for (const auto& c : cases) {
        g_players[0].pad_mode = c.mode;
        a.release();
        for (int b : c.buttons) a.button(b, true);
        for (auto [axis, v] : c.axes) a.axis(axis, v);
        sample_pad_into_sio();
        EXPECT_EQ(buttons(0), c.word) << c.what;
        EXPECT_EQ(sticks(0), c.sticks) << c.what;
        EXPECT_EQ(asked_analog(0), c.mode == kPadModeAnalog) << c.what;
    }
    // The player's own dead zone is the threshold, 0 included; the global
    // one is not the player's.
    g_players[0].pad_mode = kPadModeDigital;
    a.release();
    a.axis(0, 3000);
    g_players[0].deadzone = 2000;
    controller_deadzone = 32767;
    sample_pad_into_sio();
    EXPECT_EQ(buttons(0), 0xFFDF);  // Right
    g_players[0].deadzone = 0;
    a.axis(0, 1);
    sample_pad_into_sio();
    EXPECT_EQ(buttons(0), 0xFFDF) << "a dead zone of 0: the slightest push counts";
    g_players[0].pad_mode = kPadModeAnalog;
    a.axis(0, 16384);
    sample_pad_into_sio();
    EXPECT_EQ(sticks(0)[0], 0xC0) << "the stick is shaped without a dead zone";
    EXPECT_EQ(buttons(1), kReleased);  // one local pad: slot 2 untouched
}

TEST_F(HostPads, KeyboardCountsBesideAGamepad) {
    VirtualPad a = VirtualPad::attach("Pad A", 0x0001);
    gamepad_player(0);
    keyboard_player(1);
    refresh();
    a.button(SDL_CONTROLLER_BUTTON_A, true);
    keyboard()[SDL_SCANCODE_UP] = 1;
    keyboard()[SDL_SCANCODE_RETURN] = 1;
    sample_pad_into_sio();
    EXPECT_EQ(buttons(0), 0xBFEF & 0xFFF7);  // Cross from the pad, Up and Start from the keys
    EXPECT_EQ(sticks(0), (std::vector<int>{0x80, 0x00, 0x80, 0x80}));  // ls_up shares the arrow
    EXPECT_EQ(buttons(1), 0xFFE7);  // the keyboard player: digital, no sticks
    EXPECT_EQ(sticks(1), (std::vector<int>{0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(asked_analog(1), 0);
}

TEST_F(HostPads, StickRowsBoundToOtherInputsMakeADigitalStick) {
    write_text(dir / "input.ini", "[mapping]\nls_left = dpleft\n");
    testing::internal::CaptureStdout();
    load_input_ini(dir.path);
    (void)testing::internal::GetCapturedStdout();
    VirtualPad a = VirtualPad::attach("Pad A", 0x0001);
    gamepad_player(0);
    refresh();
    const struct {
        int dpad_left, x;
        int lx;
    } cases[] = {{0, 0, 0x80}, {1, 0, 0x00}, {0, 20000, 0xFF}, {1, 20000, 0xFF}, {0, 12000, 0xFF},
                 {0, -20000, 0x80}, {0, 1000, 0x80}};
    for (const auto& c : cases) {
        a.release();
        a.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, c.dpad_left);
        a.axis(SDL_CONTROLLER_AXIS_LEFTX, c.x);
        sample_pad_into_sio();
        EXPECT_EQ(sticks(0)[0], c.lx) << c.dpad_left << " " << c.x;
        EXPECT_EQ(buttons(0), c.dpad_left ? 0xFF7F : kReleased);  // analog: no stick presses Left
    }
}

TEST_F(HostPads, PlayerWithoutADeviceIsNeverWritten) {
    keyboard_player(0);
    keyboard()[SDL_SCANCODE_X] = 1;
    keyboard()[SDL_SCANCODE_W] = 1;  // R1 in every player's default map
    refresh();
    EXPECT_EQ(sio_get_pad_connected(1), 0);
    sio_set_pad_state_slot(1, 0x1234);
    sio_set_pad_sticks(1, 1, 2, 3, 4);
    sample_pad_into_sio();
    EXPECT_EQ(buttons(0), 0xB7FF);
    EXPECT_EQ(buttons(1), 0x1234);
    EXPECT_EQ(sticks(1), (std::vector<int>{1, 2, 3, 4}));
}

// ---- Input guard after a state load ---------------------------------------------

TEST_F(HostPads, GuardKeepsThePadsNeutralAfterALoad) {
    VirtualPad a = VirtualPad::attach("Pad A", 0x0001);
    gamepad_player(0);
    refresh();
    a.button(SDL_CONTROLLER_BUTTON_A, true);
    a.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    const u32 now = (u32)SDL_GetTicks64();

    // Before the minimum: neutral whatever is held.
    g_savestate_input_guard_min_until = (int32_t)(now + 60000);
    g_savestate_input_guard_max_until = (int32_t)(now + 120000);
    sample_pad_into_sio();
    EXPECT_EQ(buttons(0), kReleased);
    EXPECT_EQ(sticks(0), (std::vector<int>{0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(asked_analog(0), 1);  // the pad type is still asked for

    // Past the minimum: neutral while a gamepad button or a confirm key is held.
    g_savestate_input_guard_min_until = (int32_t)(now - 1);
    sample_pad_into_sio();
    EXPECT_EQ(buttons(0), kReleased);
    a.button(SDL_CONTROLLER_BUTTON_A, false);
    for (SDL_Scancode held : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_SPACE, SDL_SCANCODE_L,
                              SDL_SCANCODE_Q /* player 1's L1 */}) {
        keyboard()[held] = 1;
        sample_pad_into_sio();
        EXPECT_EQ(sticks(0)[0], 0x80) << held;
        EXPECT_NE(g_savestate_input_guard_max_until, 0) << held;
        keyboard()[held] = 0;
    }
    // Everything released: the guard ends and the pad reads the stick again.
    sample_pad_into_sio();
    EXPECT_EQ(g_savestate_input_guard_max_until, 0);
    EXPECT_EQ(g_savestate_input_guard_min_until, 0);
    EXPECT_EQ(sticks(0)[0], 0xFF);

    // Past the maximum the guard ends even while something is held.
    a.button(SDL_CONTROLLER_BUTTON_A, true);
    savestate_input_guard_arm(now - 800);
    sample_pad_into_sio();
    EXPECT_EQ(g_savestate_input_guard_max_until, 0);
    EXPECT_EQ(buttons(0), 0xBFFF);
}

// ---- Gamepad hotkeys ----------------------------------------------------------------

TEST_F(HostPads, HotkeyCodes) {
    EXPECT_EQ(hotkey_pad_binding_down(5), 0);  // player 1 has no gamepad
    VirtualPad a = VirtualPad::attach("Pad A", 0x0001);
    gamepad_player(0);
    refresh();
    const struct {
        std::vector<int> held;
        int axis, value;
        int code;
        int want;
    } cases[] = {
        {{4}, -1, 0, 5, 1},          // BACK with BACK: BACK alone
        {{}, -1, 0, 5, 0},
        {{4, 0}, -1, 0, 1, 1},       // BACK with SOUTH
        {{0}, -1, 0, 1, 0},          // SOUTH without BACK
        {{4, 8}, -1, 0, 1272, 1},    // the rewind default: BACK and RIGHT_STICK, no extra BACK
        {{8}, -1, 0, 1272, 0},
        {{4}, -1, 0, 1272, 0},
        {{4, 10}, -1, 0, 2040, 1},   // the menu default: BACK and RIGHT_SHOULDER
        {{4}, 0, 16001, 101, 1},     // BACK and LEFTX pushed right
        {{4}, 0, 16000, 101, 0},
        {{4}, 0, -16001, 100, 1},    // pushed left
        {{4}, 0, -16000, 100, 0},
        {{}, 0, 32767, 101, 0},
        {{4}, 5, 32767, 111, 1},     // the right trigger
        {{4, 0}, -1, 0, 1000, 0},    // never
        {{4, 0}, -1, 0, 27, 0},
        {{4, 0}, -1, 0, 112, 0},
        {{4, 0}, -1, 0, -5, 0},
        {{4, 0}, -1, 0, 0, 0},
        {{4}, -1, 0, 1000 + (1 << 26), 0},  // a chord of no button
        {{4}, -1, 0, 1000 + (1 << 21), 0},  // a button SDL2 never reports
    };
    for (const auto& c : cases) {
        a.release();
        for (int b : c.held) a.button(b, true);
        if (c.axis >= 0) a.axis(c.axis, c.value);
        EXPECT_EQ(hotkey_pad_binding_down(c.code), c.want) << "code " << c.code;
    }
}

// ---- Injected input and the mod policy -----------------------------------------------

TEST_F(HostPads, MashOverrideDrivesPadOneOnly) {
    const struct {
        int device, mode;
        u16 word;
        int lx, ly;
        int analog;
    } cases[] = {
        {kDeviceGamepad, kPadModeAnalog, (u16)~(SIO_PAD_RIGHT | SIO_PAD_UP), 0xFF, 0x00, 1},
        {kDeviceGamepad, kPadModeAnalog, (u16)~(SIO_PAD_LEFT | SIO_PAD_RIGHT | SIO_PAD_DOWN), 0xFF, 0xFF, 1},
        {kDeviceGamepad, kPadModeAnalog, (u16)~SIO_PAD_CROSS, 0x80, 0x80, 1},
        {kDeviceGamepad, kPadModeDigital, (u16)~SIO_PAD_RIGHT, 0x80, 0x80, 0},
        {kDeviceKeyboard, kPadModeAnalog, (u16)~SIO_PAD_RIGHT, 0x80, 0x80, 0},
        {kDeviceNone, kPadModeDigital, (u16)~SIO_PAD_LEFT, 0x80, 0x80, 0},
        {kDeviceNone, kPadModeAnalog, (u16)~SIO_PAD_LEFT, 0x00, 0x80, 1},
    };
    static u16 s_word;
    PsxPadHooks hooks = {};
    hooks.selfcheck_mash_override = [](u16* w) {
        *w = s_word;
        return 1;
    };
    psx_pad_hooks_install(&hooks);
    for (const auto& c : cases) {
        sio_set_pad_state_slot(1, 0x1234);
        g_players[0].device = c.device;
        g_players[0].pad_mode = c.mode;
        s_word = c.word;
        sample_pad_into_sio();
        EXPECT_EQ(buttons(0), c.word);
        EXPECT_EQ(sticks(0), (std::vector<int>{c.lx, c.ly, 0x80, 0x80})) << c.word;
        EXPECT_EQ(asked_analog(0), c.analog);
        EXPECT_EQ(buttons(1), 0x1234);
    }
}

struct PolicyLog {
    static inline std::vector<ControllerPolicyQuery> queries;
    static inline uint32_t answer = 1;
    static uint32_t policy(const ControllerPolicyQuery* q) {
        queries.push_back(*q);
        return answer;
    }
};

TEST_F(HostPads, ModPolicyChoosesTheModeEachFrame) {
    VirtualPad a = VirtualPad::attach("Pad A", 0x0001);
    gamepad_player(0, kPadModeDigital);
    g_mod_controller_policy[0] = {PolicyLog::policy, kPadModeAnalog, true};
    refresh();
    EXPECT_EQ(sio_get_pad_analog(0), 1);  // the policy's initial mode is shown
    EXPECT_EQ(sio::g_pads.config_capable[0], 1);

    a.axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    a.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    PolicyLog::queries.clear();
    PolicyLog::answer = 1;
    sample_pad_into_sio();
    ASSERT_EQ(PolicyLog::queries.size(), 1u);
    const ControllerPolicyQuery q = PolicyLog::queries[0];
    EXPECT_EQ(q.size, 48u);
    EXPECT_EQ(q.player, 1u);
    EXPECT_EQ(q.slot, 0u);
    EXPECT_EQ(q.mode, 2u);
    EXPECT_EQ(q.base_mode, 2u);
    EXPECT_EQ(q.stick_moved, 1u);
    EXPECT_EQ(q.dpad_active, 1u);
    EXPECT_EQ(q.buttons, 0xFFEFu);  // provisional: analog, so the stick presses nothing
    EXPECT_EQ(q.sticks[0], 0x0Cu);  // the sticks are sampled for the policy
    // The policy's analog mode wins: the stick is a stick.
    EXPECT_EQ(buttons(0), 0xFFEF);
    EXPECT_EQ(sticks(0)[0], 0x0C);
    EXPECT_EQ(asked_analog(0), 1);

    // An answer other than 1 or 2 is reported every time; the default mode stays.
    PolicyLog::answer = 3;
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStderr();
        sample_pad_into_sio();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "quorvane: mod controller policy returned invalid mode 3 (player 1)\n");
        EXPECT_EQ(asked_analog(0), 0);
        EXPECT_EQ(buttons(0), 0xFF6F);  // digital: the stick presses Left
        EXPECT_EQ(sticks(0)[0], 0x80);
    }
}

// ---- Developer input ---------------------------------------------------------------

TEST_F(HostPads, DeveloperInputTakesEveryGamepadIntoPadOne) {
    setenv("PSX_DEV_INPUT", " On ", 1);
    dev_any_input_forget();
    VirtualPad a = VirtualPad::attach("Pad A", 0x0001);
    VirtualPad b = VirtualPad::attach("Pad B", 0x0002);
    ASSERT_TRUE(dev_any_input_enabled());
    a.button(SDL_CONTROLLER_BUTTON_A, true);
    b.button(SDL_CONTROLLER_BUTTON_B, true);
    b.axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    sample_pad_into_sio();  // player 1 has no device of its own
    EXPECT_EQ(buttons(0), 0x9FFF);
    EXPECT_EQ(sticks(0), (std::vector<int>{0x80, 0x80, 0xFF, 0x80}));
    EXPECT_EQ(buttons(1), kReleased);
    unsetenv("PSX_DEV_INPUT");
    dev_any_input_forget();
    EXPECT_FALSE(dev_any_input_enabled());
}

// ---- Capture for netplay ---------------------------------------------------------------

TEST_F(HostPads, CaptureOfOnePad) {
    VirtualPad a = VirtualPad::attach("Pad A", 0x0001);
    PsxNetPad pad;
    EXPECT_EQ(capture_pad_slot_exclusive(0, nullptr, -1), 0);
    std::memset(&pad, 0x55, sizeof pad);
    EXPECT_EQ(capture_pad_slot_exclusive(0, &pad, -1), 0);  // no device
    EXPECT_EQ(pad.buttons, kReleased);
    EXPECT_EQ(std::vector<int>(pad.sticks, pad.sticks + 4), (std::vector<int>{0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(pad.analog, 0);
    EXPECT_EQ(pad.valid, 0);

    // A gamepad player in digital mode: no sticks, and its keyboard keys do not count.
    gamepad_player(0, kPadModeDigital);
    refresh();
    a.axis(SDL_CONTROLLER_AXIS_LEFTY, 30000);
    a.axis(SDL_CONTROLLER_AXIS_RIGHTX, 30000);
    keyboard()[SDL_SCANCODE_X] = 1;
    sio_set_pad_state_slot(0, 0x4321);
    ASSERT_EQ(capture_pad_slot_exclusive(0, &pad, -1), 1);
    EXPECT_EQ(pad.buttons, 0xFFBF);  // Down from the stick
    EXPECT_EQ(std::vector<int>(pad.sticks, pad.sticks + 4), (std::vector<int>{0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(pad.analog, 0);
    EXPECT_EQ(pad.valid, 1);
    EXPECT_EQ(buttons(0), 0x4321);  // the serial port is not touched

    // In analog mode the sticks come along.
    g_players[0].pad_mode = kPadModeAnalog;
    ASSERT_EQ(capture_pad_slot_exclusive(0, &pad, -1), 1);
    EXPECT_EQ(pad.buttons, kReleased);
    EXPECT_EQ(pad.analog, 1);
    EXPECT_GT(pad.sticks[1], 0xE0);
    EXPECT_GT(pad.sticks[2], 0xE0);

    // A keyboard player is digital, unless a policy says analog: then its
    // stick keys count.
    keyboard_player(1);
    keyboard()[SDL_SCANCODE_LEFT] = 1;
    ASSERT_EQ(capture_pad_slot_exclusive(1, &pad, -1), 1);
    EXPECT_EQ(pad.analog, 0);
    EXPECT_EQ(pad.sticks[0], 0x80);
    EXPECT_EQ(pad.buttons, 0xBF7F);
    g_mod_controller_policy[1] = {PolicyLog::policy, kPadModeDigital, false};
    PolicyLog::answer = 1;
    ASSERT_EQ(capture_pad_slot_exclusive(1, &pad, -1), 1);
    EXPECT_EQ(pad.analog, 1);
    EXPECT_EQ(std::vector<int>(pad.sticks, pad.sticks + 4), (std::vector<int>{0x00, 0x80, 0x80, 0x80}));
    EXPECT_EQ(capture_pad_slot_exclusive(2, &pad, -1), 0);
}

}  // namespace
