// The memory-card tiles clicked: the sample pattern of cards nobody
// inspected, New writing a formatted 128 KiB card through the model, Browse
// showing the used blocks the host's inspection reports, and the Enabled
// switch.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../launcher/launcher_test_support.h"
#include "panel_driver.h"

namespace {

int inspect_two_blocks(const char*, VeskarLauncherCMemcard* out) {
    *out = VeskarLauncherCMemcard{};
    out->valid = 1;
    out->used_blocks = 2;
    out->block_used[0] = out->block_used[2] = 1;
    return 1;
}

struct SavePanel : testing::Test {
    TempDir dir;
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    ~SavePanel() override { setenv("PATH", old_path.c_str(), 1); }
    // A zenity on PATH that answers every dialog with path.
    void pick_answers(const std::string& path) {
        const std::string bin = dir / "bin/zenity";
        write_bytes(bin, "#!/bin/sh\necho '" + path + "'\n");
        ::chmod(bin.c_str(), 0755);
        setenv("PATH", (dir / "bin").c_str(), 1);
    }
    static int used(unsigned mask) { return __builtin_popcount(mask & 0x7FFF); }
};

TEST_F(SavePanel, NewCardIsFormattedAndShowsNoBlocksUsed) {
    launcher_model_init(&m, &settings, &cfg, nullptr);
    PanelDriver ui([&] { lui::panel_save_draw(&m, &ui.theme); });
    // Never inspected: the sample pattern, 3 / 15 and 2 / 15.
    EXPECT_EQ(used(lui::memcard_shown_mask(&m, 0)), 3);
    EXPECT_EQ(used(lui::memcard_shown_mask(&m, 1)), 2);

    const std::string card = dir / "cards/slot1.mcd";
    fs::create_directories(dir / "cards");
    pick_answers(card);
    ASSERT_TRUE(ui.click("New##card0"));
    ASSERT_TRUE(exists(card));
    EXPECT_EQ(fs::file_size(card), 131072u);
    EXPECT_EQ(read_bytes(card).substr(0, 2), "MC");
    EXPECT_STREQ(m.settings.memcard_path[0], card.c_str());
    EXPECT_EQ(lui::memcard_shown_mask(&m, 0), 0u);  // even without an inspection callback

    const int enabled = m.settings.memcard_enabled[1];
    ui.click("Enabled##card1");
    EXPECT_NE(m.settings.memcard_enabled[1], enabled);
}

TEST_F(SavePanel, BrowseShowsTheInspectedBlocks) {
    cfg.memcard_inspect = inspect_two_blocks;
    launcher_model_init(&m, &settings, &cfg, nullptr);
    PanelDriver ui([&] { lui::panel_save_draw(&m, &ui.theme); });
    const std::string card = dir / "old.mcr";
    write_bytes(card, std::string(131072, '\0'));
    pick_answers(card);
    ui.click("Browse##card1");
    EXPECT_STREQ(m.settings.memcard_path[1], card.c_str());
    EXPECT_EQ(lui::memcard_shown_mask(&m, 1), 0x5u);
}

// settings.toml holds only UTF-8 text: a card whose path is not is refused
// by Browse and by New (before New creates it), the tile says why, and the
// slot keeps its card.
TEST_F(SavePanel, CardPathsThatAreNotUtf8AreRefused) {
    launcher_model_init(&m, &settings, &cfg, nullptr);
    const std::string kept = dir / "kept.mcd";
    launcher_model_set_memcard_path(&m, 0, kept.c_str());
    launcher_model_set_memcard_path(&m, 1, kept.c_str());
    PanelDriver ui([&] { lui::panel_save_draw(&m, &ui.theme); });
    const std::string bad = dir / "caf\xE9.mcd";
    pick_answers(bad);
    const std::string said = "Could not use the memory card " + (dir / "caf") +
                             "\\xE9.mcd: its path is not UTF-8 text, which settings.toml cannot hold.";
    for (const char* button : {"Browse##card0", "New##card1"}) {
        ASSERT_TRUE(ui.click(button));
        const int slot = button[std::strlen(button) - 1] - '0';
        EXPECT_STREQ(m.settings.memcard_path[slot], kept.c_str()) << button;
        EXPECT_STREQ(m.card_message[slot], said.c_str()) << button;
        EXPECT_NE(ui.text().find(said), std::string::npos) << button;
    }
    EXPECT_FALSE(exists(bad));

    // A card that can be used clears the slot's message.
    const std::string good = dir / "caf\xC3\xA9.mcd";
    pick_answers(good);
    ASSERT_TRUE(ui.click("New##card1"));
    EXPECT_STREQ(m.settings.memcard_path[1], good.c_str());
    EXPECT_EQ(fs::file_size(good), 131072u);
    EXPECT_STREQ(m.card_message[1], "");
    EXPECT_STREQ(m.card_message[0], said.c_str());  // the other slot's stays
    const std::string shown = ui.text();
    const size_t at = shown.find(said);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(shown.find(said, at + 1), std::string::npos) << shown;
}

TEST_F(SavePanel, NarrowWindowStacksTheCards) {
    launcher_model_init(&m, &settings, &cfg, nullptr);
    PanelDriver ui([&] { lui::panel_save_draw(&m, &ui.theme); }, ImVec2(280, 900));
    const auto* a = ui.find("New##card0");
    const auto* b = ui.find("New##card1");
    ASSERT_TRUE(a && b);
    EXPECT_GT(b->min.y, a->max.y);  // the second tile is below the first
    PanelDriver wide([&] { lui::panel_save_draw(&m, &wide.theme); }, ImVec2(1000, 900));
    EXPECT_FLOAT_EQ(wide.find("New##card1")->min.y, wide.find("New##card0")->min.y);
}

}  // namespace
