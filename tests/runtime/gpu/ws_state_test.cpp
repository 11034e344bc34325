// Widescreen configuration and state: the squash ratio and margins each
// aspect and mode give, the setters' limits, and the per-frame decisions
// whether the game is in gameplay and whether the frame is plain 4:3.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/run_state.h"
#include "recording_backend.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_sites.h"
#include "runtime/gpu/ws_state_cpp.h"
#include "runtime/precision/pgxp.h"

namespace {

constexpr u32 kGate = 0x80040000u;

// A 320 x 240 15-bit display, switched on; hres 0 is 256 wide.
void display(u32 hres = 1, bool depth24 = false) {
    gpu_write_gp1(0x08000000u | hres | (depth24 ? 0x10u : 0u));
    gpu_write_gp1(0x03000000u);
}

class WsState : public ::testing::Test {
protected:
    void SetUp() override {
        rec::install_and_reset();
        psxws::reset_all();
        s_frame_count = 1000;
        display();
    }
    void TearDown() override {
        psxws::reset_all();
        gr_set_backend_ops(nullptr);
    }
};

TEST_F(WsState, AspectAndModeGiveTheRatioAndTheMargins) {
    struct Case {
        int num, den, mode, xnum, xden, margin, extra;
    };
    const Case cases[] = {
        {0, 0, 1, 1, 1, 0, 0},      // reads 4:3: nothing squashed
        {4, 3, 1, 1, 1, 0, 0},      //
        {16, 9, 1, 3, 4, 53, 0},    // (160 + 1) / 3
        {21, 9, 1, 4, 7, 120, 0},   // (3 * 160 + 2) / 4
        {16, 9, 0, 1, 1, 0, 0},     // off
        {16, 9, 2, 1, 1, 53, 106},  // native wide: the offset per side
    };
    gpu_ws_set_full_2d(1);  // gameplay, so the frame is not plain 4:3
    for (const Case& c : cases) {
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_xnum, c.xnum) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(ws_xden, c.xden) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(psx_ws_x_margin(), c.margin) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(ws_nw_extra(), c.extra) << c.num << ":" << c.den << " mode " << c.mode;
    }
    // The native-wide offset follows the display width: 43 on a 256-wide one.
    display(0);
    EXPECT_EQ(ws_nw_configured_offset(), 43);
    EXPECT_EQ(ws_nw_present_width(), 256 + 86);
}

TEST_F(WsState, GuardsAreClampedAndTheOverrideWins) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    struct Case {
        int guard, activation, override_px, margin, activation_margin;
    };
    const Case cases[] = {
        {-5, 0, -1, 53, 53},   {20, 7, -1, 73, 80},    {300, 300, -1, 309, 565},
        {20, 7, 0, 0, 0},      {20, 7, 11, 11, 18},
    };
    for (const Case& c : cases) {
        gpu_ws_set_cull_guard_pixels(c.guard);
        gpu_ws_set_activation_guard_pixels(c.activation);
        gpu_ws_set_margin_override(c.override_px);
        EXPECT_EQ(psx_ws_x_margin(), c.margin) << c.guard << "/" << c.activation << "/" << c.override_px;
        EXPECT_EQ(psx_ws_activation_margin(), c.activation_margin)
            << c.guard << "/" << c.activation << "/" << c.override_px;
    }
}

TEST_F(WsState, AGameplayGateDecidesAlone) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);  // would mean gameplay without the gate
    std::vector<u32> values(40);
    for (u32 i = 0; i < 40; i++) values[i] = 100 + i;
    gpu_ws_set_gameplay_state_gate(kGate, values.data(), 40);  // keeps 16
    psx_write_word(kGate, 7);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    psx_write_word(kGate, 115);  // the 16th value
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    psx_write_word(kGate, 116);  // the 17th was dropped
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // A count of 0 disables the gate even with an address: full 2D rules again.
    gpu_ws_set_gameplay_state_gate(kGate, values.data(), 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsState, GteActivityMarksGameplayForFortyFiveFrames) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);  // no evidence of gameplay
    psx_ws_note_gte_project(3);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);  // the option is off
    gpu_ws_set_gte_game_mode(1);
    s_frame_count++;  // the count starts again each frame
    psx_ws_note_gte_project(1);
    psx_ws_note_gte_project(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);  // two vertices are not enough
    psx_ws_note_gte_project(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    s_frame_count += 45;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    s_frame_count += 1;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // Mode 0 is never "plain 4:3 although widescreen is set up".
    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsState, ATwentyFourBitDisplayIsPlainFourThreeFromTheNextFrame) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    display(1, true);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);  // decided once per frame
    s_frame_count++;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    display(1, false);
    gpu_write_gp1(0x00000000u);  // GP1(00h) forgets the decision
    display();
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsState, ScreenImmediatesAreReplacedOnlyWhenGiven) {
    const u32 slti_w = 0x28820140u, slti_h = 0x288200E0u, slti_201 = 0x288200C9u;  // slti v0, a0, 320/224/201
    const u32 routine[] = {slti_w, slti_h};
    const u32 heights[] = {200, 201, 202};
    gpu_ws_set_cull_imms(nullptr, 0, heights, 3);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(321), 1);
    EXPECT_EQ(psx_ws_func_has_screen_cull(routine, 2), 0);  // 224 is no longer a height
    const u32 routine2[] = {slti_201, slti_w};
    EXPECT_EQ(psx_ws_func_has_screen_cull(routine2, 2), 1);
    const u32 widths[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    gpu_ws_set_cull_imms(widths, 9, nullptr, 5);
    EXPECT_EQ(psx_ws_is_cull_w_imm(8), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(9), 0);  // eight kept
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 0);
}

TEST_F(WsState, PreciseNclipNeedsTheOptionAWideFrameAndTurnsTheShadowOn) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0);
    gpu_ws_set_precise_nclip(5);
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 1);
    gpu_ws_configure(4, 3, 0, 0, 1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0);
    gpu_ws_set_precise_nclip(0);
    EXPECT_EQ(pgxp_enabled(), 0);
}

TEST_F(WsState, FlagsAreStoredAsZeroOrOne) {
    gpu_ws_set_nw_flat_backdrop(7);
    EXPECT_EQ(gpu_ws_nw_flat_backdrop_enabled(), 1);
    gpu_ws_set_nw_textured_edges(1, 150);
    EXPECT_EQ(g_ws_tex_edge_pct, 150);
    gpu_ws_set_auto_hooks(9, 0);
    EXPECT_EQ(psx_ws_auto_cull_on(), 1);
    EXPECT_EQ(psx_ws_backdrop_preload(), 0);
}

}  // namespace
