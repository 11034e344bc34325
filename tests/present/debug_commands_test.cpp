// The debug commands the presenter installs, through the server's harness,
// with no OpenGL context (as in a headless or software run).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/debug_exec.h"
#include "diag/debug_server.h"
#include "present/frame_diag.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/host_present.h"
#include "present/sw_present.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/ws_debug_gate.h"

namespace {


// Sends JSON command lines through debug_reply and checks both the replies and the settings the
// commands leave behind. J turns a reply that isn't JSON into a discarded value rather than a
// parse exception. The fixture attaches the presenter's commands, copies the settings before each
// test and writes them back afterwards. NativeWideSwitch also changes aspect and projection
// globals that the fixture doesn't copy, so it sets those back itself.
nlohmann::json J(const std::string& line) { return nlohmann::json::parse(debug_reply(line), nullptr, false); }

// The settings these commands change are the program's own globals; each
// test puts back what it found, so that later tests see the start values.
struct PresentCommands : ::testing::Test {
    int turbo_loads = 0, ablate = 0;
    int stretch_on = 0, stretch_pct = 0, phase_thresh = 0, phase_mode = 0, dbg_mode = 0;
    u32 dbg_lo = 0, dbg_hi = 0, dbg_clut = 0;

    void SetUp() override {
        // Attached for each test, because the OnTestStart listener resets the diagnostics just
        // before SetUp runs.
        psx_present_attach();
        turbo_loads = g_turbo_loads_enabled;
        ablate = gl_renderer_get_ws_ablate();
        stretch_on = g_ws_bd_stretch_on, stretch_pct = g_ws_bd_stretch_pct;
        phase_thresh = g_ws_bd_phase_thresh, phase_mode = g_ws_bd_phase_mode;
        dbg_mode = g_dbg_mode, dbg_lo = g_dbg_lo, dbg_hi = g_dbg_hi, dbg_clut = g_dbg_clut;
    }
    void TearDown() override {
        g_turbo_loads_enabled = turbo_loads;
        gl_renderer_set_ws_ablate(ablate);
        g_ws_bd_stretch_on = stretch_on, g_ws_bd_stretch_pct = stretch_pct;
        g_ws_bd_phase_thresh = phase_thresh, g_ws_bd_phase_mode = phase_mode;
        g_dbg_mode = dbg_mode, g_dbg_lo = dbg_lo, g_dbg_hi = dbg_hi, g_dbg_clut = dbg_clut;
    }
};

TEST_F(PresentCommands, RendererCommandsWithoutAContext) {
    EXPECT_EQ(J(R"({"id":1,"cmd":"gl_fbo_peek","x":1020,"w":8})"),
              nlohmann::json::parse(R"({"id":1,"ok":false,"error":"GL pipeline inactive or rect out of range"})"));
    EXPECT_EQ(J(R"({"cmd":"gl_vram_diff"})")["error"], "GL pipeline inactive");
    EXPECT_EQ(J(R"({"cmd":"frame_perf"})")["error"],
              "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    // An empty list is a success here, whereas frame_perf above answers with an error when it has
    // no samples.
    EXPECT_EQ(J(R"({"id":3,"cmd":"vk_perf","count":5})"), nlohmann::json::parse(R"({"id":3,"ok":true,"vk_perf":[]})"));
    // 7 is not taken over as the mode: the reply gives 0.
    EXPECT_EQ(J(R"({"cmd":"gl_ws_ablate","mode":7})")["mode"], 0);
    EXPECT_EQ(J(R"({"cmd":"gl_ws_ablate","mode":2})")["mode"], 2);
    EXPECT_EQ(J(R"({"cmd":"gl_ws_ablate","mode":-1})")["mode"], 2);  // only reports
    const nlohmann::json coh = J(R"({"cmd":"gl_coh_ring","n":1})");
    EXPECT_EQ(coh["total"], 0);
    EXPECT_TRUE(coh["events"].empty());
    // Only the presence of now_ms is checked.
    EXPECT_TRUE(J(R"({"cmd":"gl_present_ring"})").contains("now_ms"));
    // Uses the raw text, since J can't tell an empty reply from a malformed one.
    EXPECT_EQ(debug_reply(R"({"cmd":"synth_recurse"})"), "");  // no reply at all
}

TEST_F(PresentCommands, LoadFiguresAndSettings) {
    const int before = g_turbo_loads_enabled;
    EXPECT_EQ(J(R"({"cmd":"turbo_loads","n":2})")["enabled"], before);  // 2 changes nothing
    EXPECT_EQ(J(R"({"cmd":"turbo_loads","n":1})")["enabled"], 1);
    // J would hide the trailing newlines. The length comes from a second call, so both replies
    // must be equally long.
    EXPECT_EQ(debug_reply(R"({"cmd":"turbo_loads"})").substr(debug_reply(R"({"cmd":"turbo_loads"})").size() - 2), "\n\n");
    // The first flag alternates, so each call is a change. The first call counts too, although its
    // flags are all 0, because the ring was reset before the test.
    for (int i = 0; i < 600; ++i) load_transition_note(i & 1, 0, 0, (u32)i);
    const nlohmann::json t = J(R"({"cmd":"load_transitions","count":1000})");
    EXPECT_EQ(t["total"], 600);
    // 1000 were asked for, but the ring holds 512: numbers 88 to 599, with the newest last.
    EXPECT_EQ(t["edges"].size(), 512u);
    EXPECT_EQ(t["edges"][511]["seq"], 599);
    EXPECT_EQ(J(R"({"cmd":"ws_backdrop_stretch","pct":40})")["pct"], 40);
    // The address is read as hexadecimal and its top bit is dropped in the reply.
    EXPECT_EQ(J(R"({"cmd":"ws_dbg_stretch","mode":3,"lo":"80001000"})")["lo"], "00001000");
}

// Native-wide rendering through the command: the projection follows at
// once (native wide at 16:9, back to the anamorphic squash when off).
TEST_F(PresentCommands, NativeWideSwitch) {
    g_video_aspect_num = 16, g_video_aspect_den = 9, g_ws_engaged = 0;
    // Needs ordered_json: the plain json type sorts its keys, which would lose the order checked
    // below.
    const auto on = nlohmann::ordered_json::parse(debug_reply(R"({"id":4,"cmd":"ws_nw","on":1})"));
    std::vector<std::string> keys;
    for (auto it = on.begin(); it != on.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "ok", "native_wide", "mode", "nw_extra"}));
    EXPECT_EQ(on["native_wide"], 1);
    EXPECT_EQ(on["mode"], 2);
    const nlohmann::json off = J(R"({"cmd":"ws_nw","on":0})");
    EXPECT_EQ(off["native_wide"], 0);
    EXPECT_EQ(off["mode"], 1);
    EXPECT_EQ(off["nw_extra"], 0);
    EXPECT_EQ(J(R"({"cmd":"ws_nw"})")["native_wide"], 0);  // only reports
    // A nonzero value is stored as 1, not as given.
    EXPECT_EQ(J(R"({"cmd":"ws_nw","on":5})")["native_wide"], 1);
    // The refresh comes last so that it works from the switched-off flag and the restored aspect
    // and mode.
    psx_ws_set_native_wide(0);
    g_video_aspect_num = 4, g_video_aspect_den = 3;
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
}

}  // namespace
