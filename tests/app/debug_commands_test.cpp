// The debug commands the front end serves: the movie-skip configuration and
// the scanline effect, which the hotkey then flips from the same value.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/app_debug_commands_cpp.h"
#include "app/config_apply_cpp.h"
#include "app/frontend_api.h"
#include "app/startup_cpp.h"
#include "../support/debug_exec.h"
#include "app_fixture.h"
#include "diag/debug_server.h"
#include "hostinput/host_keymap.h"
#include "present/frame_work_cpp.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"

namespace {


nlohmann::json J(const std::string& line) { return nlohmann::json::parse(debug_reply(line), nullptr, false); }

// The values these commands show are the program's own globals; each test
// puts back what it found.
struct AppCommands : ::testing::Test {
    std::string config_path;
    int auto_skip = 0, no_xa_hold = 0, scanlines = 0;
    u32 table = 0, movie = 0;
    float strength = 0;
    void SetUp() override {
        app_debug_commands_install();
        config_path = g_active_config_path;
        auto_skip = g_auto_skip_fmv, no_xa_hold = g_fmv_skip_no_xa_hold;
        table = g_fmv_skip_total_table, movie = g_fmv_skip_movie_id;
        scanlines = (int)psx_video_get_scanlines(&strength);
    }
    void TearDown() override {
        g_active_config_path = config_path;
        g_auto_skip_fmv = auto_skip, g_fmv_skip_no_xa_hold = no_xa_hold;
        g_fmv_skip_total_table = table, g_fmv_skip_movie_id = movie;
        psx_video_set_scanlines(scanlines, strength);
    }
};

// The configuration start-up loaded (from a directory whose name has a
// quote and a backslash), with a mod's auto-skip (start-up clears the
// settings' own) and the game's skip table.
TEST_F(AppCommands, FmvStateAnswersTheLoadedConfiguration) {
    TempDir dir;
    const fs::path config = dir / "the \"best\" cut\\1" / "game.toml";
    fs::create_directories(config.parent_path());
    write_file(config,
               "[game]\nname = \"G\"\nid = \"SLUS-00001\"\nexe = \"G.EXE\"\nload_address = \"80010000\"\n"
               "text_size = \"80000\"\n[recompiler]\nseeds = \"s\"\n"
               "[video]\nfmv_skip_total_table = 0x800A1230\nfmv_skip_movie_id = 0x800A1200\n"
               "fmv_skip_no_xa_hold = 7\n");
    StartupValues v;
    v.has_game = true;
    v.game_path = config.string();
    StartupConfig sc;
    testing::internal::CaptureStdout();
    const bool loaded = load_session_config(session_config_path(v, nullptr), nullptr, sc);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(psx_mod_set_auto_skip_fmv(1), 1);

    const std::string line = debug_reply(R"({"id":3,"cmd":"fmv_state"})");
    const std::string escaped = dir.path.string() + R"(/the \"best\" cut\\1/game.toml")";
    EXPECT_NE(line.find(R"("config_path":")" + escaped), std::string::npos) << line;
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    EXPECT_EQ(j["auto_skip_fmv"], 1);
    EXPECT_EQ(j["fmv_skip_no_xa_hold"], 7);
    EXPECT_EQ(j["fmv_skip_total_table"], "0x800A1230");
    EXPECT_EQ(j["fmv_skip_movie_id"], "0x800A1200");
    EXPECT_TRUE(j.contains("pad1"));

    // The escaped path is cut at 1,023 characters, never inside an escape.
    g_active_config_path = std::string(1022, 'a') + "\"tail";
    EXPECT_EQ(J(R"({"cmd":"fmv_state"})")["config_path"], std::string(1022, 'a'));
    // No configuration at all.
    ASSERT_TRUE(load_session_config(fs::path(), nullptr, sc));
    EXPECT_EQ(J(R"({"cmd":"fmv_state"})")["config_path"], "(null)");
}

// The command and the hotkey change one value: after the command turns the
// effect on, the hotkey turns it off again.
TEST_F(AppCommands, ScanlineCommandThenTheHotkey) {
    psx_video_set_scanlines(0, 0.5f);
    nlohmann::json s = J(R"({"cmd":"scanline","on":1,"pct":40})");
    EXPECT_EQ(s["scanlines"], 1);
    EXPECT_EQ(s["strength_pct"], 40);
    s = J(R"({"cmd":"scanline","pct":150})");  // out of range: kept
    EXPECT_EQ(s["scanlines"], 1);
    EXPECT_EQ(s["strength_pct"], 40);
    // The scanline hotkey as the window's key press gives it.
    HostKeyBinding keys[HOST_KEYMAP_MAX_BINDINGS];
    ASSERT_GE(host_keymap_bindings(HOST_KEYMAP_SCANLINES, keys), 1);
    SDL_KeyboardEvent press{};
    press.type = SDL_KEYDOWN;
    press.keysym.sym = keys[0].keycode;
    press.keysym.scancode = (SDL_Scancode)keys[0].scancode;
    press.keysym.mod = (Uint16)keys[0].mods;
    frame_work_key_down(press);
    float strength = 0;
    EXPECT_EQ(psx_video_get_scanlines(&strength), 0u);
    EXPECT_FLOAT_EQ(strength, 0.4f);
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 0);
    s = J(R"({"cmd":"scanline","on":0,"pct":50})");  // off, but the strength stored
    EXPECT_EQ(s["scanlines"], 0);
    EXPECT_EQ(s["strength_pct"], 50);
}

}  // namespace
