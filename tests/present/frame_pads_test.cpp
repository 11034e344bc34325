// The frame work's pad steps: gamepads coming and going, the pads when
// headless, and rumble from the guest's motor values.
#include "../hostinput/host_input_fixture.h"
#include "present/frame_work_cpp.h"
#include "present/host_frontend.h"

namespace {

using namespace inputtest;

struct FramePads : HostPads {
    void TearDown() override {
        g_headless = 0;
        HostPads::TearDown();
    }
};

TEST_F(FramePads, GamepadsComingAndGoing) {
    VirtualPad a = VirtualPad::attach("Pad A", 0x0001);
    gamepad_player(0);
    gamepad_player(1);
    refresh();
    ASSERT_EQ(g_players[0].joystick_id, a.id);
    ASSERT_EQ(g_players[1].gamepad, nullptr);

    // A new pad goes to the player waiting for one.
    VirtualPad b = VirtualPad::attach("Pad B", 0x0002);
    SDL_Event added = {};
    added.type = SDL_CONTROLLERDEVICEADDED;
    added.cdevice.which = b.index;
    testing::internal::CaptureStdout();
    frame_gamepad_event(added);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quorvane runtime: opened controller for slot: Pad B\n");
    EXPECT_EQ(g_players[1].joystick_id, b.id);

    // Player 1's pad goes away: both are closed and the remaining one is
    // handed out again, first to player 1.
    SDL_JoystickClose(a.joystick);
    SDL_JoystickDetachVirtual(a.index);
    SDL_Event removed = {};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    removed.cdevice.which = a.id;
    refresh();  // nothing changes before the event arrives
    EXPECT_EQ(g_players[1].joystick_id, b.id);
    testing::internal::CaptureStdout();
    frame_gamepad_event(removed);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[0].joystick_id, b.id);
    EXPECT_EQ(g_players[1].joystick_id, -1);

    // A pad nobody holds going away changes nothing.
    removed.cdevice.which = 77;
    frame_gamepad_event(removed);
    EXPECT_EQ(g_players[0].joystick_id, b.id);
}

TEST_F(FramePads, HeadlessPadsAreReleasedOrTheSelfCheckInput) {
    g_headless = 1;
    keyboard_player(0);
    keyboard()[SDL_SCANCODE_X] = 1;
    sio_set_pad_state_slot(0, 0x1111);
    sio_set_pad_state_slot(1, 0x2222);
    frame_pads_offline();
    EXPECT_EQ(buttons(0), 0xFFFF);  // no host input without a window
    EXPECT_EQ(buttons(1), 0xFFFF);

    PsxPadHooks hooks = {};
    hooks.selfcheck_mash_override = [](u16* w) {
        *w = 0xFFF7;
        return 1;
    };
    psx_pad_hooks_install(&hooks);
    sio_set_pad_state_slot(1, 0x2222);
    frame_pads_offline();
    EXPECT_EQ(buttons(0), 0xFFF7);
    EXPECT_EQ(buttons(1), 0x2222);

    // With a window the host pads are sampled.
    g_headless = 0;
    psx_pad_hooks_install(nullptr);
    frame_pads_offline();
    EXPECT_EQ(buttons(0), 0xBFFF);
}

std::vector<std::pair<int, int>> s_rumbles;

TEST_F(FramePads, RumbleFollowsTheGuestsMotors) {
    s_rumbles.clear();  // what an earlier run of this test heard
    SDL_VirtualJoystickDesc with_rumble = standard_gamepad_desc("Pad A", VirtualPad::kVendor, 0x0001);
    with_rumble.Rumble = [](void*, Uint16 low, Uint16 high) {
        s_rumbles.emplace_back(low, high);
        return 0;
    };
    VirtualPad a = VirtualPad::attach(with_rumble);
    VirtualPad b = VirtualPad::attach("Pad B", 0x0002);  // refuses rumble
    gamepad_player(0);
    gamepad_player(1);
    refresh();
    ASSERT_EQ(g_players[0].joystick_id, a.id);
    ASSERT_EQ(g_players[1].joystick_id, b.id);

    using Sent = std::vector<std::pair<int, int>>;
    frame_rumble();  // motors off on the first frame: nothing is sent
    EXPECT_EQ(s_rumbles, Sent{});
    sio::g_pads.motor_small[0] = 1;
    sio::g_pads.motor_large[0] = 0x80;
    sio::g_pads.motor_small[1] = 0;
    sio::g_pads.motor_large[1] = 0xFF;
    testing::internal::CaptureStderr();
    frame_rumble();
    frame_rumble();
    const std::string err = testing::internal::GetCapturedStderr();  // reported once
    EXPECT_EQ(err, "quorvane runtime: controller for slot 2 rejected rumble: That operation is not supported\n");
    EXPECT_EQ(s_rumbles, (Sent{{0x8080, 0xFFFF}}));
    EXPECT_EQ(g_players[0].rumble_large, 0x80);
    EXPECT_EQ(g_players[0].rumble_small, 1);
    EXPECT_EQ(g_players[1].rumble_error_reported, 1);

    // The motors stop: the stop is sent once.
    sio::g_pads.motor_small[0] = 0;
    sio::g_pads.motor_large[0] = 0;
    frame_rumble();
    frame_rumble();
    EXPECT_EQ(s_rumbles, (Sent{{0x8080, 0xFFFF}, {0, 0}}));

    // Closing a pad that rumbles stops it first.
    sio::g_pads.motor_large[0] = 0x40;
    frame_rumble();
    close_controller();
    EXPECT_EQ(s_rumbles, (Sent{{0x8080, 0xFFFF}, {0, 0}, {0x4040, 0}, {0, 0}}));
    EXPECT_EQ(g_players[0].rumble_large, 0);
    EXPECT_EQ(g_players[0].rumble_applied, 0);
}

}  // namespace
