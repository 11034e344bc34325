// A window session's pads in the session's own order: start-up fills the
// players (player 1 with no dead zone at all), then the window's bring-up
// reads input.ini, whose [controller] deadzone must not reach play. The
// developer input's gamepads feed pad 1 with player 1's dead zone.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/ports_setup_cpp.h"
#include "app/startup_cpp.h"
#include "hostinput/controller_map_cpp.h"
#include "hostinput/host_pads_cpp.h"
#include "present/host_frontend.h"
#include "present/host_present.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/input/sio.h"
#include "../support/virtual_gamepad.h"

namespace {

constexpr char kInputIni[] =
    "[controller]\n"
    "enabled = true\n"
    "deadzone = 9000\n"
    "\n"
    "[mapping]\n"
    "cross = y\n";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SessionDeadzone : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
        unsetenv("SDL_VIDEODRIVER");
        char dir[] = "/tmp/psx_session_deadzone_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        tmp = dir;
        setenv("APPIMAGE", (tmp + "/program").c_str(), 1);  // input.ini is read beside it
        std::ofstream(tmp + "/input.ini", std::ios::binary) << kInputIni;
        setenv("PSX_DEV_INPUT", "1", 1);
        dev_any_input_forget();
        g_video_window_width = 640;
        g_headless = 0;
        gpu_init();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gr_init(gpu_get_vram());
        sio_init();
    }
    void TearDown() override {
        if (joystick) SDL_JoystickClose(joystick);
        host_frontend_release();
        close_controller();
        SDL_Quit();
        unsetenv("PSX_DEV_INPUT");
        dev_any_input_forget();
        for (PlayerInput& p : g_players) p = PlayerInput{};
        controller_deadzone = kDefaultPlayerDeadzone;
        for (PsxButtonMap& row : controller_map) row.sources.clear();
        controller_maps_by_guid.clear();
        if (!tmp.empty()) std::filesystem::remove_all(tmp);
    }
    // A virtual gamepad (standard layout, triggers released) with its left
    // stick pushed right by x.
    void attach_gamepad(int x) {
        joystick = attach_standard_gamepad(standard_gamepad_desc("Developer pad", 0x1209, 0x0001));
        ASSERT_NE(joystick, nullptr);
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, (Sint16)x);
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_Y, 1);
        SDL_GameControllerUpdate();
    }
    std::string tmp;
    SDL_Joystick* joystick = nullptr;
};

TEST_F(SessionDeadzone, PlayerOnesDeadzoneOutlastsInputIni) {
    // Player 1 plugs in no device of its own, in analog mode, with dead zone 0.
    SessionPlan plan;
    plan.pad_device[0] = "none";
    plan.pad_mode[0] = kPadModeAnalog;
    plan.pad_deadzone[0] = 0;
    testing::internal::CaptureStdout();
    connect_session_pads(plan);
    ASSERT_EQ(host_frontend_bring_up(), 0) << SDL_GetError();
    (void)testing::internal::GetCapturedStdout();

    EXPECT_EQ(slurp(tmp + "/input.ini"), kInputIni) << "the file was read, not rewritten";
    EXPECT_EQ(controller_deadzone, 0) << "player 1's, not input.ini's 9000";

    // A deflection of 5000 is inside input.ini's dead zone and beyond player
    // 1's: pad 1 shows it. The file's map was read (Y presses cross).
    attach_gamepad(5000);
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & SIO_PAD_CROSS, 0) << "input.ini's mapping applies";
    u8 sticks[4];
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(sticks[0], 0x80 + (5000 >> 8)) << "left stick X";
    EXPECT_EQ(sticks[1], 0x80) << "left stick Y";
}

}  // namespace
