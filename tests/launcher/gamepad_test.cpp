// The launcher's gamepad table against SDL virtual gamepads: pads are listed
// and opened up to eight, closed when unplugged with their slot reused, and
// read for held buttons and rest.
#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "launcher/launcher_platform.h"
#include "launcher_test_support.h"
#include "../support/virtual_gamepad.h"

namespace {

struct VirtualPads : testing::Test {
    std::vector<SDL_Joystick*> held;  // the test's own handles, to move buttons and axes
    VirtualPads() { SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR); }
    ~VirtualPads() override {
        launcher_input_shutdown();
        for (SDL_Joystick* j : held) {
            if (j) SDL_JoystickClose(j);
        }
        SDL_Quit();
    }
    // Attaches a pad; the launcher's id of it (SDL's instance id plus one).
    u32 attach(const char* name) {
        SDL_Joystick* j = attach_standard_gamepad(standard_gamepad_desc(name));
        held.push_back(j);
        return launcher_pad_id(SDL_JoystickInstanceID(j));
    }
    SDL_Joystick* pad(u32 id) { return SDL_JoystickFromInstanceID((SDL_JoystickID)(id - 1)); }
    void detach(u32 id) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (launcher_pad_id(SDL_JoystickGetDeviceInstanceID(i)) == id) SDL_JoystickDetachVirtual(i);
        }
        for (SDL_Joystick*& j : held) {
            if (j && launcher_pad_id(SDL_JoystickInstanceID(j)) == id) {
                SDL_JoystickClose(j);
                j = nullptr;
            }
        }
    }
    i32 poll(LauncherGamepadInfo* records, i32 capacity) {
        SDL_GameControllerUpdate();
        return launcher_input_poll(records, capacity, 0);
    }
};

TEST_F(VirtualPads, AtMostEightListedAndOpened) {
    std::vector<u32> ids;
    for (int i = 0; i < 9; ++i) ids.push_back(attach("Virtual Pad"));
    LauncherGamepadInfo records[16];
    ASSERT_EQ(poll(records, 16), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(records[i].instance_id, ids[i]);
        EXPECT_STREQ(records[i].name, "Virtual Pad");
        EXPECT_EQ(std::strlen(records[i].guid), 32u);
        EXPECT_EQ(records[i].gyro_valid, 0);
    }
    // The ninth is not open: it reads as no buttons and at rest.
    SDL_JoystickSetVirtualButton(pad(ids[8]), SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(pad(ids[7]), SDL_CONTROLLER_BUTTON_START, 1);
    SDL_GameControllerUpdate();
    EXPECT_EQ(launcher_input_gamepad_button_mask(ids[8]), 0u);
    EXPECT_EQ(launcher_input_gamepad_at_rest(ids[8]), 1);
    EXPECT_EQ(launcher_input_gamepad_button_mask(ids[7]), 1u << SDL_CONTROLLER_BUTTON_START);

    // Unplugging one closes it on the next poll, which lists the ninth in
    // its place; the freed slot opens it on the poll after.
    detach(ids[2]);
    ASSERT_EQ(poll(records, 16), 8);
    EXPECT_EQ(records[7].instance_id, ids[8]);
    ASSERT_EQ(poll(records, 16), 8);
    EXPECT_EQ(launcher_input_gamepad_button_mask(ids[8]), 1u << SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(launcher_input_gamepad_at_rest(ids[2]), 1);
    EXPECT_EQ(poll(records, 2), 2);  // a smaller capacity lists fewer
    EXPECT_EQ(poll(records, 0), 0);
    EXPECT_EQ(launcher_input_poll(nullptr, 4, 0), 0);
}

TEST_F(VirtualPads, RestWindow) {
    const u32 id = attach("Virtual Pad");
    LauncherGamepadInfo records[8];
    ASSERT_EQ(poll(records, 8), 1);
    SDL_Joystick* j = pad(id);
    const struct {
        int axis;
        int raw;  // the joystick's value; triggers map -32768..32767 onto 0..32767
        int at_rest;
    } cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 7999, 1},
        {SDL_CONTROLLER_AXIS_LEFTX, 8000, 0},
        {SDL_CONTROLLER_AXIS_RIGHTY, -8000, 0},
        {SDL_CONTROLLER_AXIS_RIGHTY, -7999, 1},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, -768, 0},  // held half-way: 16000
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768, 1},
    };
    for (const auto& c : cases) {
        SDL_JoystickSetVirtualAxis(j, c.axis, (Sint16)c.raw);
        SDL_GameControllerUpdate();
        EXPECT_EQ(launcher_input_gamepad_at_rest(id), c.at_rest) << "axis " << c.axis << " at " << c.raw;
        SDL_JoystickSetVirtualAxis(j, c.axis, c.axis >= SDL_CONTROLLER_AXIS_TRIGGERLEFT ? -32768 : 0);
    }
    SDL_GameControllerUpdate();
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    SDL_GameControllerUpdate();
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 1u << SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    // Shut down: nothing is open any more.
    launcher_input_shutdown();
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
}

}  // namespace
