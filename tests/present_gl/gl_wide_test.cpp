// Native-wide surfaces on the OpenGL backend: the same scene drawn by the
// software backend and by OpenGL into a 426-column surface (53-column
// margins) and the two pictures compared; then the surfaces' own rules (the
// fast path, the backdrop stretch, the slot limit, re-configuration, the
// ablation modes) and the wide present in the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl_test_support.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_present.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

using namespace gltest;

namespace {

constexpr int kW = 426, kM = 53;  // 16:9 from a 320-pixel framebuffer
constexpr int kRows = 240;

// The backends widen 5-bit channels differently (c * 8 on OpenGL, with the
// top bits repeated below on the software side): pictures are compared as
// the 15-bit colours they show.
u16 c15(u32 argb) { return (u16)((argb >> 19 & 31) | (argb >> 11 & 31) << 5 | (argb >> 3 & 31) << 10); }
constexpr u16 kRed = 0x001F, kGreen = 0x03E0, kBlack = 0;
constexpr u16 kMargin = 0x0210;     // 16/31 red, 16/31 green
constexpr u16 kBackdrop = 0x0010;   // 16/31 red

// A 16 x 16 texture of 15-bit texels at VRAM (640, 0): four quadrants.
void upload_texture() {
    std::vector<u16> px(256);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) px[y * 16 + x] = (u16)(x < 8 ? (y < 8 ? 0x001F : 0x03E0) : (y < 8 ? 0x7C00 : 0x7FFF));
    upload(640, 0, 16, 16, px);
}

// The scene, drawn on whichever backend is active: margins cleared, then
// primitives that reach into the margins, stay inside the middle or span it.
void draw_scene() {
    upload_texture();
    gr_wide_configure(kW, kM);
    EXPECT_NE(gr_wide_set_target(0), nullptr);
    gr_wide_clear_margins(0, 0, 512, 0x0210, 3);
    // A full-width background colour in rows 200..239 fills the margins too.
    gp0({0x60000080u, xy(0, 200), (40u << 16) | 320u});
    gp0({0x600000F8u, xy(-40, 10), (30u << 16) | 100u});   // red, into the left margin
    gp0({0x6000F800u, xy(280, 50), (30u << 16) | 80u});    // green, into the right margin
    gp0({0x60F80000u, xy(100, 100), (20u << 16) | 60u});   // blue, inside the middle
    gp0({0x200000F8u, xy(-30, 120), xy(40, 120), xy(-30, 170)});  // red triangle, left margin
    // Raw textured rectangle over the right edge: texture page (640, 0), 15-bit.
    gp0({0xE100010Au, 0x65000000u, xy(300, 140), 0x00000000u, (16u << 16) | 40u});
    gp0({0x4000F800u, xy(-50, 190), xy(370, 190)});  // green line across the whole surface
}

// A surface's picture: kRows rows of kW 15-bit colours.
std::vector<u16> read_surface() {
    std::vector<u32> px((size_t)kW * kRows, 0x12345678u);
    EXPECT_EQ(gr_render_wide_display(px.data(), kW * 4, 0, 0, kRows), kW * kRows);
    std::vector<u16> out(px.size());
    size_t opaque = 0;
    for (size_t i = 0; i < px.size(); i++) {
        opaque += px[i] >> 24 == 0xFF;
        out[i] = c15(px[i]);
    }
    EXPECT_EQ(opaque, px.size());  // read-outs are opaque
    return out;
}

struct Diff {
    int count = 0, first = -1;
};
Diff compare(const std::vector<u16>& a, const std::vector<u16>& b) {
    Diff d;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i] && d.count++ == 0) d.first = (int)i;
    return d;
}

class GlWide : public testing::Test {
protected:
    void SetUp() override {
        if (!window()) GTEST_SKIP() << "no X display with OpenGL (run under xvfb-run)";
        ASSERT_TRUE(gl_session(1));
        gr_wide_configure(0, 0);
        gl_renderer_set_wide_fast(1);
        gl_renderer_set_ws_ablate(0);
    }
    void TearDown() override {
        gr_wide_configure(0, 0);
        gl_renderer_set_wide_fast(1);
        gl_renderer_set_ws_ablate(0);
        g_ws_bd_phase_mode = 1;
        g_ws_bd_stretch_pct = 0;
        g_ws_bd_stretch_on = 1;
    }
    static u16 at(const std::vector<u16>& px, int x, int y) { return px[(size_t)y * kW + x]; }
};

}  // namespace

// The side areas as the software backend draws them: the OpenGL surface
// (second draws in the margins, the middle copied from the hi-res target)
// shows the same picture, the fast path on or off. Only the line's far end
// pixel may differ (OpenGL leaves the last pixel of a line out).
TEST_F(GlWide, SidesMatchTheSoftwareBackend) {
    sw_session();
    draw_scene();
    const std::vector<u16> sw = read_surface();
    gr_wide_configure(0, 0);
    // The software picture itself: VRAM column 0 lands at surface column 53.
    EXPECT_EQ(at(sw, 0, 10), kMargin);
    EXPECT_EQ(at(sw, kM - 40, 15), kRed);
    EXPECT_EQ(at(sw, kM + 59, 15), kRed);
    EXPECT_EQ(at(sw, kM + 60, 15), kBlack);
    EXPECT_EQ(at(sw, 0, 220), kBackdrop);
    EXPECT_EQ(at(sw, kW - 1, 220), kBackdrop);

    for (int fast = 1; fast >= 0; fast--) {
        SCOPED_TRACE(fast ? "fast path" : "every draw twice");
        ASSERT_TRUE(gl_session(1));
        gl_renderer_set_wide_fast(fast);
        draw_scene();
        const std::vector<u16> gl = read_surface();
        gr_wide_configure(0, 0);
        const Diff d = compare(sw, gl);
        EXPECT_LE(d.count, 1) << "first difference at (" << d.first % kW << ", " << d.first / kW << "): software "
                              << std::hex << (d.first >= 0 ? sw[d.first] : 0) << " OpenGL "
                              << (d.first >= 0 ? gl[d.first] : 0);
        if (d.count == 1) {
            EXPECT_EQ(d.first, 190 * kW + kM + 370);  // the line's last pixel
        }
    }
}

// With the fast path a draw that stays inside the middle and is no stretch
// candidate (untextured draws are, while the backdrop stretch is on) is not
// repeated into the surface (the middle is copied at read-out instead); one
// reaching x = -10 is.
TEST_F(GlWide, TheFastPathSkipsDrawsInsideTheMiddle) {
    g_ws_bd_stretch_on = 0;
    gr_wide_configure(kW, kM);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    gp0({0x200000F8u, xy(10, 10), xy(300, 10), xy(10, 100)});    // inside
    gp0({0xE3000000u});  // the drawing area set again: the batch is drawn on its own
    // (and the widescreen engine, off here, drops the wide target: select it again)
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    gp0({0x2000F800u, xy(-10, 120), xy(100, 120), xy(-10, 200)});  // reaches the margin
    gl_renderer_set_wide_fast(0);  // read the surface without the copy
    const std::vector<u16> px = read_surface();
    EXPECT_EQ(at(px, kM + 20, 20), kBlack);  // the first triangle never reached it
    EXPECT_EQ(at(px, kM - 5, 125), kGreen);
    EXPECT_EQ(at(px, kM + 20, 125), kGreen);
    gl_renderer_set_wide_fast(1);
    EXPECT_EQ(at(read_surface(), kM + 20, 20), kRed);
}

// A backdrop (phase mode off: a textured primitive within the threshold of
// the framebuffer) is stretched about the middle: by 426/320 = 1.33125 with
// the automatic percent, so a full-width picture fills the surface, and by
// 1.2 at 120 %.
TEST_F(GlWide, BackdropsStretchOverTheMargins) {
    g_ws_bd_phase_mode = 0;
    upload_texture();
    struct Case {
        int pct;
        int first_col;  // first surface column the stretched picture covers
    };
    for (const Case c : {Case{0, 0}, Case{120, 21}}) {
        SCOPED_TRACE(c.pct);
        g_ws_bd_stretch_pct = c.pct;
        gr_wide_configure(kW, kM);
        ASSERT_NE(gr_wide_set_target(0), nullptr);
        gr_wide_clear(0, 0, 512, 0);
        // A 320-wide textured rectangle (the 16 x 16 texture repeated by the
        // texture window would be needed for more; its first column is red).
        gp0({0xE100010Au, 0x65000000u, xy(0, 20), 0x00000000u, (8u << 16) | 320u});
        const std::vector<u16> px = read_surface();
        EXPECT_EQ(at(px, c.first_col + 1, 22), kRed);
        if (c.first_col > 1) {
            EXPECT_EQ(at(px, c.first_col - 2, 22), kBlack);
        }
        gr_wide_configure(0, 0);
    }
}

// Surfaces: one per framebuffer base, four at most; the same width keeps
// them, another frees them.
TEST_F(GlWide, SurfacesPerBaseAndReconfiguration) {
    gr_wide_configure(kW, kM);
    for (int base : {0, 320, 640, 960}) EXPECT_NE(gr_wide_set_target(base), nullptr) << base;
    EXPECT_EQ(gr_wide_set_target(100), nullptr);  // a fifth base
    std::vector<u32> px((size_t)kW * kRows);
    EXPECT_EQ(gr_render_wide_display(px.data(), kW * 4, 100, 0, kRows), 0);
    EXPECT_EQ(gr_render_wide_display(px.data(), kW * 4, 320, 0, kRows), kW * kRows);

    gr_wide_configure(kW, kM);
    EXPECT_EQ(gr_render_wide_display(px.data(), kW * 4, 320, 0, kRows), kW * kRows);
    gr_wide_configure(400, 40);
    EXPECT_EQ(gr_render_wide_display(px.data(), kW * 4, 320, 0, kRows), 0);
    gr_wide_configure(0, 0);
    EXPECT_EQ(gr_wide_set_target(0), nullptr);

    // A dump holds as many whole rows as fit.
    gr_wide_configure(kW, kM);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    int w = 0, h = 0;
    EXPECT_EQ(gr_wide_dump_full(px.data(), kW * 10 + 5, &w, &h, 0), kW * 10);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(gr_wide_dump_full(px.data(), kW - 1, &w, &h, 0), 0);
}

// Ablation 1: no primitive, wide clear or backdrop fill reaches a surface;
// only the copy of the middle does.
TEST_F(GlWide, AblationOneLeavesOnlyTheMiddleCopy) {
    gl_renderer_set_ws_ablate(1);
    gr_wide_configure(kW, kM);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    gr_wide_clear(0, 0, 512, 0x001F);
    gr_wide_clear_margins(0, 0, 512, 0x001F, 3);
    gp0({0x60000080u, xy(0, 200), (40u << 16) | 320u});
    gp0({0x600000F8u, xy(-40, 10), (30u << 16) | 100u});
    const std::vector<u16> px = read_surface();
    EXPECT_EQ(at(px, 5, 15), kBlack);
    EXPECT_EQ(at(px, 5, 220), kBlack);
    EXPECT_EQ(at(px, kM + 10, 15), kRed);
    EXPECT_EQ(at(px, kM + 10, 220), kBackdrop);
}

// The wide present shows the whole surface at the display aspect, margins
// and all; a base without a surface is refused (the caller then stages the
// frame on the CPU).
TEST_F(GlWide, TheWidePresentShowsTheSurface) {
    resize_window(kWinW, kWinH);
    gl_renderer_set_display_aspect(16, 9);
    gr_wide_configure(kW, kM);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    gr_wide_clear_margins(0, 0, 512, 0x001F, 3);
    gp0({0x0200F800u, xy(0, 0), (240u << 16) | 320u});
    EXPECT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 0);
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    // The first present at a new window size may not reach the X server.
    gl_renderer_invalidate_present();
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    Capture c;
    ASSERT_TRUE(grab_window(c));
    ASSERT_EQ(c.w, kWinW);
    ASSERT_EQ(c.h, kWinH);
    EXPECT_EQ(c.at(100, 540), 0xF80000u);   // the left margin
    EXPECT_EQ(c.at(1850, 540), 0xF80000u);  // the right one
    EXPECT_EQ(c.at(960, 540), 0x00FF00u);   // the framebuffer in the middle (a fill: full range)
    GlPresentRecord r{};
    ASSERT_TRUE(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r));
    EXPECT_STREQ(gl_present_path_name(r.path), "wide");
    EXPECT_EQ(r.src_w, kW);
    EXPECT_EQ(g_bdg_w, kW);
    EXPECT_EQ(g_bdg_off, kM);
    EXPECT_EQ(g_bdg_cur, 1);
    gl_renderer_set_display_aspect(4, 3);
}
