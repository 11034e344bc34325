// The Assist Tools page's shortcut buttons and the Transfer Pak dialog,
// clicked: a slot's tile opens the dialog, whose buttons put a cartridge and
// its battery save into the slot through a desktop file dialog faked on
// PATH, and the launcher's frame draws the dialog for a requested slot only
// while that slot exists.
#include <SDL2/SDL.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../launcher/launcher_test_support.h"
#include "../launcher_panels/panel_driver.h"
#include "launcher/ui/page_assist.h"
#include "launcher/ui/panel_kit.h"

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
    m.settings.shortcut_pads[0] = 1;                       // button 0
    m.settings.shortcut_pads[1] = 1000 + (1 << 0 | 1 << 1);  // a chord of buttons 0 and 1
    PanelDriver ui([&] { lui::draw_assist_tools_view(&m, &ui.theme); });
    EXPECT_NE(ui.find("F5###key"), nullptr);
    EXPECT_NE(ui.find("a###pad"), nullptr);
    EXPECT_NE(ui.find("a + b###pad"), nullptr);

    ui.click("a + b###pad");
    EXPECT_TRUE(m.capture_active && m.assist_capture && m.capture_pad);
    EXPECT_EQ(m.capture_slot, 1);
    EXPECT_NE(ui.find("[ press a button... ]###pad"), nullptr);
}

// The host's description of a cartridge: a title for every image but
// "untitled" ones, and a trainer once a battery save goes with it.
int describe_cart(const char* rom, const char* save, VeskarLauncherCTpakInfo* out) {
    *out = VeskarLauncherCTpakInfo{};
    if (!std::strstr(rom, "untitled")) std::snprintf(out->title, sizeof out->title, "POCKET RED");
    if (save) {
        std::snprintf(out->trainer_name, sizeof out->trainer_name, "ASH");
        std::snprintf(out->trainer_id, sizeof out->trainer_id, "01234");
    }
    out->cart_variant = 1;
    return 1;
}

struct TransferPak : testing::Test {
    TempDir dir;
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    TransferPak() {
        lui::g_tpak_open_req = -1;
        cfg.tpak_slots = 2;
        cfg.tpak_describe = describe_cart;
        launcher_model_init(&m, &settings, &cfg, nullptr);
    }
    ~TransferPak() override {
        setenv("PATH", old_path.c_str(), 1);
        lui::g_tpak_open_req = -1;
    }
    // A zenity on PATH that answers every dialog with path (an empty path:
    // the dialog is cancelled).
    void pick_answers(const std::string& path) {
        const std::string bin = dir / "bin/zenity";
        write_bytes(bin, path.empty() ? "#!/bin/sh\nexit 1\n" : "#!/bin/sh\necho '" + path + "'\n");
        ::chmod(bin.c_str(), 0755);
        setenv("PATH", (dir / "bin").c_str(), 1);
    }
};

TEST_F(TransferPak, TheTileOpensItsSlotAndTheDialogFillsIt) {
    PanelDriver ui([&] {
        lui::panel_tpak_draw(&m, &ui.theme);
        lui::draw_tpak_dialog(&m, &ui.theme);
    });
    EXPECT_EQ(ui.find("Done"), nullptr);
    ui.click("Insert...###tpak1");
    ASSERT_NE(ui.find("TRANSFER PAK  \xC2\xB7  PORT 2"), nullptr);
    EXPECT_NE(ui.find("No cartridge inserted"), nullptr);
    EXPECT_EQ(ui.find("Remove cartridge"), nullptr);

    const std::string rom = dir / "carts/red.gb";
    pick_answers(rom);
    ui.click("Insert cartridge...");
    EXPECT_STREQ(m.settings.tpak_rom[1], rom.c_str());
    EXPECT_STREQ(m.settings.tpak_rom[0], "");
    EXPECT_NE(ui.find("POCKET RED"), nullptr);
    EXPECT_NE(ui.find("No save data"), nullptr);
    EXPECT_NE(ui.find("Default (runtime chooses)"), nullptr);

    const std::string save = dir / "saves/red.sav";
    pick_answers(save);
    ui.click("Browse save...");
    EXPECT_STREQ(m.settings.tpak_save[1], save.c_str());
    EXPECT_NE(ui.find("Trainer ASH  \xC2\xB7  ID 01234"), nullptr);
    EXPECT_NE(ui.find("red.sav"), nullptr);
    ui.click("Use default");
    EXPECT_STREQ(m.settings.tpak_save[1], "");

    // A cartridge the host gives no title is named by its file.
    const std::string untitled = dir / "carts/untitled.gbc";
    pick_answers(untitled);
    ui.click("Change cartridge...");
    EXPECT_STREQ(m.settings.tpak_rom[1], untitled.c_str());
    EXPECT_NE(ui.find("untitled.gbc"), nullptr);

    ui.click("Remove cartridge");
    EXPECT_STREQ(m.settings.tpak_rom[1], "");
    pick_answers("");  // a cancelled dialog changes nothing
    ui.click("Insert cartridge...");
    EXPECT_STREQ(m.settings.tpak_rom[1], "");

    ui.click("Done");
    EXPECT_EQ(ui.find("Done"), nullptr);
    EXPECT_EQ(ui.find("TRANSFER PAK  \xC2\xB7  PORT 2"), nullptr);
}

// In the program a slot is reached from its seat's page of the Controller
// view: the seat's Transfer Pak card opens the dialog for that slot.
TEST_F(TransferPak, TheControllerViewsCardOpensItsSeatsSlot) {
    m.player_focus = 1;
    PanelDriver ui([&] {
        lui::draw_controller_config_view(&m, &ui.theme);
        lui::draw_tpak_dialog(&m, &ui.theme);
    });
    EXPECT_EQ(ui.find("Insert...###tpak0"), nullptr);  // only the focused seat's card
    ui.click("Insert...###tpak1");
    ASSERT_NE(ui.find("TRANSFER PAK  \xC2\xB7  PORT 2"), nullptr);
    const std::string rom = dir / "carts/red.gb";
    pick_answers(rom);
    ui.click("Insert cartridge...");
    EXPECT_STREQ(m.settings.tpak_rom[1], rom.c_str());
    EXPECT_STREQ(m.settings.tpak_rom[0], "");
    ui.click("Done");
    EXPECT_NE(ui.find("Configure###tpak1"), nullptr);  // the card now shows the cartridge

    m.player_focus = 2;  // a seat without a slot has no card
    ui.frame();
    EXPECT_EQ(ui.find("Configure###tpak1"), nullptr);
    EXPECT_EQ(ui.find("Insert...###tpak2"), nullptr);
}

// The launcher's whole frame draws the dialog: the Dashboard of this console
// lists no transfer-pak tiles, so the test asks for the slot itself.
TEST_F(TransferPak, TheLauncherFrameOpensOnlyASlotTheHostOffers) {
    PanelDriver ui([&] { lui::draw_ui(&m, &ui.theme, 1280); });
    lui::g_tpak_open_req = 1;
    ui.frames(3);
    EXPECT_EQ(lui::g_tpak_open_req, -1);
    EXPECT_NE(ui.find("TRANSFER PAK  \xC2\xB7  PORT 2"), nullptr);
    ui.click("Done");
    EXPECT_EQ(ui.find("Done"), nullptr);

    lui::g_tpak_open_req = 2;  // only slots 0 and 1 exist
    ui.frames(3);
    EXPECT_EQ(lui::g_tpak_open_req, -1);
    EXPECT_EQ(ui.find("Done"), nullptr);
}

}  // namespace
