// Choices clicked in the launcher's panels reach settings.toml through Play
// as the game reads them, and come back unchanged at the launcher's next
// start: the dead zone in the runtime's 0..100 per seat (0 % included), the
// rewind interval among the values start-up keeps, and the previous card
// where the one chosen was refused.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../launcher/launcher_test_support.h"
#include "app/config_apply_cpp.h"
#include "app/launcher_settings_cpp.h"
#include "config/game_config.h"
#include "panel_driver.h"

namespace {

using QuorvaneV4::UserSettings;

const char kGame[] =
    "[game]\nname = \"G\"\nid = \"SLUS-00001\"\nexe = \"G.EXE\"\nload_address = \"80010000\"\n"
    "text_size = \"80000\"\n[recompiler]\nseeds = \"s\"\n";

struct NextStart : testing::Test {
    TempDir dir;
    PlayContext ctx;
    std::string exe;
    VeskarLauncherCConfig cfg = psx_setup();
    NextStart() {
        write_bytes(dir / ".git", "");
        write_bytes(dir / "game.toml", kGame);
        exe = dir / "app/Orrinvale_Recompiled";
        write_bytes(exe, "");
        ctx.argv0 = exe.c_str();
        ctx.settings_path = dir / "app/settings.toml";
        ctx.config_path = dir / "game.toml";
    }
    // Start-up as far as the launcher: game.toml, settings.toml, the block.
    struct Started {
        StartupConfig sc;
        StartupValues v;
        UserSettings us;
        VeskarLauncherCSettings block{};
    };
    void start(Started& s) {
        const QuorvaneV4::GameConfig game = QuorvaneV4::load_game_config(dir / "game.toml");
        testing::internal::CaptureStdout();
        apply_game_config(game, s.sc);
        const UserSettings file = QuorvaneV4::load_user_settings(ctx.settings_path);
        apply_user_settings(file, s.v, s.sc);
        testing::internal::GetCapturedStdout();
        s.us = launcher_user_settings(s.sc, file);
        fill_launcher_settings_block(s.us, s.sc, s.block);
    }
};

TEST_F(NextStart, PanelChoicesSurviveTheGameAndTheNextLauncher) {
    auto first = std::make_unique<Started>();
    start(*first);
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &first->block, &cfg, nullptr);
    m->settings.seat_source[0] = 1;
    m->settings.seat_deadzone[0] = 60;
    m->settings.rewind_enabled = 0;
    m->settings.rewind_interval = 4;
    LauncherModel* mp = m.get();
    PanelDriver ui([&] {
        lui::panel_video_draw(mp, &ui.theme);
        lui::panel_audio_draw(mp, &ui.theme);
        lui::draw_controller_config_view(mp, &ui.theme);
    }, ImVec2(1100, 2400));
    for (const char* control : {"supersampling", "vsync", "antialiasing", "rewind_enabled", "rewind_interval",
                                "rewind_interval", "rewind_depth", "##spuhq", "+##dz", "+##dz", "+##dz"})
        ASSERT_TRUE(ui.click(control)) << control;
    ASSERT_EQ(m->settings.rewind_interval, 12);
    ASSERT_EQ(m->settings.seat_deadzone[0], 75);  // above the old shared 50 % limit

    VeskarLauncherCSettings played{};
    std::memcpy(&played, &first->block, sizeof played);
    launcher_model_commit(m.get(), &played);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(apply_play_settings(played, "", ctx, first->us, first->v, first->sc));
    testing::internal::GetCapturedStdout();

    // What the game reads from settings.toml at its start.
    const UserSettings game = QuorvaneV4::load_user_settings(ctx.settings_path);
    EXPECT_EQ(game.supersampling, m->settings.supersampling);
    EXPECT_TRUE(game.rewind);
    EXPECT_EQ(game.rewind_interval, 12);
    EXPECT_EQ(game.rewind_depth, m->settings.rewind_depth);
    EXPECT_EQ(game.spu_hq, m->settings.hq_spu != 0);
    EXPECT_EQ(game.pad_deadzone[0], 75 * 32767 / 100);

    // The launcher's next start shows the same values.
    auto second = std::make_unique<Started>();
    start(*second);
    auto again = std::make_unique<LauncherModel>();
    launcher_model_init(again.get(), &second->block, &cfg, nullptr);
    const VeskarLauncherCSettings& a = again->settings;
    const VeskarLauncherCSettings& b = m->settings;
    EXPECT_EQ(a.supersampling, b.supersampling);
    EXPECT_EQ(a.vsync, b.vsync);
    EXPECT_EQ(a.antialiasing, b.antialiasing);
    EXPECT_EQ(a.rewind_enabled, 1);
    EXPECT_EQ(a.rewind_interval, 12);
    EXPECT_EQ(a.rewind_depth, b.rewind_depth);
    EXPECT_EQ(a.hq_spu, b.hq_spu);
    EXPECT_EQ(a.seat_deadzone[0], 75);
}

// No dead zone at all is a choice: 0 % reaches the settings as 0, the next
// launcher shows 0 % and a PLAY without edits keeps it.
TEST_F(NextStart, ADeadZoneOfZeroStaysZero) {
    auto first = std::make_unique<Started>();
    start(*first);
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &first->block, &cfg, nullptr);
    ASSERT_EQ(m->settings.seat_deadzone[0], 10) << "3277 is shown as 10 %";
    LauncherModel* mp = m.get();
    PanelDriver ui([&] { lui::draw_controller_config_view(mp, &ui.theme); }, ImVec2(1100, 2400));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(ui.click("-##dz"));
    ASSERT_EQ(m->settings.seat_deadzone[0], 0);
    // PLAY, then what the game reads.
    auto play = [&](LauncherModel* model, Started& s) {
        VeskarLauncherCSettings played{};
        std::memcpy(&played, &s.block, sizeof played);
        launcher_model_commit(model, &played);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(apply_play_settings(played, "", ctx, s.us, s.v, s.sc));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.sc.deadzone[0], 0) << "the session's player 1";
        const UserSettings game = QuorvaneV4::load_user_settings(ctx.settings_path);
        EXPECT_TRUE(game.has_pad_deadzone[0]);
        EXPECT_EQ(game.pad_deadzone[0], 0);
    };
    play(m.get(), *first);

    auto second = std::make_unique<Started>();
    start(*second);
    EXPECT_EQ(second->block.seat_deadzone[0], 0);
    auto again = std::make_unique<LauncherModel>();
    launcher_model_init(again.get(), &second->block, &cfg, nullptr);
    EXPECT_EQ(again->settings.seat_deadzone[0], 0);
    play(again.get(), *second);
}

// A card file whose path is not UTF-8, chosen by Browse or New, is refused
// on the page: settings.toml, which cannot hold such a path, keeps the
// previous card for the next start rather than falling back to the default.
TEST_F(NextStart, ARefusedCardLeavesThePreviousOneInTheSettings) {
    const std::string old_card = dir / "cards/old.mcd";
    write_bytes(ctx.settings_path, "[memcard]\ncard1 = \"" + old_card + "\"\n");
    auto first = std::make_unique<Started>();
    start(*first);
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &first->block, &cfg, nullptr);
    ASSERT_STREQ(m->settings.memcard_path[0], old_card.c_str());

    const std::string bad = dir / "cards/caf\xE9.mcd";
    const std::string zenity = dir / "bin/zenity";
    write_bytes(zenity, "#!/bin/sh\necho '" + bad + "'\n");
    ::chmod(zenity.c_str(), 0755);
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path ? old_path : "";
    setenv("PATH", (dir / "bin").c_str(), 1);
    LauncherModel* mp = m.get();
    PanelDriver ui([&] { lui::panel_save_draw(mp, &ui.theme); });
    for (const char* button : {"Browse##card0", "New##card0"}) EXPECT_TRUE(ui.click(button)) << button;
    const std::string page = ui.text();
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_NE(page.find("its path is not UTF-8 text"), std::string::npos) << page;
    EXPECT_FALSE(exists(bad));

    VeskarLauncherCSettings played{};
    std::memcpy(&played, &first->block, sizeof played);
    launcher_model_commit(m.get(), &played);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(apply_play_settings(played, "", ctx, first->us, first->v, first->sc));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // nothing left out of settings.toml
    const UserSettings next = QuorvaneV4::load_user_settings(ctx.settings_path);
    EXPECT_FALSE(next.syntax_error) << next.error;
    EXPECT_TRUE(next.has_card1);
    EXPECT_EQ(next.card1, fs::path(old_card));
}

}  // namespace
