// Software rasteriser: the internal-scale shadow of VRAM and the wide
// surfaces of native-wide rendering.
#include <vector>

#include "runtime/gpu/sw_backend_cpp.h"
#include "runtime/gpu/sw_raster_cpp.h"
#include "sw_fixture.h"

using namespace swt;

namespace {

// Scaled picture of a VRAM rectangle, s*w x s*h pixels.
std::vector<u32> hires(int x, int y, int w, int h) {
    const int s = gr_scale();
    std::vector<u32> out((size_t)s * w * s * h, 0xDEADBEEF);
    EXPECT_EQ(gr_render_display_hires(out.data(), s * w * 4, x, y, w, h), s * w * s * h);
    return out;
}

// The VRAM rectangle converted at 1x and blown up s times.
std::vector<u32> upscaled(int x, int y, int w, int h, int s) {
    std::vector<u32> one((size_t)w * h);
    gr_render_display(one.data(), w * 4, x, y, w, h);
    std::vector<u32> out((size_t)s * w * s * h);
    for (int j = 0; j < s * h; j++)
        for (int i = 0; i < s * w; i++) out[(size_t)j * s * w + i] = one[(size_t)(j / s) * w + i / s];
    return out;
}

// Rows of the shadow as text ('#' where not black).
std::string hr_coverage(int x, int y, int w, int h) {
    std::vector<u32> out((size_t)w * h);
    const int s = gr_scale();
    // Read whole VRAM pixels and cut the wanted shadow window out.
    const int vw = (x + w + s - 1) / s + 1, vh = (y + h + s - 1) / s + 1;
    std::vector<u32> all((size_t)s * vw * s * vh);
    gr_render_display_hires(all.data(), s * vw * 4, 0, 0, vw, vh);
    std::string r;
    for (int j = y; j < y + h; j++) {
        for (int i = x; i < x + w; i++) r += all[(size_t)j * s * vw + i] != 0xFF000000u ? '#' : '.';
        r += '\n';
    }
    return r;
}

std::string blank(int w, int h) {
    std::string r;
    for (int j = 0; j < h; j++) r += std::string((size_t)w, '.') + "\n";
    return r;
}

// Clears VRAM and the shadow under the region the tests draw into.
void clear() {
    gpu_init();
    gr_fill_rect(0, 0, 64, 64, 0);
}

TEST_F(SwRaster, ScaleRequestIsClampedAndDropsWideSurfaces) {
    gr_wide_configure(368, 24);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    gr_set_scale(0);
    EXPECT_EQ(gr_scale(), 1);
    gr_set_scale(7);
    EXPECT_EQ(gr_scale(), 4);
    EXPECT_EQ(psxsw::g_hr_w, 4096);
    EXPECT_EQ(psxsw::g_hr_h, 2048);
    u32 buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(gr_render_wide_display(buf, 16, 0, 0, 1), 0);  // surface gone
    EXPECT_EQ(buf[0], 1u);
    EXPECT_EQ(psxsw::sw_wide_width(), 368);
    EXPECT_EQ(psxsw::g_wide_off, 24);
    // Re-created on demand at the new scale.
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    std::vector<u32> row(4 * 368 * 4);
    EXPECT_EQ(gr_render_wide_display(row.data(), 4 * 368 * 4, 0, 0, 1), 4 * 368 * 4);
}

TEST_F(SwRaster, HiresAtScaleOneIsTheDisplay) {
    const u16 pix[3] = {0x7FFF, 0x001F, 0x1234};
    upload(5, 6, 3, 1, pix);
    u32 a[3], b[3];
    EXPECT_EQ(gr_render_display_hires(a, 12, 5, 6, 3, 1), 3);
    EXPECT_EQ(gr_render_display(b, 12, 5, 6, 3, 1), 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(a[i], b[i]);
}

TEST_F(SwRaster, ShadowFollowsEveryBlockPrimitiveAtScalesTwoAndThree) {
    std::vector<u16> tex(16 * 4);
    for (size_t i = 0; i < tex.size(); i++) tex[i] = (u16)(0x0421 * (i % 7 + 1) | (i % 3 ? 0 : 0x8000));
    for (int s : {2, 3}) {
        gr_set_scale(s);
        ASSERT_EQ(gr_scale(), s);
        gpu_init();
        gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10)});
        upload(640, 0, 16, 4, tex.data());
        gp0({0x02000000u | C(4, 8, 12), V(0, 0), size(64, 32)});
        gp0({0xE1000000u | page(10, 0, 1, 2)});
        gp0({0x60000000u | C(31, 0, 0), V(2, 2), size(5, 3)});
        gp0({0x66808080u, V(10, 3), T(1, 1), size(12, 3)});  // semi texels blend
        gp0({0x40000000u | C(0, 31, 0), V(1, 20), V(30, 27)});
        gp0({0x80000000u, V(0, 0), V(40, 1), size(20, 8)});
        gp0({0x80000000u, V(0, 0), V(1020, 2), size(8, 4)});  // destination wraps
        gp0({0x80000000u, V(1020, 2), V(0, 40), size(8, 4)});  // source wraps
        gp0({0xE6000003u, 0x60000000u | C(9, 9, 9), V(45, 0), size(4, 10)});
        gp0({0x80000000u, V(8, 2), V(43, 4), size(6, 4)});  // into masked pixels
        const u16 up[5] = {1, 2, 3, 4, 5};
        upload(50, 12, 5, 1, up);
        EXPECT_EQ(hires(0, 0, 64, 48), upscaled(0, 0, 64, 48, s)) << "scale " << s;
        EXPECT_EQ(hires(1016, 0, 8, 8), upscaled(1016, 0, 8, 8, s)) << "scale " << s;
        EXPECT_EQ(px(45, 4) & 0x8000, 0x8000);
    }
}

TEST_F(SwRaster, ShadowTrianglesUseScaledAndSubPixelVertices) {
    gr_set_scale(2);
    clear();
    gr_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    EXPECT_EQ(hr_coverage(0, 0, 9, 4), "########.\n#######..\n######...\n#####....\n");
    // 1.25 maps to 3 in the shadow, -1.25 to -3.
    clear();
    gr_set_precise_triangle(1, 81920, 0, 5 << 16, 0, 81920, 4 << 16);
    gr_draw_flat_triangle(1, 0, 5, 0, 1, 4, 0x7FFF);
    EXPECT_EQ(hr_coverage(0, 0, 11, 1), "...#######.\n");
    clear();
    gr_set_precise_triangle(1, -81920, 0, 4 << 16, 0, 4 << 16, 4 << 16);
    gr_draw_flat_triangle(-1, 0, 4, 0, 4, 4, 0x7FFF);
    EXPECT_EQ(hr_coverage(0, 2, 9, 1), "########.\n");
    // The hand-over held for one triangle only.
    clear();
    gr_draw_flat_triangle(1, 0, 5, 0, 1, 4, 0x7FFF);
    EXPECT_EQ(hr_coverage(0, 0, 11, 1), "..########.\n");
}

TEST_F(SwRaster, CollinearTexturedTriangleDrawsNothingAndEndsTheHandOver) {
    gr_set_scale(2);
    gpu_init();
    const u16 t = 0x7FFF;
    upload(640, 0, 1, 1, &t);
    gr_set_precise_triangle(1, 0, 0, 8 << 16, 1 << 16, 0, 8 << 16);
    gr_draw_textured_triangle(0, 0, 0, 0, 4, 4, 0, 0, 8, 8, 0, 0, 0, 0, page(10, 0, 0, 2));
    EXPECT_EQ(hr_coverage(0, 0, 16, 16), blank(16, 16));
    EXPECT_EQ(coverage(0, 0, 9, 9), blank(9, 9));
    EXPECT_EQ(psxsw::g_precise_valid, 0);
    gr_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    EXPECT_EQ(hr_coverage(0, 0, 9, 1), "########.\n");
}

TEST_F(SwRaster, TransfersKeepTheShadowInStep) {
    gr_set_scale(2);
    gpu_init();
    std::vector<u16> px8(8);
    for (int i = 0; i < 8; i++) px8[i] = (u16)(0x1000 + i);
    gr_vram_transfer_in(1020, 7, 8, 1, px8.data());
    EXPECT_EQ(px(1023, 7), 0x1003);
    EXPECT_EQ(px(0, 7), 0x1004);
    EXPECT_EQ(hires(1020, 7, 8, 1), upscaled(1020, 7, 8, 1, 2));
    gr_vram_write(3, 3, 0x7C00);
    EXPECT_EQ(hires(2, 2, 3, 3), upscaled(2, 2, 3, 3, 2));
    // A whole-VRAM load at scale 3 rebuilds every block.
    gr_set_scale(3);
    std::vector<u16> all(1024 * 512);
    for (size_t i = 0; i < all.size(); i++) all[i] = (u16)(i * 2654435761u >> 16);
    gr_vram_transfer_in(0, 0, 1024, 512, all.data());
    EXPECT_EQ(hires(0, 0, 1024, 512), upscaled(0, 0, 1024, 512, 3));
}

// Native rows of a wide surface at scale s, as 0xFFRRGGBB.
std::vector<u32> wide_rows(int key, int y, int h, int* count = nullptr) {
    const int s = gr_scale(), w = s * psxsw::sw_wide_width();
    std::vector<u32> out((size_t)w * s * h, 0xDEADBEEF);
    const int n = gr_render_wide_display(out.data(), w * 4, key, y, h);
    if (count) *count = n;
    return out;
}

TEST_F(SwRaster, WideSurfaceLifecycle) {
    constexpr int W = 368, M = 24;  // 320 inner pixels
    const u32 red = 0xFFFF0000u, black = 0xFF000000u;
    gr_wide_configure(W, M);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    // A rectangle over the framebuffer's whole width fills the surface's.
    gr_draw_flat_rect(0, 10, 320, 1, 0x001F);
    int n = 0;
    std::vector<u32> r = wide_rows(0, 10, 1, &n);
    EXPECT_EQ(n, W);
    for (int i = 0; i < W; i++) ASSERT_EQ(r[i], red) << i;
    // Others are shifted by the margin.
    gr_draw_flat_rect(10, 11, 4, 1, 0x001F);
    r = wide_rows(0, 11, 1);
    EXPECT_EQ(r[33], black);
    EXPECT_EQ(r[34], red);
    EXPECT_EQ(r[37], red);
    EXPECT_EQ(r[38], black);
    // Four surfaces at most; a fifth key gets none but is remembered.
    for (int key : {320, 640, 960}) EXPECT_NE(gr_wide_set_target(key), nullptr);
    EXPECT_EQ(gr_wide_set_target(100), nullptr);
    EXPECT_EQ(psxsw::g_wide_cur_base, 100);
    gr_draw_flat_rect(100, 12, 2, 1, 0x001F);  // VRAM only
    EXPECT_EQ(px(100, 12), 0x001F);
    // Same width, new margin: surfaces and contents stay.
    gr_wide_configure(W, 30);
    r = wide_rows(0, 11, 1);
    EXPECT_EQ(r[34], red);
    gr_wide_configure(W, M);
    // Readout below the surface repeats its last row; unknown keys give 0.
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    gr_draw_flat_rect(0, 511, 1, 1, 0x03E0);
    r = wide_rows(0, 510, 3);
    EXPECT_EQ(r[W + M], 0xFF00FF00u);
    EXPECT_EQ(r[2 * W + M], 0xFF00FF00u);
    u32 untouched[2] = {7, 7};
    EXPECT_EQ(gr_render_wide_display(untouched, 8, 123, 0, 1), 0);
    EXPECT_EQ(untouched[0], 7u);
    // Whole-surface dump refuses a buffer that is too small.
    std::vector<u32> dump((size_t)W * 512);
    int dw = 0, dh = 0;
    EXPECT_EQ(gr_wide_dump_full(dump.data(), W * 512 - 1, &dw, &dh, 0), 0);
    EXPECT_EQ(dw, 0);
    EXPECT_EQ(gr_wide_dump_full(dump.data(), W * 512, &dw, &dh, 0), W * 512);
    EXPECT_EQ(dw, W);
    EXPECT_EQ(dh, 512);
    EXPECT_EQ(dump[10 * W + 200], red);
    // Disabling the target leaves the surface alone.
    gr_wide_disable_target();
    gr_draw_flat_rect(0, 20, 320, 1, 0x001F);
    EXPECT_EQ(wide_rows(0, 20, 1)[0], black);
    // Width 0 frees everything.
    gr_wide_configure(0, 0);
    EXPECT_EQ(gr_wide_set_target(0), nullptr);
    EXPECT_EQ(psxsw::sw_wide_width(), 0);
}

TEST_F(SwRaster, WideClearsAndMargins) {
    constexpr int W = 368, M = 24;
    gr_wide_configure(W, M);
    gr_wide_clear(0, 5, 2, 0x7C00);  // creates the surface
    std::vector<u32> r = wide_rows(0, 4, 4);
    EXPECT_EQ(r[0], 0xFF000000u);            // row 4
    EXPECT_EQ(r[W], 0xFF0000FFu);            // row 5
    EXPECT_EQ(r[3 * W - 1], 0xFF0000FFu);    // row 6, last column
    EXPECT_EQ(r[3 * W], 0xFF000000u);        // row 7
    gr_wide_clear_margins(0, 0, 512, 0x001F, 1);
    r = wide_rows(0, 5, 1);
    EXPECT_EQ(r[M - 1], 0xFFFF0000u);
    EXPECT_EQ(r[M], 0xFF0000FFu);
    EXPECT_EQ(r[W - M], 0xFF0000FFu);
    gr_wide_clear_margins(0, 0, 512, 0x03E0, 2);
    r = wide_rows(0, 5, 1);
    EXPECT_EQ(r[W - M - 1], 0xFF0000FFu);
    EXPECT_EQ(r[W - M], 0xFF00FF00u);
    EXPECT_EQ(r[0], 0xFFFF0000u);
    // No margin, or a margin of half the width: nothing changes.
    for (int margin : {0, W / 2}) {
        gr_wide_configure(W, margin);
        gr_wide_clear_margins(0, 0, 512, 0x7FFF, 3);
        r = wide_rows(0, 5, 1);
        EXPECT_EQ(r[0], 0xFFFF0000u) << margin;
        EXPECT_EQ(r[W - 1], 0xFF00FF00u) << margin;
    }
}

TEST_F(SwRaster, WideSurfaceAtScaleTwoTakesBlocksAndShiftedPrimitives) {
    gr_set_scale(2);
    constexpr int W = 368, M = 24;
    gr_wide_configure(W, M);
    ASSERT_NE(gr_wide_set_target(320), nullptr);  // framebuffer at VRAM x 320
    gp0({0x40000000u | C(31, 0, 0), V(330, 3), V(331, 3)});
    std::vector<u32> r = wide_rows(320, 3, 1);  // two surface rows of 2W
    const int x0 = 2 * (330 - 320 + M);
    EXPECT_EQ(r[x0 - 1], 0xFF000000u);
    for (int i = x0; i < x0 + 4; i++) {
        EXPECT_EQ(r[i], 0xFFFF0000u) << i;
        EXPECT_EQ(r[2 * W + i], 0xFFFF0000u) << i;
    }
    EXPECT_EQ(r[x0 + 4], 0xFF000000u);
    // A triangle lands at the same shifted, scaled place.
    gp0({0x20000000u | C(0, 31, 0), V(320, 8), V(324, 8), V(320, 12)});
    r = wide_rows(320, 8, 1);
    EXPECT_EQ(r[2 * M - 1], 0xFF000000u);
    EXPECT_EQ(r[2 * M], 0xFF00FF00u);
    EXPECT_EQ(r[2 * M + 7], 0xFF00FF00u);
    EXPECT_EQ(r[2 * M + 8], 0xFF000000u);
    // The wide surface ignores the horizontal drawing area but keeps its rows.
    // (Set on the backend alone: through GP0 the widescreen engine, off here,
    // would also drop the wide target.)
    gr_set_draw_area(320, 20, 639, 30);
    gr_draw_flat_rect(300, 19, 10, 3, 0x7C00);
    r = wide_rows(320, 19, 3);
    EXPECT_EQ(r[0], 0xFF000000u);                        // row 19: above the area
    EXPECT_EQ(r[2 * 2 * W + 2 * (300 - 320 + M)], 0xFF0000FFu);  // row 20, left of the framebuffer
    EXPECT_EQ(px(300, 20), 0);                           // clipped in VRAM
}

TEST_F(SwRaster, BackdropStretchMapsTheFramebufferOntoTheWholeSurface) {
    // Framebuffer at 0, 320 inner pixels in a 400-pixel surface: k = 1.25.
    psxsw::WideMap m{};
    m.c = 320 * 0.5f + 0.0f;
    m.k = 400.0f / 320.0f;
    EXPECT_EQ(psxsw::wide_stretch_x(m, 0), -40);
    EXPECT_EQ(psxsw::wide_stretch_x(m, 320), 360);
    EXPECT_EQ(psxsw::wide_stretch_x(m, 1), -39);   // -38.75
    EXPECT_EQ(psxsw::wide_stretch_x(m, 2), -38);   // -37.5, half away from zero
    EXPECT_EQ(psxsw::wide_stretch_x(m, 318), 358); // 357.5
}

}  // namespace

namespace {

// Rows marked dirty, in order.
std::vector<int> dirty_rows() {
    std::vector<int> rows;
    const u64* m = gpu_vram_dirty_mask();
    for (int r = 0; r < 512; r++)
        if (m[r >> 6] >> (r & 63) & 1) rows.push_back(r);
    return rows;
}

TEST_F(SwRaster, OnlyVramWritesMarkDirtyRows) {
    gr_set_scale(2);
    gr_wide_configure(368, 24);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    // Shadow rows 200..207 and wide rows alike must not reach the VRAM record.
    gp0({0x20000000u | C(31, 0, 0), V(0, 100), V(8, 100), V(0, 104)});
    EXPECT_EQ(dirty_rows(), (std::vector<int>{100, 101, 102, 103}));
    gpu_vram_dirty_clear();
    gp0({0x40000000u | C(31, 0, 0), V(5, 300), V(5, 301)});
    gp0({0x64808080u, V(0, 400), T(0, 0), size(4, 2)});  // texels all 0: nothing written
    EXPECT_EQ(dirty_rows(), (std::vector<int>{300, 301}));
    gpu_vram_dirty_clear();
    gp0({0x80000000u, V(0, 0), V(0, 510), size(4, 3)});  // copy wraps to rows 510, 511, 0
    gp0({0x02000000u, V(0, 20), size(16, 2)});
    EXPECT_EQ(dirty_rows(), (std::vector<int>{0, 20, 21, 510, 511}));
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(SwRaster, ResetKeepsScaleAndShadow) {
    gr_set_scale(2);
    gpu_init();
    gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10)});
    gp0({0x60000000u | C(31, 0, 0), V(1, 1), size(2, 2)});
    gpu_write_gp1(0);
    EXPECT_EQ(gr_scale(), 2);
    EXPECT_EQ(hires(0, 0, 4, 4), upscaled(0, 0, 4, 4, 2));
    EXPECT_EQ(hires(1, 1, 1, 1)[0], 0xFFFF0000u);
}

TEST_F(SwRaster, WideTileDrawsIntoTheBandOfTheCurrentSurface) {
    constexpr int W = 368, M = 24;
    std::vector<u16> tex(16 * 16);
    for (int i = 0; i < 16 * 16; i++) tex[i] = (u16)(i + 1);
    upload(640, 0, 16, 16, tex.data());
    gr_wide_configure(W, M);
    // Without a current surface nothing happens.
    psxsw::sw_wide_emit_tile(0, 10, 230, 0, 0, 0, 0, page(10, 0, 0, 2), 0x808080, 0, 0, 0);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    psxsw::sw_wide_emit_tile(0, 10, 230, 0, 0, 0, 0, page(10, 0, 0, 2), 0x404040, 0, 0, 1);
    // Raw texels, placed at x + margin; the band ends at row 239.
    std::vector<u32> r = wide_rows(0, 230, 12);
    EXPECT_EQ(r[33], 0xFF000000u);
    EXPECT_EQ(r[34], 0xFF080000u);                   // texel 1: red 1
    EXPECT_EQ(r[9 * W + 34 + 15], 0xFF002900u);      // row 239: texel (15, 9) = 160, green 5
    EXPECT_EQ(r[10 * W + 34], 0xFF000000u);          // row 240 outside the band
    // The tile's colour, raw flag and blending stay for later primitives.
    EXPECT_EQ(psxsw::g_mod_r, 8);
    EXPECT_EQ(psxsw::g_raw_texture, 1);
}

}  // namespace
