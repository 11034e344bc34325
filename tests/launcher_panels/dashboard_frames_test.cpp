// The Dashboard drawn and clicked: the game panel's save row for hosts that
// keep a battery save or a password, and a disabled PLAY that opens the
// setup wizard again only where the host offers one.
#include <string>

#include "../launcher/launcher_test_support.h"
#include "app/launcher_bridge_cpp.h"
#include "panel_driver.h"

namespace {

struct Dashboard : testing::Test {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    void init() { launcher_model_init(&m, &settings, &cfg, nullptr); }
    static bool window_active(const char* name) {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active;
    }
};

// Below the Browse button the game panel draws the save row: the battery
// save's buttons when the host offers one, the password's when either of its
// sources is set, nothing otherwise.
TEST_F(Dashboard, GamePanelDrawsTheSaveRowWhenTheHostKeepsOne) {
    const std::string save = dir / "game.srm", password = dir / "password.txt";
    const struct {
        const char* what;
        const char* save_path;
        const char* password_text_path;
        const char* password_save_path;
        bool battery, password;
    } cases[] = {
        {"neither", nullptr, nullptr, nullptr, false, false},
        {"battery save", save.c_str(), nullptr, nullptr, true, false},
        {"password text", nullptr, password.c_str(), nullptr, false, true},
        {"password save", nullptr, nullptr, save.c_str(), false, true},
        {"both", save.c_str(), password.c_str(), nullptr, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cfg.save_path = c.save_path;
        cfg.password_text_path = c.password_text_path;
        cfg.password_save_path = c.password_save_path;
        init();
        PanelDriver ui([&] { lui::panel_game_draw(&m, &ui.theme); });
        EXPECT_EQ(ui.find("Import##sram") != nullptr, c.battery);
        EXPECT_EQ(ui.find("Clear##sram") != nullptr, c.battery);
        EXPECT_EQ(ui.find("Edit##pw") != nullptr, c.password);
        if (c.battery) {
            EXPECT_NE(ui.text().find("no save yet"), std::string::npos);
        }
    }
}

// A cue sheet whose track file is missing: the verdict block names the file
// (netplay is not offered here), so the failure is not taken for a bad disc.
TEST_F(Dashboard, VerdictNamesTheMissingTrackFile) {
    cfg.disc_verify = zb_disc_verify;
    init();
    const std::string cue = dir / "game.cue";
    write_bytes(cue, "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    launcher_model_set_rom(&m, cue.c_str());
    PanelDriver ui([&] { lui::panel_game_draw(&m, &ui.theme); });
    const std::string text = ui.text();
    EXPECT_NE(text.find("Disc verification failed"), std::string::npos) << text;
    EXPECT_NE(text.find("Track file not found: \"game.bin\" (named by game.cue)."), std::string::npos) << text;
}

// A click on the disabled PLAY (no disc) opens the wizard again when the
// host offers it (a codegen host); without one it sets nothing, whatever
// the host says about setup being required.
TEST_F(Dashboard, DisabledPlayOpensTheWizardOnlyWhereTheHostOffersIt) {
    cfg.setup_required = 1;
    for (const bool codegen : {false, true}) {
        SCOPED_TRACE(codegen ? "codegen host" : "no codegen host");
        cfg.codegen_host = codegen ? 1 : 0;
        init();
        m.wizard_open = 0;  // closed, as after "Continue to launcher"
        PanelDriver ui([&] { lui::draw_ui(&m, &ui.theme, 1280); }, ImVec2(1280, 800), false);
        ASSERT_NE(ui.find("PLAY"), nullptr);
        EXPECT_FALSE(ui.find("PLAY")->enabled);
        ASSERT_TRUE(ui.click("PLAY"));
        EXPECT_EQ(m.wizard_open, codegen ? 1 : 0);
        EXPECT_EQ(window_active("First-run setup"), codegen);
        EXPECT_EQ(m.exit_code, LAUNCHER_EXIT_NONE);
    }
}

}  // namespace
