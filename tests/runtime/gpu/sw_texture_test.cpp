// Software rasteriser, textured primitives: texel fetch at each depth through
// the CLUT and the texture window, modulation, transparency, sprites and
// mirrored quads, filtering and perspective weights.
#include <vector>

#include "runtime/gpu/sw_backend_cpp.h"
#include "sw_fixture.h"

using namespace swt;

namespace {

constexpr int kPageX = 640;  // texture page 10
constexpr int kClutY = 480;

// Draw mode with texture page 10 at the given depth and blend mode.
void draw_mode(int depth, int blend = 0) { gp0({0xE1000000u | page(10, 0, blend, depth)}); }

// A 15-bit texture whose texel (u, v) is u + 1 + 256 * v, for v 0..3.
void direct_texture() {
    std::vector<u16> t(256 * 4);
    for (int v = 0; v < 4; v++)
        for (int u = 0; u < 256; u++) t[v * 256 + u] = (u16)(u + 1 + 256 * v);
    upload(kPageX, 0, 256, 4, t.data());
}
u16 direct(int u, int v) { return (u16)(u + 1 + 256 * v); }

TEST_F(SwRaster, TexelFetchAtEachDepthThroughTheClut) {
    // 4-bit: index (u + v) & 15; four texels per VRAM pixel, low nibble first.
    std::vector<u16> t4(4 * 4);
    for (int v = 0; v < 4; v++)
        for (int k = 0; k < 4; k++) {
            u16 w = 0;
            for (int n = 0; n < 4; n++) w |= (u16)(((4 * k + n + v) & 15) << (4 * n));
            t4[v * 4 + k] = w;
        }
    // 8-bit: index 16 * v + 3 * u + 1; two texels per pixel, low byte first.
    std::vector<u16> t8(8 * 4);
    for (int v = 0; v < 4; v++)
        for (int k = 0; k < 8; k++)
            t8[v * 8 + k] = (u16)(((16 * v + 6 * k + 1) & 0xFF) | (((16 * v + 6 * k + 4) & 0xFF) << 8));
    std::vector<u16> lut(256);
    for (int i = 0; i < 256; i++) lut[i] = (u16)(0x2000 + i);
    upload(0, kClutY, 256, 1, lut.data());

    upload(kPageX, 0, 4, 4, t4.data());
    draw_mode(0);
    gp0({0x64808080u, V(0, 0), T(0, 0, clut(0, kClutY)), size(16, 4)});
    for (int v = 0; v < 4; v++)
        for (int u = 0; u < 16; u++) ASSERT_EQ(px(u, v), 0x2000 + ((u + v) & 15)) << u << "," << v;

    upload(kPageX, 0, 8, 4, t8.data());
    draw_mode(1);
    gp0({0x64808080u, V(0, 10), T(0, 0, clut(0, kClutY)), size(16, 4)});
    for (int v = 0; v < 4; v++)
        for (int u = 0; u < 16; u++) ASSERT_EQ(px(u, 10 + v), 0x2000 + ((16 * v + 3 * u + 1) & 0xFF)) << u << "," << v;

    direct_texture();
    draw_mode(2);
    gp0({0x64808080u, V(0, 20), T(3, 1, clut(0, kClutY)), size(16, 2)});
    for (int v = 0; v < 2; v++)
        for (int u = 0; u < 16; u++) ASSERT_EQ(px(u, 20 + v), direct(u + 3, v + 1)) << u << "," << v;
}

TEST_F(SwRaster, TransparentAndSemiTransparentTexels) {
    const u16 lut[4] = {0x0000, 0x8000, (u16)(0x8000 | P(8, 8, 8)), P(8, 8, 8)};
    upload(0, kClutY, 4, 1, lut);
    const u16 tex = 0x3210;  // texels 0, 1, 2, 3
    upload(kPageX, 0, 1, 1, &tex);
    gp0({0x02000000u | C(10, 10, 10), V(0, 0), size(16, 2)});
    draw_mode(0, 0);
    gp0({0x64808080u, V(0, 0), T(0, 0, clut(0, kClutY)), size(4, 1)});  // opaque
    gp0({0x66808080u, V(0, 1), T(0, 0, clut(0, kClutY)), size(4, 1)});  // semi-transparent
    const u16 opaque[4] = {P(10, 10, 10), 0x0000, P(8, 8, 8), P(8, 8, 8)};
    const u16 semi[4] = {P(10, 10, 10), P(5, 5, 5), P(9, 9, 9), P(8, 8, 8)};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(px(i, 0), opaque[i]) << i;
        EXPECT_EQ(px(i, 1), semi[i]) << i;
    }
}

TEST_F(SwRaster, ModulationAndRawTexels) {
    const u16 texel = P(20, 31, 8);
    upload(kPageX, 0, 1, 1, &texel);
    draw_mode(2);
    gp0({0x64000000u | C(8, 31, 16), V(0, 0), T(0, 0), size(1, 1)});
    EXPECT_EQ(px(0, 0), P(10, 31, 8));  // 160 >> 4; 961 >> 4 clamped; neutral
    gp0({0x65000000u | C(8, 31, 16), V(1, 0), T(0, 0), size(1, 1)});
    EXPECT_EQ(px(1, 0), texel);
}

TEST_F(SwRaster, SpriteTexelsWrapAtThePageEdge) {
    direct_texture();
    draw_mode(2);
    gp0({0x64808080u, V(0, 0), T(250, 0), size(16, 1)});
    for (int i = 0; i < 16; i++) EXPECT_EQ(px(i, 0), direct((250 + i) & 255, 0)) << i;
}

TEST_F(SwRaster, TextureWindow) {
    direct_texture();
    draw_mode(2);
    // Mask 0x1F, offset 0: u keeps its low three bits.
    gp0({0xE2000000u | 0x1Fu, 0x64808080u, V(0, 0), T(0, 0), size(16, 1)});
    for (int i = 0; i < 16; i++) EXPECT_EQ(px(i, 0), direct(i & 7, 0)) << i;
    // Mask 0x1E with offset 2 forces bit 4 of u and clears bits 5-7; the
    // y window (mask 0x1F, offset 0) pins v to 0..7, here 2 -> 2 and 9 -> 1.
    gp0({0xE2000000u | 0x1Eu | (0x1Fu << 5) | (2u << 10), 0x64808080u, V(0, 1), T(32, 2), size(8, 1)});
    for (int i = 0; i < 8; i++) EXPECT_EQ(px(i, 1), direct(16 + i, 2)) << i;
    gp0({0x64808080u, V(0, 2), T(0, 9), size(1, 1)});
    EXPECT_EQ(px(0, 2), direct(16, 1));
}

TEST_F(SwRaster, MirroredAndStretchedQuadSprites) {
    direct_texture();
    const u32 pg = page(10, 0, 0, 2);
    // u runs 16 -> 0 and v 2 -> 0 across the quad: mirrored both ways.
    gp0({0x2C808080u, V(0, 0), T(16, 2), V(16, 0), T(0, 2, pg), V(0, 2), T(16, 0), V(16, 2), T(0, 0)});
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 16; i++) ASSERT_EQ(px(i, j), direct(16 - i, 2 - j)) << i << "," << j;
    // Twice the texels over the width: every other texel.
    gp0({0x2C808080u, V(0, 10), T(0, 0), V(8, 10), T(16, 0, pg), V(0, 11), T(0, 1), V(8, 11), T(16, 1)});
    for (int i = 0; i < 8; i++) EXPECT_EQ(px(i, 10), direct(2 * i, 0)) << i;
}

TEST_F(SwRaster, TexturedTrianglesInterpolateAffinely) {
    std::vector<u16> t(32 * 16);
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 32; u++) t[v * 32 + u] = (u16)(1 + u + 32 * v);
    upload(kPageX, 0, 32, 16, t.data());
    const u32 pg = page(10, 0, 0, 2);
    // u follows x and v follows y; rows whose span is a power of two are
    // exact in single precision.
    gp0({0x24808080u, V(0, 0), T(0, 0), V(16, 0), T(16, 0, pg), V(0, 16), T(0, 16)});
    for (int y : {0, 8, 12}) {
        for (int x = 0; x < 16 - y; x++) ASSERT_EQ(px(x, y), 1 + x + 32 * y) << x << "," << y;
        EXPECT_EQ(px(16 - y, y), 0);
    }
    // Shaded: each vertex colour 0x40 halves the texel; raw ignores it.
    gp0({0x34404040u, V(0, 20), T(0, 0), 0x404040u, V(16, 20), T(16, 0, pg), 0x404040u, V(0, 36), T(0, 16)});
    EXPECT_EQ(px(4, 20), (u16)((1 + 4) >> 1));
    EXPECT_EQ(px(8, 20), (u16)(((1 + 8) & 31) >> 1));
    gp0({0x35404040u, V(0, 40), T(0, 0), 0x404040u, V(16, 40), T(16, 0, pg), 0x404040u, V(0, 56), T(0, 16)});
    EXPECT_EQ(px(8, 40), 1 + 8);
}

TEST_F(SwRaster, BilinearFilterWeightsAndTransparency) {
    struct Case {
        u16 t9, t10;
        u16 p0, p1;  // expected pixels at u 9 and u 10
    } cases[] = {
        // u 10.0 samples at 10.484375: column 10 weighs 252/256, column 9 4/256.
        {P(0, 31, 0), P(31, 0, 0), P(0, 31, 0), P(30, 0, 0)},
        // A transparent centre texel writes nothing.
        {P(0, 31, 0), 0, P(0, 31, 0), P(3, 3, 3)},
        // A transparent neighbour only loses its weight.
        {0, P(31, 0, 0), P(3, 3, 3), P(31, 0, 0)},
    };
    for (const auto& c : cases) {
        const u16 row[2] = {c.t9, c.t10};
        upload(kPageX + 9, 0, 2, 1, row);
        gr_set_texture_filter(1);
        gp0({0x02000000u | C(3, 3, 3), V(0, 0), size(16, 1)});
        draw_mode(2);
        gp0({0x64808080u, V(0, 0), T(9, 0), size(2, 1)});
        EXPECT_EQ(px(0, 0), c.p0);
        EXPECT_EQ(px(1, 0), c.p1);
    }
    // A GP1 reset turns filtering off again.
    gpu_write_gp1(0);
    EXPECT_EQ(gr_texture_filter(), 0);
}

TEST_F(SwRaster, PerspectiveWeightsApplyToOneTriangle) {
    std::vector<u16> t(128);
    for (int u = 0; u < 128; u++) t[u] = (u16)(u + 1);
    upload(kPageX, 0, 128, 1, t.data());
    const int pg = page(10, 0, 0, 2);
    const u32 before = sw_perspective_triangle_count;
    gr_set_perspective_triangle(1, 1.0f, 0.25f, 1.0f);
    gr_draw_textured_triangle(0, 0, 0, 0, 8, 0, 64, 0, 0, 8, 0, 0, 0, 0, pg);
    EXPECT_EQ(sw_perspective_triangle_count, before + 1);
    // u = f * 16 / (1 - 0.75 f) at f = x / 8.
    EXPECT_EQ(px(0, 0), 1);
    EXPECT_EQ(px(2, 0), 1 + 4);
    EXPECT_EQ(px(4, 0), 1 + 12);
    EXPECT_EQ(px(6, 0), 1 + 27);
    // The next triangle is affine again: u = 8 x.
    gr_draw_textured_triangle(0, 10, 0, 0, 8, 10, 64, 0, 0, 18, 0, 0, 0, 0, pg);
    EXPECT_EQ(px(2, 10), 1 + 16);
    EXPECT_EQ(px(4, 10), 1 + 32);
    // A weight that is not positive refuses the hand-over.
    gr_set_perspective_triangle(1, 1.0f, 0.0f, 1.0f);
    gr_draw_textured_triangle(0, 20, 0, 0, 8, 20, 64, 0, 0, 28, 0, 0, 0, 0, pg);
    EXPECT_EQ(px(2, 20), 1 + 16);
    EXPECT_EQ(sw_perspective_triangle_count, before + 1);
}

}  // namespace

namespace {

TEST_F(SwRaster, FilteredTrianglesClampToTheirTexelLimits) {
    const u16 first = P(31, 0, 0), last = P(0, 31, 0);
    upload(kPageX, 0, 1, 1, &first);
    upload(kPageX + 255, 0, 1, 1, &last);
    gr_set_texture_filter(1);
    const int pg = page(10, 0, 0, 2);
    // u follows x: the gradient runs to larger u, so the top texel is 3; the
    // left neighbour of texel 0 (column 255) is clamped away.
    gr_draw_textured_triangle(0, 0, 0, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 0, pg);
    EXPECT_EQ(px(0, 0), P(31, 0, 0));
    EXPECT_EQ(psxsw::g_uv_lim[0], 0);
    EXPECT_EQ(psxsw::g_uv_lim[1], 0);
    EXPECT_EQ(psxsw::g_uv_lim[2], 3);
    EXPECT_EQ(psxsw::g_uv_lim[3], 3);
    // u falling along x raises the bottom limit instead.
    gr_draw_textured_triangle(0, 10, 4, 0, 4, 10, 0, 0, 0, 14, 4, 4, 0, 0, pg);
    EXPECT_EQ(psxsw::g_uv_lim[0], 1);
    EXPECT_EQ(psxsw::g_uv_lim[1], 0);
    EXPECT_EQ(psxsw::g_uv_lim[2], 4);
    EXPECT_EQ(psxsw::g_uv_lim[3], 3);
    // A span that leaves the page falls back to the whole page.
    gp0({0xE1000000u | (u32)pg, 0x64808080u, V(0, 20), T(250, 0), size(16, 1)});
    EXPECT_EQ(psxsw::g_uv_lim[0], 0);
    EXPECT_EQ(psxsw::g_uv_lim[2], 255);
}

}  // namespace
