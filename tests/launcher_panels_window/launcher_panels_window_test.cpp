// The panels in the launcher's real window: pictures of the Dashboard, the
// Settings view and the Controller view, checked by probes for the controls
// each panel draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "../launcher/launcher_window_fixture.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/launcher_ui.h"

namespace {

constexpr int kW = 1000, kH = 1000;
enum { kFrame = 4, kAccent = 7, kHighlight = 10 };

struct PanelsWindow : LauncherWindowFixture {
    PanelsWindow() {
        cfg.max_players = 4;      // the input panel's multitap rows
        cfg.bios_selectable = 1;  // the system panel
        settings.memcard_enabled[0] = settings.memcard_enabled[1] = 1;
    }
    void shoot(const std::string& steps) {
        const std::string size = "size:" + std::to_string(kW) + "x" + std::to_string(kH);
        EXPECT_EQ(run_window("Panels", size + ";wait:6;" + steps + ";quit"), VESKAR_LAUNCHER_CLOSED);
    }
};

TEST_F(PanelsWindow, EachViewShowsItsPanels) {
    const std::string dash = dir / "dash.png", set = dir / "settings.png", ctl = dir / "controller.png";
    shoot("shot:" + dash + ";view:settings;wait:3;shot:" + set + ";view:controller;wait:3;shot:" + ctl);
    Picture d(dash), s(set), c(ctl);
    ASSERT_TRUE(d.px && s.px && c.px);

    // Dashboard, right column: the two player tiles' buttons, then the first
    // memory card, enabled: its check mark and name in the accent colour.
    EXPECT_GT(d.count(440, 120, kW - 40, 720, color(kFrame), 10), 4000) << "controller tiles";
    EXPECT_GT(d.count(440, 780, kW - 40, kH - 120, color(kAccent), 30), 100) << "memory card";

    // Settings: display rows on the left, audio on the right, headings in
    // the highlight colour in both columns.
    EXPECT_GT(s.count(24, 100, kW / 2, kH - 100, color(kFrame), 10), 6000) << "display rows";
    EXPECT_GT(s.count(kW / 2, 100, kW - 24, kH - 100, color(kFrame), 10), 2000) << "audio, input, system rows";
    EXPECT_GT(s.count(24, 100, kW / 2, 200, color(kHighlight), 40), 20) << "DISPLAY heading";
    EXPECT_GT(s.count(kW / 2, 100, kW - 24, 200, color(kHighlight), 40), 20) << "AUDIO heading";

    // Controller view: the 24 binding buttons fill the body.
    EXPECT_GT(c.count(24, 100, kW - 24, kH - 100, color(kFrame), 10), 20000) << "binding table";
}

}  // namespace
