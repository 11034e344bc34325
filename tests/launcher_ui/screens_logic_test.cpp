// The screens' decisions that need no window: asset paths, the panel
// registry, the verdict's wording and colour, and the built-in file
// browser's filter, listing order and start folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../launcher/launcher_test_support.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/launcher_ui_panels.h"

namespace {

// Backslashes become slashes, and a rooted path ignores the base. Otherwise the two are joined
// with exactly one slash between them, whether or not the base ends in one. A null or empty path
// yields the base itself, and a null base leaves the path as it is.
TEST(LauncherAsset, PathsResolveBesideTheExecutable) {
    struct {
        const char* rel;
        const char* base;
        const char* want;
    } cases[] = {
        {"C:\\dir\\a.tga", "/opt/game/", "C:/dir/a.tga"},
        {"/abs/x.tga", "/opt/game/", "/abs/x.tga"},
        {"\\abs\\x.tga", "/opt/game/", "/abs/x.tga"},
        {"assets/img/x.tga", "/opt/game/", "/opt/game/assets/img/x.tga"},
        {"assets/img/x.tga", "/opt/game", "/opt/game/assets/img/x.tga"},
        {"assets\\img\\x.tga", "C:\\game", "C:/game/assets/img/x.tga"},
        {"assets/img/x.tga", nullptr, "assets/img/x.tga"},
        {"", "/opt/game", "/opt/game"},
        {nullptr, "/opt/game/", "/opt/game/"},
        {"C:x.tga", "/opt/", "/opt/C:x.tga"},  // a drive without a separator is relative
    };
    for (const auto& c : cases) EXPECT_EQ(lui::asset_path(c.rel, c.base), c.want) << (c.rel ? c.rel : "(null)");
}

TEST(LauncherPanels, RegistryAndAvailability) {
    int rows = 0;
    // The registry has no separate length; an entry with a null id ends it. Adding or removing a
    // panel means changing the count below.
    for (const LauncherPanel* p = launcher_panels_all(); p->id; ++p) ++rows;
    EXPECT_EQ(rows, 12);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    // Ids are matched with case, so "Game" finds nothing although "game" exists.
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    ASSERT_NE(launcher_panel_find("hotkeys"), nullptr);
    EXPECT_EQ(launcher_panel_find("hotkeys")->size_class, 2);
    EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);

    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    launcher_model_init(&m, &settings, &cfg, nullptr);
    const struct {
        const char* id;
        int available;
    } want[] = {{"game", 1}, {"save", 1}, {"identity", 0}, {"tpak", 0}, {"system", 0}, {"solar", 0}};
    for (const auto& w : want) EXPECT_EQ(launcher_panel_available(launcher_panel_find(w.id), &m), w.available) << w.id;
    // The model is initialised again after the flags change, so that it is set up from the new
    // configuration before the panels are asked.
    cfg.offer_identity = cfg.bios_selectable = 1;
    launcher_model_init(&m, &settings, &cfg, nullptr);
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("identity"), &m), 1);
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("system"), &m), 1);
}

TEST(LauncherVerdict, WordingAndColourPerVerdict) {
    LauncherTheme t;
    launcher_theme_for_system("psx", &t);
    // Expected colours come from the same theme the code under test receives, so a change to the
    // palette does not break the rows. The red for a failed disc is the exception and is spelled
    // out as a literal.
    const ImVec4 ok = lui::col(&t, lui::kOk), warn = lui::col(&t, lui::kWarn), dim = lui::col(&t, lui::kTextDim);
    // A missing disc outranks the verdict: the first row passes 1, which would otherwise read as
    // verified. A number outside the known ones, such as 7, gets the same look as 0.
    const struct {
        bool disc;
        int verdict;
        const char* text;
        ImVec4 color;
        int icon;
    } cases[] = {
        {false, 1, "No disc selected", dim, 3},
        {true, 0, "Disc not recognized", warn, 3},
        {true, 1, "Disc verified", ok, 0},
        {true, 2, "Disc verified (warnings)", warn, 1},
        {true, 3, "Disc verification failed", ImVec4(0.945f, 0.322f, 0.322f, 1.0f), 2},
        {true, 7, "Disc not recognized", warn, 3},
    };
    for (const auto& c : cases) {
        const lui::VerdictLook v = lui::verdict_look(c.disc, c.verdict, &t);
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(v.text, c.text);
        EXPECT_EQ(v.icon, c.icon);
        // Compares with a small rounding tolerance and covers red, green and blue; alpha is not
        // checked.
        EXPECT_FLOAT_EQ(v.color.x, c.color.x);
        EXPECT_FLOAT_EQ(v.color.y, c.color.y);
        EXPECT_FLOAT_EQ(v.color.z, c.color.z);
    }
}

struct PickerFixture : testing::Test {
    TempDir dir;
    // The picker is one global object, so it is put back to its defaults or patterns and folders
    // would carry over into the next test.
    ~PickerFixture() override { lui::g_rom_picker = lui::BuiltinRomPicker{}; }
};

TEST_F(PickerFixture, FilterIgnoresCaseAndWildcardsMatchAll) {
    lui::g_rom_picker.patterns = {"*.CUE", "*.bin"};
    EXPECT_TRUE(lui::builtin_picker_matches("/d/GAME.Cue"));
    EXPECT_TRUE(lui::builtin_picker_matches("/d/a.BIN"));
    EXPECT_FALSE(lui::builtin_picker_matches("/d/a.iso"));
    // Matching looks at the last path component, so a folder whose name ends in .cue does not let
    // its files through.
    EXPECT_FALSE(lui::builtin_picker_matches("/d.cue/readme"));
    lui::g_rom_picker.patterns = {"SCPH1001.BIN"};
    EXPECT_TRUE(lui::builtin_picker_matches("/bios/scph1001.bin"));
    // A pattern without a wildcard must equal the whole name; ending with it is not enough.
    EXPECT_FALSE(lui::builtin_picker_matches("/bios/xscph1001.bin"));
    for (const char* all : {"*", "*.*"}) {
        // The wildcard comes second to show that one matching pattern in the list suffices. "*.*"
        // also accepts a name without a dot.
        lui::g_rom_picker.patterns = {"*.cue", all};
        EXPECT_TRUE(lui::builtin_picker_matches("/d/anything")) << all;
    }
    // An empty list means no filter, not that nothing matches.
    lui::g_rom_picker.patterns.clear();
    EXPECT_TRUE(lui::builtin_picker_matches("/d/anything"));
}

TEST_F(PickerFixture, ListingPutsFoldersFirstAndSortsWithoutCase) {
    for (const char* f : {"b.bin", "A.bin", "alpha.cue", "skip.txt", "ab.bin"}) write_bytes(dir / ("list/" + std::string(f)), "x");
    // The folder matches neither pattern and must be listed anyway, since it is needed to
    // navigate.
    fs::create_directories(dir / "list/Zeta");
    lui::g_rom_picker.patterns = {"*.bin", "*.cue"};
    bool opened = false;
    const auto entries = lui::picker_list((dir / "list").c_str(), &opened);
    ASSERT_TRUE(opened);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(fs::path(e.path).filename().string() + (e.folder ? "/" : ""));
    // Zeta leads because it is a folder, whatever its letter. Among the files, "A.bin" precedes
    // "ab.bin" because a dot sorts before b, and skip.txt has been filtered out.
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta/", "A.bin", "ab.bin", "alpha.cue", "b.bin"}));
    // opened is still true from the first listing, so the check below shows that a failed one
    // clears it.
    lui::picker_list((dir / "missing").c_str(), &opened);
    EXPECT_FALSE(opened);
}

TEST_F(PickerFixture, StartFolderSkipsVanishedFiles) {
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    launcher_model_init(&m, &settings, &cfg, nullptr);
    const std::string game = dir / "games/game.cue";
    // The file has to exist on disk, because vanished files are passed over when the start folder
    // is chosen.
    write_bytes(game, "FILE");
    launcher_model_set_rom(&m, game.c_str());
    ASSERT_STREQ(launcher_model_rom_path(&m), game.c_str());
    lui::picker_choose_start(&m, lui::kPickGame);
    // The start folder is the parent of the current game, and the game itself is preselected.
    EXPECT_EQ(std::string(lui::g_rom_picker.directory), dir / "games");
    EXPECT_EQ(std::string(lui::g_rom_picker.selected), game);
    EXPECT_TRUE(lui::g_rom_picker.focus_request);

    // A stored BIOS that is gone: the next candidates, here HOME.
    lui::g_rom_picker = lui::BuiltinRomPicker{};
    std::snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "%s", (dir / "gone/bios.bin").c_str());
    fs::create_directories(dir / "home");
    const char* old_home = std::getenv("HOME");
    // Copied before setenv runs, since changing the environment may invalidate the pointer getenv
    // returned.
    const std::string keep = old_home ? old_home : "";
    setenv("HOME", (dir / "home").c_str(), 1);
    lui::picker_choose_start(&m, lui::kPickBios);
    // Restored right after the call under test. A HOME that was unset is removed again and not
    // left as an empty string.
    if (old_home) setenv("HOME", keep.c_str(), 1); else unsetenv("HOME");
    EXPECT_EQ(std::string(lui::g_rom_picker.directory), dir / "home");
    // Falling back to a folder leaves no file to preselect.
    EXPECT_STREQ(lui::g_rom_picker.selected, "");
}

TEST_F(PickerFixture, DeliveryByKind) {
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    launcher_model_init(&m, &settings, &cfg, nullptr);
    // A stale message is planted so that the check below can tell clearing it from there having
    // been none.
    std::snprintf(m.error_text, sizeof m.error_text, "%s", "old error");
    lui::picker_deliver(&m, lui::kPickToolchain, "/x/tools.zip");
    EXPECT_STREQ(m.toolchain_zip_path, "/x/tools.zip");
    EXPECT_STREQ(m.error_text, "");
    const std::string game = dir / "g.cue";
    write_bytes(game, "FILE");
    lui::picker_deliver(&m, lui::kPickGame, game.c_str());
    EXPECT_STREQ(launcher_model_rom_path(&m), game.c_str());
    // This target is another global, which the fixture does not reset, so the test sets it itself.
    // -1 stands for no slot chosen.
    lui::g_disc_slot_target = -1;
    lui::picker_deliver(&m, lui::kPickDiscSlot, "/x/d2.cue");  // no target: nothing, target stays
    EXPECT_EQ(lui::g_disc_slot_target, -1);
    lui::picker_deliver(nullptr, lui::kPickGame, game.c_str());  // no model: nothing to deliver to
}

}  // namespace
