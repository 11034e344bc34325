// The save-state menu's panel: three cards around the selection, thumbnails
// or the empty-slot placeholder, and a redraw only when something changed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "state/savestate.h"
#include "state/savestate_menu.h"
#include "state_test_machine.h"

using namespace statetest;

namespace {

constexpr u32 kGold = 0xFFFFD24Du, kOutline = 0xFF303746u, kEmpty = 0xFF242A35u, kWindowText = 0xFF7F8796u;
constexpr u32 kDateSel = 0xFFFFFFFFu, kDate = 0xFFB2B8C2u;

struct Panel {
    const u32* px = nullptr;
    int w = 0, h = 0;
    u32 at(int x, int y) const { return px[y * w + x]; }
    // Pixels of colour c in the rectangle.
    int count(int x, int y, int rw, int rh, u32 c) const {
        int n = 0;
        for (int yy = y; yy < y + rh; ++yy)
            for (int xx = x; xx < x + rw; ++xx) n += at(xx, yy) == c;
        return n;
    }
};

Panel image() {
    Panel p;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&p.px, &p.w, &p.h), 1);
    return p;
}

struct SavestateMenu : testing::Test {
    std::string root;
    void SetUp() override {
        root = temp_dir("menu");
        savestate_reset_for_tests();
        savestate_configure(root.c_str(), kBios, kEntry, "openbios", kBios);
        psx_savestate_menu_set_state(0, 0);
    }
    void TearDown() override {
        psx_savestate_menu_set_state(0, 0);
        savestate_reset_for_tests();
        std::filesystem::remove_all(root);
    }
    std::string file(int slot, const char* ext) {
        char p[1024];
        savestate_slot_path(slot, p, sizeof p);
        std::string s = p;
        return s.substr(0, s.size() - 4) + ext;
    }
    void thumbnail(int slot, u32 colour) {
        std::vector<u32> px(3 + SAVESTATE_THUMB_W * SAVESTATE_THUMB_H, colour);
        px[0] = SAVESTATE_THUMB_MAGIC, px[1] = SAVESTATE_THUMB_W, px[2] = SAVESTATE_THUMB_H;
        std::ofstream(file(slot, ".thumb"), std::ios::binary).write(reinterpret_cast<const char*>(px.data()), px.size() * 4);
    }
};

TEST_F(SavestateMenu, ClosedMenuHasNoImage) {
    const u32* px = reinterpret_cast<const u32*>(1);
    int w = 5, h = 5;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
    psx_savestate_menu_set_state(1, 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
}

// The selection sits on the first card at slot 0, in the middle from slot 1
// to 10, and on the last card at slot 11; a slot past 11 is slot 11.
TEST_F(SavestateMenu, CardsFollowTheSelection) {
    const struct {
        int slot;
        int selected_card;
    } rows[] = {{0, 0}, {1, 1}, {6, 1}, {10, 1}, {11, 2}, {15, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.slot);
        psx_savestate_menu_set_state(1, r.slot);
        const Panel p = image();
        ASSERT_EQ(p.w, SAVESTATE_MENU_W);
        ASSERT_EQ(p.h, SAVESTATE_MENU_H);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(p.at(28, 58 + 114 * k), k == r.selected_card ? kGold : kOutline) << k;
        EXPECT_GT(p.count(524, 140 + 114 * r.selected_card, 48, 8, kGold), 20) << "SELECT";
        EXPECT_GT(p.count(24, 42, 80, 8, kWindowText), 30) << "the window header";
    }
}

TEST_F(SavestateMenu, SlotsShowThumbnailsDatesOrThePlaceholder) {
    thumbnail(1, 0xFF10A0C0u);
    std::ofstream(file(1, ".pst")) << "state";
    std::ofstream(file(2, ".pst")) << "state without a thumbnail";
    psx_savestate_menu_set_state(1, 1);  // cards: slots 0, 1, 2
    const Panel p = image();
    // Slot 0: empty, the placeholder and "NEW SLOT" in the unselected colour.
    EXPECT_EQ(p.at(150, 65), kEmpty);
    EXPECT_GT(p.count(306, 100, 64, 8, kDate), 20);
    EXPECT_EQ(p.count(370, 100, 64, 8, kDate), 0) << "NEW SLOT is eight characters";
    // Slot 1: its thumbnail scaled into 136 x 102, alpha forced; its date.
    EXPECT_EQ(p.at(150, 65 + 114), 0xFF10A0C0u);
    EXPECT_EQ(p.at(146 + 135, 61 + 114 + 101), 0xFF10A0C0u);
    EXPECT_GT(p.count(370, 100 + 114, 64, 8, kDateSel), 20) << "a date is longer than NEW SLOT";
    // Slot 2: a state without a thumbnail: the placeholder and the file's date.
    EXPECT_EQ(p.at(150, 65 + 228), kEmpty);
    EXPECT_GT(p.count(370, 100 + 228, 64, 8, kDate), 20);
}

TEST_F(SavestateMenu, RedrawsOnlyWhenSomethingChanged) {
    psx_savestate_menu_set_state(1, 0);
    EXPECT_EQ(image().at(150, 65), kEmpty);
    thumbnail(0, 0xFF223344u);
    psx_savestate_menu_set_state(1, 0);  // the same values: no redraw
    EXPECT_EQ(image().at(150, 65), kEmpty);
    psx_savestate_menu_note_slots_changed();
    EXPECT_EQ(image().at(150, 65), 0xFF223344u);
}

}  // namespace
