// Backdrop classification for native-wide drawing: the background phase
// before the frame's first gouraud polygon, sprite tags, the options, the
// debug gate with its published counters, and the span of packet addresses.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/run_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_debug_gate.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_state_cpp.h"

namespace {

constexpr u32 kAnchorAddr = 0x80050000u;
constexpr u32 kTagged = 0x80060100u;

// Packets: the words that matter to the classifier (the rest zero).
const std::vector<u32> kFlatRect = {0x60000000u, 0, 0};
const std::vector<u32> kTexRect = {0x64000000u, 0, 0x12340000u, 0};
const std::vector<u32> kTexPoly = {0x24000000u, 0, 0x12340000u, 0, 0x00050000u, 0, 0};  // CLUT 0x1234, page 5
const std::vector<u32> kGouraud = {0x30000000u, 0, 0, 0, 0, 0};

CPUState g_cpu;
u32 read_ram(u32 a) { return psx_read_word(a); }

class WsBackdrop : public ::testing::Test {
protected:
    void SetUp() override {
        gpu_init();
        psxws::reset_all();
        g_dbg_mode = 0;
        g_dbg_lo = g_dbg_hi = g_dbg_clut = 0;
        psx_ws_dbg_gate_frame_snapshot();
        s_frame_count = frame_ += 10;  // a frame of its own: the span starts afresh
        gpu_ws_configure(16, 9, kAnchorAddr, 0, 2);
        // The packet at kTagged carries a HUD sprite tag.
        g_cpu.read_word = read_ram;
        g_cpu.gpr[4] = kTagged;
        psx_ws_sprite_tag(&g_cpu);
    }
    static inline u64 frame_ = 700;
    void TearDown() override {
        g_dbg_mode = 0;
        psxws::reset_all();
        psxgpu::gp0_cmd_source_addr = -1;
    }
    // The class of a packet from src, as the executor meets it.
    int classify(const std::vector<u32>& words, i32 src = -1) {
        for (size_t i = 0; i < (size_t)psxgpu::kCmdBufWords; i++) psxgpu::gp0_cmd_buf[i] = i < words.size() ? words[i] : 0;
        psxgpu::gp0_cmd_source_addr = src;
        ws_bg_phase_note(words[0] >> 24);
        return psx_ws_prim_in_backdrop();
    }
};

TEST_F(WsBackdrop, TheBackgroundPhaseAndTheOptionsDecide) {
    // Plain: only tagged primitives before the first gouraud polygon.
    EXPECT_EQ(classify(kFlatRect), 0);
    EXPECT_EQ(classify(kFlatRect, (i32)kTagged), 1);
    EXPECT_EQ(classify(kGouraud), 0);
    EXPECT_EQ(classify(kFlatRect, (i32)kTagged), 0);

    // Phase backdrop: everything before the first gouraud polygon; the next
    // frame starts over.
    gpu_ws_set_nw_phase_backdrop(1);
    EXPECT_EQ(classify(kFlatRect), 0);  // still after this frame's gouraud polygon
    s_frame_count++;
    EXPECT_EQ(classify(kFlatRect), 1);
    EXPECT_EQ(classify(kTexRect), 1);
    EXPECT_EQ(classify(kGouraud), 0);
    EXPECT_EQ(classify(kTexRect), 0);

    // Textured edges: every textured polygon, whatever the phase.
    gpu_ws_set_nw_textured_edges(1, 50);
    EXPECT_EQ(classify(kTexPoly), 2);
    EXPECT_EQ(classify(kTexRect), 0);
}

TEST_F(WsBackdrop, TheDebugGateMatchesOneClassAndCountsIt) {
    struct Prim {
        const std::vector<u32>* words;
        i32 src;
    };
    const Prim prims[] = {
        {&kTexPoly, 0x00070010},        // textured polygon, CLUT 0x1234, page 5
        {&kTexRect, (i32)kTagged},      // textured rectangle, tagged
        {&kFlatRect, 0x00070030},       // untextured
        {&kGouraud, 0x00080000},        // untextured, outside the range
    };
    struct Case {
        int mode;
        u32 lo, hi, clut;
        std::vector<int> classes;
    };
    const Case cases[] = {
        {1, 0x70000, 0x70030, 0, {1, 0, 1, 0}},
        {1, 0x70030, 0x70000, 0, {0, 0, 0, 0}},  // an empty range matches nothing
        {2, 0, 0, 0x1234, {1, 1, 0, 0}},
        {3, 0, 0, 0x0205, {1, 0, 0, 0}},  // page compared on 9 bits
        {4, 0, 0, 0, {0, 1, 0, 0}},
        {5, 0, 0, 0, {1, 0, 0, 0}},
        {6, 0, 0, 0, {1, 1, 0, 0}},
        {7, 0, 0, 0, {1, 1, 1, 1}},
        {8, 0, 0, 0, {0, 0, 1, 1}},
        {9, 0, 0, 0, {0, 0, 0, 0}},
    };
    gpu_ws_set_nw_textured_edges(1, 0);  // the gate comes first
    for (const Case& c : cases) {
        g_dbg_mode = c.mode;
        g_dbg_lo = c.lo;
        g_dbg_hi = c.hi;
        g_dbg_clut = c.clut;
        std::vector<int> got;
        int tagged = 0;
        for (const Prim& p : prims) {
            got.push_back(classify(*p.words, p.src));
            if (got.back() && p.src == (i32)kTagged) tagged++;
        }
        EXPECT_EQ(got, c.classes) << "mode " << c.mode;
        psx_ws_dbg_gate_frame_snapshot();
        int matches = 0;
        for (int k : c.classes) matches += k;
        EXPECT_EQ(g_dbg_match_n, matches) << "mode " << c.mode;
        EXPECT_EQ(g_dbg_match_tagged, tagged) << "mode " << c.mode;
    }
    psx_ws_dbg_gate_frame_snapshot();  // nothing counted since
    EXPECT_EQ(g_dbg_match_n, 0);
}

TEST_F(WsBackdrop, TheSourceSpanCoversTheFramesPackets) {
    classify(kFlatRect, 0x00070040);
    classify(kFlatRect, 0x00070010);
    classify(kFlatRect);  // no address: not counted
    classify(kFlatRect, 0x00070080);
    EXPECT_EQ(g_bdg_src_lo, 0x00070010u);
    EXPECT_EQ(g_bdg_src_hi, 0x00070080u);
    s_frame_count++;
    classify(kFlatRect, 0x00090000);
    EXPECT_EQ(g_bdg_src_lo, 0x00090000u);
    EXPECT_EQ(g_bdg_src_hi, 0x00090000u);
}

}  // namespace
