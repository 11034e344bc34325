// Primitive transforms and HUD anchoring, seen through the backend calls the
// GP0 packets turn into: squash about the screen third's edge or a tagged
// anchor in anamorphic mode, widening and outward shifts in native wide,
// the sprite tags, and the per-primitive bookkeeping.
#include <gtest/gtest.h>

#include "runtime/core/run_state.h"
#include "recording_backend.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_census_cpp.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_state_cpp.h"

using rec::Call;

namespace {

constexpr u32 kAnchorAddr = 0x80050000u;
constexpr u32 kPacket = 0x80060000u;

u32 V(int x, int y) { return ((u32)x & 0x7FF) | (((u32)y & 0x7FF) << 16); }

CPUState g_cpu;
u32 read_ram(u32 a) { return psx_read_word(a); }

// The packet being executed comes from addr (a no-op packet starts it).
void current_source(i32 addr) {
    gpu_set_gp0_source(addr);
    gpu_write_gp0(0);
}

// Tags the packet at addr with the anchor value at the anchor address.
void tag(u32 addr, i16 anchor) {
    psx_write_word(kAnchorAddr, (u16)anchor);
    g_cpu.read_word = read_ram;
    g_cpu.gpr[4] = addr;
    psx_ws_sprite_tag(&g_cpu);
}

class WsPrim : public ::testing::Test {
protected:
    void SetUp() override {
        rec::install_and_reset();
        psxws::reset_all();
        s_frame_count = 500;
        gpu_write_gp1(0x08000001u);  // 320 x 240
        gpu_write_gp1(0x03000000u);
        rec::gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10)});
        gpu_ws_set_full_2d(1);  // gameplay
        rec::calls.clear();
    }
    void TearDown() override {
        gpu_set_gp0_source(-1);
        psxws::reset_all();
        gr_set_backend_ops(nullptr);
    }
    // The one drawing call of a packet.
    Call draw(std::initializer_list<u32> packet, i32 source = -1) {
        rec::calls.clear();
        gpu_set_gp0_source(source);
        rec::gp0(packet);
        const auto d = rec::draws();
        return d.size() == 1 ? d[0] : Call{"(none)", {}};
    }
};

TEST_F(WsPrim, HudSpritesAreSquashedAboutTheEdgeOfTheirThird) {
    gpu_ws_configure(16, 9, 0, 1, 1);  // 3/4, HUD-sprite squash on
    struct Case {
        const char* what;
        u32 op;
        int x, w;
        Call expected;
    };
    const Case cases[] = {
        // 16 x 16 sprites: right third about 320, left about 0, centre about 160.
        {"right", 0x7C808080u, 300, 16, {"draw_textured_rect_scaled", {305, 20, 12, 16, 0, 0, 16, 16, 0, 0, 0}}},
        {"left", 0x7C808080u, 10, 16, {"draw_textured_rect_scaled", {8, 20, 12, 16, 0, 0, 16, 16, 0, 0, 0}}},
        {"centre", 0x7C808080u, 152, 16, {"draw_textured_rect_scaled", {154, 20, 12, 16, 0, 0, 16, 16, 0, 0, 0}}},
        // A 40-wide textured rectangle in the right third.
        {"rect", 0x64808080u, 280, 40, {"draw_textured_rect_scaled", {290, 20, 30, 8, 0, 0, 40, 8, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const Call got = (c.op >> 24) == 0x7C ? draw({c.op, V(c.x, 20), 0})
                                              : draw({c.op, V(c.x, 20), 0, (8u << 16) | (u32)c.w});
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // A dot keeps its width of 1; its x moves toward the right edge.
    EXPECT_EQ(draw({0x68FFFFFFu, V(300, 20)}), (Call{"draw_flat_rect", {305, 20, 1, 1, 0x7FFF}}));
    // Untextured variable rectangles are not HUD sprites.
    EXPECT_EQ(draw({0x60FFFFFFu, V(300, 20), (8u << 16) | 16u}), (Call{"draw_flat_rect", {300, 20, 16, 8, 0x7FFF}}));
}

TEST_F(WsPrim, NothingMovesWithoutTheOptionOrOutsideGameplay) {
    gpu_ws_configure(16, 9, 0, 0, 1);  // HUD-sprite squash off, no tag
    const Call plain{"draw_textured_rect", {300, 20, 16, 16, 0, 0, 0, 0, 0}};
    EXPECT_EQ(draw({0x7C808080u, V(300, 20), 0}), plain);
    gpu_ws_configure(16, 9, 0, 1, 0);  // mode 0
    EXPECT_EQ(draw({0x7C808080u, V(300, 20), 0}), plain);
    gpu_ws_configure(16, 9, 0, 1, 1);
    gpu_ws_set_full_2d(0);  // plain 4:3: no gameplay evidence
    EXPECT_EQ(draw({0x7C808080u, V(300, 20), 0}), plain);
}

TEST_F(WsPrim, ATaggedPacketIsSquashedAboutItsAnchorForTwoFrames) {
    gpu_ws_configure(16, 9, kAnchorAddr, 0, 1);  // HUD-sprite squash off: only tags squash
    tag(kPacket, 100);
    const Call squashed{"draw_textured_rect_scaled", {250, 20, 12, 16, 0, 0, 16, 16, 0, 0, 0}};  // 100 + 200*3/4
    EXPECT_EQ(draw({0x7C808080u, V(300, 20), 0}, (i32)kPacket), squashed);
    // The word after the tagged one counts as the same packet (a tag names its link word).
    EXPECT_EQ(draw({0x7C808080u, V(300, 20), 0}, (i32)kPacket + 4), squashed);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    // Another packet is not tagged.
    current_source((i32)kPacket + 64);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    // Two frames later still tagged, three frames later gone.
    s_frame_count += 2;
    current_source((i32)kPacket);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    s_frame_count += 1;
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    EXPECT_EQ(draw({0x7C808080u, V(300, 20), 0}, (i32)kPacket),
              (Call{"draw_textured_rect", {300, 20, 16, 16, 0, 0, 0, 0, 0}}));
}

TEST_F(WsPrim, TagsNeedAnAnchorAndEvictTheHomeSlotWhenTheProbeIsFull) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    tag(kPacket, 10);  // no anchor address: nothing is tagged
    current_source((i32)kPacket);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    gpu_ws_configure(16, 9, kAnchorAddr, 0, 1);
    // Eight keys sharing one home slot (addresses 16 KiB apart) fill its probe.
    for (u32 i = 0; i < 8; i++) tag(kPacket + i * 0x4000u, (i16)i);
    for (u32 i = 0; i < 8; i++) {
        current_source((i32)(kPacket + i * 0x4000u));
        EXPECT_EQ(psx_ws_prim_is_tagged(), 1) << i;
    }
    tag(kPacket + 8 * 0x4000u, 99);  // all live: the home slot (the first key) goes
    current_source((i32)kPacket);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    current_source((i32)(kPacket + 8 * 0x4000u));
    int anchor = 0;
    EXPECT_EQ(ws_tagged_anchor(&anchor), 1);
    EXPECT_EQ(anchor, 99);
}

TEST_F(WsPrim, AxisAlignedQuads) {
    struct Case {
        int x[4], y[4];
        int expected;
    };
    const Case cases[] = {
        {{0, 10, 0, 10}, {0, 0, 5, 5}, 1},
        {{10, 0, 10, 0}, {5, 5, 0, 0}, 1},   // any order of the corners
        {{0, 10, 1, 10}, {0, 0, 5, 5}, 0},   // one vertex a pixel off
        {{0, 0, 0, 0}, {0, 0, 5, 5}, 0},     // no width
        {{0, 10, 0, 0}, {0, 0, 5, 0}, 0},    // a corner twice
    };
    for (const Case& c : cases) EXPECT_EQ(ws_axis_aligned_quad(c.x, c.y), c.expected) << c.x[2] << "," << c.y[3];
}

class WsNativeWide : public WsPrim {
protected:
    void SetUp() override {
        WsPrim::SetUp();
        gpu_ws_configure(16, 9, 0, 0, 2);  // O = 53 on the 320 display
    }
};

TEST_F(WsNativeWide, BackdropQuadsAreStretchedOverTheMargins) {
    struct Case {
        int x0, x1, y1;
        bool option;
        int out0, out1;
    };
    const Case cases[] = {
        {-20, 340, 200, true, -80, 400}, {0, 320, 200, true, -53, 373},
        {0, 320, 60, true, 0, 320},  // too low to be a backdrop
        {30, 320, 200, true, 30, 320},  // does not reach the left side
        {0, 320, 200, false, 0, 320},
    };
    for (const Case& c : cases) {
        gpu_ws_set_nw_backdrop(c.option);
        int x[4] = {c.x0, c.x1, c.x0, c.x1}, y[4] = {0, 0, c.y1, c.y1};
        ws_nw_backdrop_stretch_quad(x, y);
        EXPECT_EQ(x[0], c.out0) << c.x0 << ".." << c.x1;
        EXPECT_EQ(x[1], c.out1) << c.x0 << ".." << c.x1;
        EXPECT_EQ(x[2], c.out0);
        EXPECT_EQ(x[3], c.out1);
    }
}

TEST_F(WsNativeWide, HudInTheOuterThirdsMovesOutward) {
    EXPECT_EQ(ws_nw_hud_shift(10, 16), 0);  // HUD corners off, no left-HUD packets
    gpu_ws_set_nw_hud_corners(1);
    EXPECT_EQ(ws_nw_hud_shift(10, 16), -53);
    EXPECT_EQ(ws_nw_hud_shift(152, 16), 0);
    EXPECT_EQ(ws_nw_hud_shift(300, 16), 53);
    // A textured sprite in the right corner is drawn 53 further right.
    EXPECT_EQ(draw({0x7C808080u, V(300, 20), 0}), (Call{"draw_textured_rect", {353, 20, 16, 16, 0, 0, 0, 0, 0}}));
    // Left-HUD packets move without the corners option.
    gpu_ws_set_nw_hud_corners(0);
    gpu_ws_set_nw_left_hud_packet_range(0xA0060000u, 0x80060100u);  // masked to 29 bits
    current_source((i32)kPacket + 0x10);
    EXPECT_EQ(ws_nw_hud_shift(10, 16), -53);
    current_source((i32)kPacket + 0x100);
    EXPECT_EQ(ws_nw_hud_shift(10, 16), 0);
}

TEST_F(WsNativeWide, FullScreenRectanglesAndTheDrawAreaWiden) {
    int x = 0, y = 0, w = 320, h = 240;
    ws_expand_fullscreen_rect(&x, &y, &w, &h);
    EXPECT_EQ(x, -53);
    EXPECT_EQ(w, 426);
    x = 0, y = 0, w = 300, h = 240;
    ws_expand_fullscreen_rect(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 300);
    rec::gp0({0xE3000000u, 0xE4000000u | 319u | (239u << 10)});
    int l = 0, r = 0;
    draw_area_host_x_bounds(&l, &r);
    EXPECT_EQ(l, -53);
    EXPECT_EQ(r, 372);
    // A drawing area away from the display and any framebuffer keeps its bounds.
    rec::gp0({0xE3000000u | 640u, 0xE4000000u | 700u | (239u << 10)});
    draw_area_host_x_bounds(&l, &r);
    EXPECT_EQ(l, 640);
    EXPECT_EQ(r, 700);
}

TEST_F(WsPrim, OverhangingPolygonsOnTwoFramesRunningWidenThePicture) {
    gpu_ws_configure(16, 9, kAnchorAddr, 0, 1);
    gpu_ws_set_full_2d(0);
    auto frame = [&](int overhangs) {
        tag(kPacket, 0);  // a HUD tag each frame: gameplay
        for (int i = 0; i < overhangs; i++) rec::gp0({0x20000000u, V(-30, 0), V(10, 0), V(0, 10)});
    };
    frame(4);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);  // one frame is not sustained
    s_frame_count++;
    frame(3);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);  // three are not enough
    s_frame_count++;
    frame(4);
    s_frame_count++;
    frame(4);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    s_frame_count += 6;
    frame(0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    s_frame_count++;
    frame(0);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsPrim, TheCensusRecordsEveryDrawingCommand) {
    const u64 first = gpu_ws_census_seq();
    gpu_set_gp0_source((i32)kPacket);
    rec::gp0({0x3C808080u, V(5, 7), 0, 0, V(-9, 7), 0, 0, V(5, 30), 0, 0, V(40, 30), 0});
    rec::gp0({0xE1000000u});  // not a drawing command
    gpu_set_gp0_source(-1);
    rec::gp0({0x60FFFFFFu, V(12, 3), (8u << 16) | 8u});
    ASSERT_EQ(gpu_ws_census_seq(), first + 2);
    const WsCensusRecord* q = ws_census_at(first);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->frame, 500u);
    EXPECT_EQ(q->src_addr, kPacket);
    EXPECT_EQ(q->opcode, 0x3C);
    EXPECT_EQ(q->x, 5);
    EXPECT_EQ(q->y, 7);
    EXPECT_EQ(q->xmin, -9);
    EXPECT_EQ(q->xmax, 40);
    const WsCensusRecord* r = ws_census_at(first + 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->src_addr, 0xFFFFFFFFu);
    EXPECT_EQ(r->xmin, 12);
    EXPECT_EQ(r->xmax, 12);
    EXPECT_EQ(ws_census_at(first + 2), nullptr);
    gpu_ws_census_set(0);
    rec::gp0({0x60FFFFFFu, V(12, 3), (8u << 16) | 8u});
    EXPECT_EQ(gpu_ws_census_seq(), first + 2);
    gpu_ws_census_set(1);
}

}  // namespace
