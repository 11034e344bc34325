// The debug commands the front end serves: the movie-skip configuration and
// the scanline effect, which the hotkey then flips from the same value.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/app_debug_commands_cpp.h"
#include "app/frontend_api.h"
#include "app/startup_cpp.h"
#include "../support/debug_exec.h"
#include "diag/debug_server.h"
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

// The configuration start-up loaded, with a mod's auto-skip (start-up clears
// the settings' own) and the game's skip table.
TEST_F(AppCommands, FmvStateAnswersTheLoadedConfiguration) {
    g_active_config_path = "/games/the \"best\" cut\\game.toml";
    ASSERT_EQ(psx_mod_set_auto_skip_fmv(1), 1);
    g_fmv_skip_total_table = 0x800A1230u, g_fmv_skip_movie_id = 0x800A1200u, g_fmv_skip_no_xa_hold = 7;
    const std::string line = debug_reply(R"({"id":3,"cmd":"fmv_state"})");
    EXPECT_NE(line.find(R"("config_path":"/games/the \"best\" cut\\game.toml")"), std::string::npos) << line;
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    EXPECT_EQ(j["auto_skip_fmv"], 1);
    EXPECT_EQ(j["fmv_skip_no_xa_hold"], 7);
    EXPECT_EQ(j["fmv_skip_total_table"], "0x800A1230");
    EXPECT_EQ(j["fmv_skip_movie_id"], "0x800A1200");
    EXPECT_TRUE(j.contains("pad1"));

    // The escaped path is cut at 1,023 characters, never inside an escape.
    g_active_config_path = std::string(1022, 'a') + "\"tail";
    EXPECT_EQ(J(R"({"cmd":"fmv_state"})")["config_path"], std::string(1022, 'a'));
    g_active_config_path.clear();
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
    frame_work_toggle_scanlines();
    float strength = 0;
    EXPECT_EQ(psx_video_get_scanlines(&strength), 0u);
    EXPECT_FLOAT_EQ(strength, 0.4f);
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 0);
    s = J(R"({"cmd":"scanline","on":0,"pct":50})");  // off, but the strength stored
    EXPECT_EQ(s["scanlines"], 0);
    EXPECT_EQ(s["strength_pct"], 50);
}

}  // namespace
