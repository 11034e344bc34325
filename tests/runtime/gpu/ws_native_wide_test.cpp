// Native-wide rendering support: the framebuffer list, the wide target the
// renderer is told to draw into, the margin clears, the split-screen tracker
// and the netplay local viewport's drawing target; and, on the software
// renderer, geometry beyond the 4:3 screen reaching the wide surface.
#include <gtest/gtest.h>

#include <vector>

#include "recording_backend.h"
#include "runtime/core/run_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_native_wide.h"
#include "runtime/gpu/ws_state_cpp.h"

using rec::Call;

namespace {

void display_start(int x, int y = 0) { gpu_write_gp1(0x05000000u | (u32)x | ((u32)y << 10)); }

// A drawing area set from empty (right and bottom first), so that the
// half-set areas on the way are empty too.
void area(int l, int t, int r, int b) {
    rec::gp0({0xE4000000u, 0xE3000000u});
    rec::gp0({0xE3000000u | (u32)l | ((u32)t << 10), 0xE4000000u | (u32)r | ((u32)b << 10)});
}

struct Split {
    int active, left, right;
    bool operator==(const Split& o) const { return active == o.active && left == o.left && right == o.right; }
};
std::ostream& operator<<(std::ostream& os, const Split& s) {
    return os << "{" << s.active << ", " << s.left << ", " << s.right << "}";
}
Split split() {
    Split s{};
    gpu_vertical_split_debug(&s.active, &s.left, &s.right);
    return s;
}

class WsNwTarget : public ::testing::Test {
protected:
    void SetUp() override {
        rec::install_and_reset();
        psxws::reset_all();
        psxgpu::ws_fb_n = 0;
        s_frame_count = 2000;
        gpu_write_gp1(0x08000001u);  // 320 x 240
        gpu_write_gp1(0x03000000u);
        gpu_ws_set_full_2d(1);  // gameplay: the frame is not plain 4:3
        rec::calls.clear();
    }
    void TearDown() override {
        psxws::reset_all();
        psxgpu::ws_fb_n = 0;
        gr_set_backend_ops(nullptr);
    }
    // The last wide-target call: {"wide_set_target", {x}} or {"wide_disable_target", {}}.
    Call last_target() {
        Call last{"none", {}};
        for (const Call& c : rec::calls)
            if (c.op == "wide_set_target" || c.op == "wide_disable_target") last = c;
        return last;
    }
};

TEST_F(WsNwTarget, DisplayStartsMakeTheFramebufferList) {
    struct Case {
        std::vector<int> starts, list;
    };
    const Case cases[] = {
        {{0, 320, 0, 320, 0}, {0, 320}},                 // double buffer side by side
        {{0, 64, 128, 192, 256}, {64, 128, 192, 256}},   // a fifth drops the oldest
        {{0, 64, 128, 192, 64, 0}, {0, 64, 128, 192}},   // known ones change nothing
    };
    for (const Case& c : cases) {
        psxgpu::ws_fb_n = 0;
        for (int x : c.starts) display_start(x);
        std::vector<int> list(psxgpu::ws_fb_base, psxgpu::ws_fb_base + psxgpu::ws_fb_n);
        EXPECT_EQ(list, c.list) << "after " << c.starts.size() << " starts";
    }
    gpu_write_gp1(0x00000000u);  // a GPU reset keeps the list
    EXPECT_EQ(psxgpu::ws_fb_n, 4);
}

TEST_F(WsNwTarget, TheWideTargetFollowsTheDrawingArea) {
    display_start(320);
    display_start(0);  // shown: x 0; known: 320, 0
    struct Case {
        const char* what;
        int mode, full_2d, local_viewport;
        int l, t, r, b;
        Call target;
    };
    const Call none{"wide_disable_target", {}};
    const Case cases[] = {
        {"over the display", 2, 1, 0, 0, 0, 319, 239, {"wide_set_target", {0}}},
        {"overlapping its corner", 2, 1, 0, 300, 200, 700, 400, {"wide_set_target", {0}}},
        {"off screen at a known base", 2, 1, 0, 320, 0, 639, 239, {"wide_set_target", {320}}},
        {"off screen elsewhere", 2, 1, 0, 640, 0, 959, 239, none},
        {"anamorphic mode", 1, 1, 0, 0, 0, 319, 239, none},
        {"a plain 4:3 frame", 2, 0, 0, 0, 0, 319, 239, none},
        {"local viewport, no split screen", 2, 1, 1, 320, 0, 639, 239, none},
    };
    for (const Case& c : cases) {
        gpu_ws_set_full_2d(c.full_2d);
        gpu_ws_set_netplay_local_viewport(c.local_viewport, 0);
        gpu_ws_configure(16, 9, 0, 0, c.mode);
        rec::calls.clear();
        area(c.l, c.t, c.r, c.b);
        EXPECT_EQ(last_target(), c.target) << c.what;
        const auto configured = rec::named("wide_configure");
        if (c.target.op == "wide_set_target") {
            EXPECT_EQ(configured.back(), (Call{"wide_configure", {426, 53}})) << c.what;
        } else if (c.mode != 2 || !c.full_2d) {
            EXPECT_TRUE(configured.empty()) << c.what;
        }
    }
}

TEST_F(WsNwTarget, FillsAndBlankingClearTheMargins) {
    display_start(0);
    display_start(320);
    gpu_ws_configure(16, 9, 0, 0, 2);
    rec::calls.clear();
    // A fill at a framebuffer's x (rounded down to 16) clears its whole wide rows.
    rec::gp0({0x02102030u, (8u << 16) | 327u, (100u << 16) | 320u});
    rec::gp0({0x02000000u, 0u | 512u, (10u << 16) | 64u});  // no framebuffer at 512
    const u16 colour = 0x30 >> 3 | (0x20 >> 3) << 5 | (0x10 >> 3) << 10;
    EXPECT_EQ(rec::named("wide_clear"), (std::vector<Call>{{"wide_clear", {320, 8, 100, colour}}}));

    // Switching the display off clears every known margin, with the option on.
    gpu_write_gp1(0x03000001u);
    EXPECT_TRUE(rec::named("wide_clear_margins").empty());
    gpu_write_gp1(0x03000000u);
    gpu_ws_set_clear_reveal(1);
    gpu_write_gp1(0x03000001u);
    gpu_write_gp1(0x03000001u);  // already off: nothing more
    EXPECT_EQ(rec::named("wide_clear_margins"),
              (std::vector<Call>{{"wide_clear_margins", {0, 0, 512, 0, 3}}, {"wide_clear_margins", {320, 0, 512, 0, 3}}}));
}

TEST_F(WsNwTarget, DrawingAreasOfADisplayHalfAreTracked) {
    // The edge tolerance f is 8 below a width of 288, else width / 32.
    struct Case {
        const char* what;
        u32 hres;  // 0: 256 wide (f 8, mid 128), 1: 320 wide (f 10, mid 160)
        std::vector<std::vector<int>> areas;  // l, t, r, b each
        Split after_vblank;
    };
    const Case cases[] = {
        {"left half", 1, {{0, 0, 159, 239}}, {0, 0, 255}},
        {"left half ending at mid - f - 1", 1, {{0, 0, 149, 239}}, {0, 0, 255}},
        {"one pixel narrower", 1, {{0, 0, 148, 239}}, {0, 255, 255}},
        {"ending at mid + f - 1", 1, {{10, 0, 169, 239}}, {0, 0, 255}},
        {"one pixel wider", 1, {{0, 0, 170, 239}}, {0, 255, 255}},
        {"256 wide: ending at mid - f - 1", 0, {{8, 0, 119, 239}}, {0, 0, 255}},
        {"256 wide: one pixel narrower", 0, {{0, 0, 118, 239}}, {0, 255, 255}},
        {"256 wide: starting at mid + f", 0, {{136, 0, 255, 239}}, {0, 255, 0}},
        {"256 wide: starting past it", 0, {{137, 0, 255, 239}}, {0, 255, 255}},
        {"right half", 1, {{160, 0, 319, 239}}, {0, 255, 0}},
        {"right half ending short", 1, {{160, 0, 308, 239}}, {0, 255, 255}},
        {"whole display", 1, {{0, 0, 319, 239}}, {0, 255, 255}},
        {"both halves", 1, {{0, 0, 159, 239}, {160, 0, 319, 239}}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        gpu_write_gp1(0x08000000u | c.hres);
        ws_split_reset();
        for (const auto& a : c.areas) area(a[0], a[1], a[2], a[3]);
        ws_vblank_age_trackers();
        EXPECT_EQ(split(), c.after_vblank) << c.what;
    }
    // Ages grow by one per frame; the split holds for 8 frames without halves.
    for (int i = 0; i < 8; i++) ws_vblank_age_trackers();
    EXPECT_EQ(split(), (Split{1, 8, 8}));
    ws_vblank_age_trackers();
    EXPECT_EQ(split(), (Split{0, 9, 9}));
    // A GPU reset forgets both halves.
    area(0, 0, 159, 239);
    area(160, 0, 319, 239);
    ws_vblank_age_trackers();
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(split(), (Split{0, 255, 255}));
}

TEST_F(WsNwTarget, ASplitNeedsATallEnoughDisplayAndAStableSize) {
    // 120 lines: never recorded.
    gpu_write_gp1(0x07000000u | (136u << 10) | 16u);
    area(0, 0, 159, 119);
    area(160, 0, 319, 119);
    ws_vblank_age_trackers();
    EXPECT_EQ(split(), (Split{0, 255, 255}));
    gpu_write_gp1(0x07000000u | (256u << 10) | 16u);  // 240 lines again

    area(0, 0, 159, 239);
    area(160, 0, 319, 239);
    ws_vblank_age_trackers();
    ASSERT_EQ(split(), (Split{1, 0, 0}));
    // The display becomes 256 wide: the ages restart at the next vblank...
    gpu_write_gp1(0x08000000u);
    area(0, 0, 255, 239);
    ws_vblank_age_trackers();
    EXPECT_EQ(split(), (Split{0, 255, 255}));
    // ...and read 0 when both halves are drawn at the new size in that frame.
    gpu_write_gp1(0x08000001u);
    area(0, 0, 159, 239);
    area(160, 0, 319, 239);
    ws_vblank_age_trackers();
    EXPECT_EQ(split(), (Split{1, 0, 0}));
}

TEST_F(WsNwTarget, TheLocalViewportDrawsIntoItsWidenedHalf) {
    display_start(0);
    gpu_ws_set_netplay_local_viewport(1, 1);  // the right half is ours
    gpu_ws_configure(16, 9, 0, 0, 2);
    area(0, 0, 159, 239);
    area(160, 0, 319, 239);
    ws_vblank_age_trackers();
    ASSERT_EQ(gpu_last_frame_vertical_split_screen(), 1);
    // H 160, T = (16 * 240 + 4) / 9 = 427, E = 267: base 160, width 160 + 266.
    rec::calls.clear();
    area(160, 0, 319, 239);
    int x = -1;
    EXPECT_EQ(ws_local_viewport_draw_target(&x), 1);
    EXPECT_EQ(x, 160);
    EXPECT_EQ(last_target(), (Call{"wide_set_target", {160}}));
    EXPECT_EQ(rec::named("wide_configure").back(), (Call{"wide_configure", {426, 133}}));
    // The other player's half is not widened.
    area(0, 0, 159, 239);
    EXPECT_EQ(ws_local_viewport_draw_target(&x), 0);
    EXPECT_EQ(last_target(), (Call{"wide_disable_target", {}}));
}

// The software renderer: a rectangle left of the 4:3 screen lands in the
// wide surface's left margin, one on screen in its middle.
TEST(WsNativeWideSoftware, GeometryBeyondTheScreenReachesTheWideSurface) {
    gr_set_backend_ops(nullptr);
    gpu_init();
    gr_set_scale(1);
    psxws::reset_all();
    s_frame_count = 3000;
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x05000000u);
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    area(0, 0, 319, 239);
    ASSERT_EQ(ws_nw_present_width(), 426);
    const u16 green = 0x03E0;
    rec::gp0({0x60000000u | 0xF8u, (100u << 16) | (u32)(-40 & 0x7FF), (20u << 16) | 30u});  // x -40..-11
    rec::gp0({0x60000000u | 0xF800u, (100u << 16) | 150u, (20u << 16) | 10u});          // x 150..159
    std::vector<u32> wide((size_t)426 * 512);
    int w = 0, h = 0;
    ASSERT_EQ(gr_active_ops()->wide_dump_full(wide.data(), (int)wide.size(), &w, &h, 0), 426 * 512);
    ASSERT_EQ(w, 426);
    auto at = [&](int x, int y) { return wide[(size_t)y * 426 + (size_t)(x + 53)] & 0xFFFFFFu; };
    const u32 black = at(-53, 0);
    EXPECT_NE(at(-40, 110), black);
    EXPECT_NE(at(-11, 110), black);
    EXPECT_EQ(at(-10, 110), black);
    EXPECT_EQ(at(-41, 110), black);
    EXPECT_NE(at(155, 110), black);
    EXPECT_NE(at(-20, 110), at(155, 110));  // red and green
    // VRAM holds only what lies inside the drawing area.
    EXPECT_EQ(gpu_vram_peek(0, 110), 0);
    EXPECT_EQ(gpu_vram_peek(155, 110), green);
    psxws::reset_all();
    gr_wide_configure(0, 0);
}

}  // namespace
