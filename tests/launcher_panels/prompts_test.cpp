// The confirmation prompts drawn: every body text wraps at its prompt's
// width, so no prompt grows past that width and its padding.
#include <imgui_internal.h>

#include "../launcher/launcher_test_support.h"
#include "launcher/ui/launcher_ui_panels.h"
#include "panel_driver.h"

namespace {

struct Prompts : testing::Test {
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    void SetUp() override { launcher_model_init(&m, &settings, &cfg, nullptr); }
};

TEST_F(Prompts, SkipAndRestoreDefaultsWrapTheirText) {
    const struct {
        const char* title;
        i32 LauncherModel::*flag;
    } cases[] = {
        {"Skip the launcher on boot?", &LauncherModel::skip_confirm_open},
        {"Restore default settings?", &LauncherModel::restore_defaults_open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        m.*c.flag = 1;
        // A display far wider than the text, so that only wrapping keeps the
        // prompt narrow.
        PanelDriver ui([&] { lui::draw_dialogs(&m, &ui.theme); }, ImVec2(1600, 900), false);
        const ImGuiWindow* w = ImGui::FindWindowByName(c.title);
        ASSERT_TRUE(w && w->Active);
        const float padding = ImGui::GetStyle().WindowPadding.x;
        EXPECT_LE(w->Size.x, 440 + 2 * padding);
        // The text takes two lines or more above the buttons: it was
        // wrapped, not cut.
        EXPECT_GE(w->ContentSize.y, 2 * ImGui::GetTextLineHeight() + ImGui::GetFrameHeight());
        m.*c.flag = 0;
    }
}

}  // namespace
