// The Assist Tools page's shortcut buttons, clicked.
#include <SDL2/SDL.h>

#include "../launcher/launcher_test_support.h"
#include "../launcher_panels/panel_driver.h"
#include "launcher/ui/page_assist.h"

namespace {

struct AssistTools : testing::Test {
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
};

TEST_F(AssistTools, ShortcutButtonsNameTheirPadCodesAsTheControllerViewDoes) {
    cfg.offer_assist_tools = 1;
    launcher_model_init(&m, &settings, &cfg, nullptr);
    m.settings.shortcut_keys[0] = SDL_SCANCODE_F5;
    m.settings.shortcut_pads[0] = 1;                         // button 0
    m.settings.shortcut_pads[1] = 1000 + (1 << 0 | 1 << 1);  // a chord of buttons 0 and 1
    PanelDriver ui([&] { lui::draw_assist_tools_view(&m, &ui.theme); });
    EXPECT_NE(ui.find("F5##key"), nullptr);
    EXPECT_NE(ui.find("a##pad"), nullptr);
    EXPECT_NE(ui.find("a + b##pad"), nullptr);

    ui.click("a + b##pad");
    EXPECT_TRUE(m.capture_active && m.assist_capture && m.capture_pad);
    EXPECT_EQ(m.capture_slot, 1);
    EXPECT_NE(ui.find("[ press a button... ]##pad"), nullptr);
}

}  // namespace
