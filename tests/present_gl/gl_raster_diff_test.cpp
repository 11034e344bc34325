// The OpenGL backend against the software rasteriser: the same GP0 packets
// drawn by both, at internal scales 1, 2 and 4, and the 1x VRAM each leaves
// (read back after the pack step) compared word by word.
//
// Where the two renderers compute a pixel differently by design, each case
// states what it allows:
//  - channel: per-channel difference (5-bit units). The OpenGL path
//    interpolates colours in floating point at 8 bits and rounds once when
//    packing, where the software path interpolates 5-bit integers and
//    truncates (gouraud shading, colour-modulated sloped textures);
//  - pixels: words allowed to differ beyond that. OpenGL samples each
//    pixel at its centre where the software path walks integer edges, so
//    a polygon's edge may gain or lose a pixel where it passes a vertex
//    row, and a texture mapped at a slope (interpolated by the software path
//    between the floored edges of each row) may pick the neighbouring texel
//    along some pixels; OpenGL lines follow the diamond-exit rule (the far
//    end pixel is left out) where the software path plots Bresenham lines
//    with both ends;
//  - stp: bit 15 of pixels written by semi-transparent texels. OpenGL
//    carries the texel's own bit 15 into the pixel; the software path sets
//    bit 15 only from the mask-set flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "runtime/gpu/gpu.h"

using namespace gltest;

namespace {

struct Tolerance {
    int channel = 0;
    int pixels = 0;
    bool stp = false;
};

struct DiffCase {
    const char* name;
    std::vector<u32> words;
    Tolerance tol;
};

// Texture pages and CLUTs of the fixture.
constexpr int kPage4 = 8, kPage8 = 10, kPage15 = 12;  // x = 512, 640, 768
constexpr int kClutY4 = 500, kClutY8 = 501;
constexpr u32 kClut4 = (u32)(kClutY4 << 6);  // CLUT at (0, 500), in the uv word's upper half
constexpr u32 kClut8 = (u32)(kClutY8 << 6);
constexpr u32 kDepth4 = 0, kDepth8 = 1u << 7, kDepth15 = 2u << 7;

u32 page_attr(int page, u32 depth, int semi_mode) { return (u32)page | depth | ((u32)semi_mode << 5); }
u32 uvw(int u, int v, u32 upper) { return (upper << 16) | ((u32)v << 8) | (u32)u; }

u32 s_rng = 0x2545F491u;
u32 rnd() {
    s_rng ^= s_rng << 13;
    s_rng ^= s_rng >> 17;
    s_rng ^= s_rng << 5;
    return s_rng;
}

// A texel: 1 in 8 transparent (0), 1 in 4 semi-transparent (bit 15).
u16 texel() {
    const u32 r = rnd();
    if ((r & 7) == 0) return 0;
    return (u16)(((r >> 3) & 0x7FFF) | ((r >> 20) % 4 == 0 ? 0x8000 : 0) | 1);
}

// Texture content: one value per 16 x 16 texel block, so that a triangle
// sampling one texel further along (see the file comment) mostly lands on
// the same value, while a sprite off by one texel still shows at every
// block edge.
constexpr int kBlock = 16;
std::vector<u32> block_values(int n) {
    std::vector<u32> v((size_t)n);
    for (u32& x : v) x = rnd();
    return v;
}

// The fixture both renderers start from: a background with varied colours
// and mask bits, CLUTs, and 4-, 8- and 15-bit texture pages.
void draw_fixture() {
    s_rng = 0x2545F491u;
    gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u});
    std::vector<u16> bg(320 * 256);
    for (u16& p : bg) p = (u16)(rnd() & 0xFFFF);
    upload(0, 0, 320, 256, bg);
    std::vector<u16> clut4(16), clut8(256);
    for (u16& p : clut4) p = texel();
    for (u16& p : clut8) p = texel();
    clut4[0] = 0;
    upload(0, kClutY4, 16, 1, clut4);
    upload(0, kClutY8, 256, 1, clut8);
    const int blocks = 256 / kBlock;
    const std::vector<u32> b4 = block_values(blocks * blocks), b8 = block_values(blocks * blocks);
    std::vector<u16> t15b((size_t)blocks * blocks);
    for (u16& p : t15b) p = texel();
    auto block = [&](const std::vector<u32>& b, int u, int v) { return b[(size_t)(v / kBlock) * blocks + u / kBlock]; };
    std::vector<u16> t4(64 * 256, 0), t8(128 * 256, 0), t15(256 * 256);
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) {
            t4[(size_t)v * 64 + u / 4] |= (u16)((block(b4, u, v) & 15) << ((u & 3) * 4));
            t8[(size_t)v * 128 + u / 2] |= (u16)((block(b8, u, v) & 255) << ((u & 1) * 8));
            t15[(size_t)v * 256 + u] = t15b[(size_t)(v / kBlock) * blocks + u / kBlock];
        }
    upload(512, 0, 64, 256, t4);
    upload(640, 0, 128, 256, t8);
    upload(768, 0, 256, 256, t15);
}

// Texture-mapped triangles at a slope may differ in this many pixels (about
// 3 % of the triangles below, which cover 30,000 to 40,000 pixels each).
constexpr int kSlopedPixels = 1200;

// Draw mode (E1h): page, depth, semi-transparency mode.
u32 draw_mode(int page, u32 depth, int semi) { return 0xE1000000u | page_attr(page, depth, semi); }

std::vector<DiffCase> cases() {
    const Tolerance exact{};
    const Tolerance edges{0, 32, false};
    const Tolerance shade{2, 32, false};
    const Tolerance tex{0, 0, true};
    const Tolerance sloped{1, kSlopedPixels, true};
    const Tolerance line{1, 16, false};
    std::vector<DiffCase> c;

    // Untextured polygons.
    c.push_back({"flat triangle", {0x200000FFu, xy(10, 10), xy(200, 40), xy(60, 220)}, edges});
    c.push_back({"flat quad", {0x2800FF00u, xy(20, 20), xy(300, 30), xy(10, 200), xy(280, 240)}, edges});
    for (int m = 0; m < 4; m++)
        c.push_back({"semi flat triangle", {draw_mode(0, 0, m), 0x22C08040u, xy(5, 5), xy(310, 100), xy(40, 250)},
                     edges});
    c.push_back({"gouraud triangle", {0x300000F8u, xy(0, 0), 0x0000F800u, xy(319, 60), 0x00F80000u, xy(100, 255)},
                 shade});
    c.push_back({"gouraud quad",
                 {0x38102030u, xy(30, 10), 0x00FF8000u, xy(290, 20), 0x000080FFu, xy(15, 230), 0x00FFFFFFu,
                  xy(300, 250)},
                 shade});
    c.push_back({"semi gouraud triangle",
                 {draw_mode(0, 0, 1), 0x320000F8u, xy(0, 0), 0x0000F800u, xy(319, 60), 0x00F80000u, xy(100, 255)},
                 shade});

    // Textured quads mapped one texel per pixel: 4-, 8- and 15-bit, raw,
    // modulated (the neutral 0x80 included) and in the four blend modes.
    c.push_back({"4-bit quad",
                 {0x2D000000u, xy(0, 0), uvw(0, 0, kClut4), xy(250, 0), uvw(250, 0, page_attr(kPage4, kDepth4, 0)),
                  xy(0, 250), uvw(0, 250, 0), xy(250, 250), uvw(250, 250, 0)},
                 tex});
    c.push_back({"8-bit quad, 256 pixels for 255 texels",
                 {0x2D000000u, xy(0, 0), uvw(0, 0, kClut8), xy(256, 0), uvw(255, 0, page_attr(kPage8, kDepth8, 0)),
                  xy(0, 256), uvw(0, 255, 0), xy(256, 256), uvw(255, 255, 0)},
                 tex});
    c.push_back({"15-bit neutral modulation quad",
                 {0x2C808080u, xy(0, 0), uvw(0, 0, 0), xy(200, 0), uvw(200, 0, page_attr(kPage15, kDepth15, 0)),
                  xy(0, 200), uvw(0, 200, 0), xy(200, 200), uvw(200, 200, 0)},
                 tex});
    for (int m = 0; m < 4; m++)
        c.push_back({"semi raw quad",
                     {0x2F000000u, xy(10, 10), uvw(0, 0, 0), xy(250, 10), uvw(240, 0, page_attr(kPage15, kDepth15, m)),
                      xy(10, 250), uvw(0, 240, 0), xy(250, 250), uvw(240, 240, 0)},
                     tex});
    c.push_back({"mirrored textured triangle",
                 {0x25000000u, xy(30, 0), uvw(10, 0, 0), xy(30, 30), uvw(10, 30, page_attr(kPage15, kDepth15, 0)),
                  xy(0, 0), uvw(40, 0, 0)},
                 tex});

    // Textured triangles mapped at a slope (see the file comment).
    c.push_back({"4-bit sloped triangle",
                 {0x25000000u, xy(10, 10), uvw(0, 0, kClut4), xy(250, 30), uvw(200, 20, page_attr(kPage4, kDepth4, 0)),
                  xy(40, 240), uvw(30, 230, 0)},
                 sloped});
    c.push_back({"15-bit modulated sloped triangle",
                 {0x24406090u, xy(20, 5), uvw(10, 10, 0), xy(300, 60), uvw(250, 40, page_attr(kPage15, kDepth15, 0)),
                  xy(60, 250), uvw(20, 240, 0)},
                 sloped});
    c.push_back({"semi sloped triangle",
                 {0x26808080u, xy(10, 10), uvw(0, 0, 0), xy(290, 20), uvw(255, 0, page_attr(kPage15, kDepth15, 0)),
                  xy(30, 250), uvw(0, 255, 0)},
                 sloped});
    // The software path quantises vertex colours to 5 bits before
    // modulating; OpenGL modulates with the interpolated 8-bit colours.
    c.push_back({"shaded sloped triangle",
                 {0x34FF8040u, xy(10, 10), uvw(0, 0, kClut8), 0x004080FFu, xy(300, 40),
                  uvw(250, 10, page_attr(kPage8, kDepth8, 0)), 0x00808080u, xy(50, 240), uvw(20, 250, 0)},
                 Tolerance{2, kSlopedPixels, true}});

    // Rectangles.
    c.push_back({"flat rectangles", {0x600000FFu, xy(3, 7), (100u << 16) | 150u, 0x6800FF00u, xy(200, 200),
                                      0x70FF0000u, xy(210, 200), 0x78FFFFFFu, xy(230, 200)},
                 exact});
    c.push_back({"semi flat rectangle", {draw_mode(0, 0, 3), 0x62F0F0F0u, xy(0, 0), (256u << 16) | 320u}, exact});
    c.push_back({"sprites 4/8/15-bit",
                 {draw_mode(kPage4, kDepth4, 0), 0x65000000u, xy(0, 0), uvw(250, 3, kClut4), (40u << 16) | 70u,
                  draw_mode(kPage8, kDepth8, 0), 0x7D000000u, xy(100, 100), uvw(0, 0, kClut8),
                  draw_mode(kPage15, kDepth15, 0), 0x74000000u, xy(150, 150), uvw(8, 8, 0), 0x64604020u, xy(80, 0),
                  uvw(0, 100, 0), (60u << 16) | 200u},
                 tex});
    c.push_back({"semi sprites",
                 {draw_mode(kPage15, kDepth15, 1), 0x66808080u, xy(0, 0), uvw(0, 0, 0), (200u << 16) | 256u,
                  draw_mode(kPage15, kDepth15, 2), 0x67000000u, xy(40, 40), uvw(30, 30, 0), (100u << 16) | 100u},
                 tex});
    // A 15-bit page at x = 960 wraps to column 0, where a fill has just
    // been drawn on the GPU: the sprite must sample the fill.
    c.push_back({"texture page wrapping past column 1023",
                 {0x020000F8u, xy(0, 300), (16u << 16) | 64u, draw_mode(31, kDepth15, 0), 0x65000000u, xy(400, 300),
                  uvw(64, 44, 0), (16u << 16) | 32u},
                 exact});
    c.push_back({"texture window",
                 {0xE2000000u | (3u << 10) | (0x1Cu << 5) | 0x1Eu, draw_mode(kPage15, kDepth15, 0), 0x65000000u,
                  xy(0, 0), uvw(0, 0, 0), (128u << 16) | 128u, 0xE2000000u},
                 tex});

    // Lines and polylines.
    c.push_back({"lines",
                 {0x4000FFFFu, xy(0, 0), xy(300, 200), 0x40FF00FFu, xy(10, 100), xy(300, 100), 0x40FFFF00u, xy(50, 0),
                  xy(50, 250), 0x4800FF00u, xy(10, 10), xy(100, 30), xy(60, 200), 0x55555555u},
                 line});
    c.push_back({"shaded lines",
                 {0x500000F8u, xy(0, 5), 0x00F80000u, xy(310, 250), 0x5800F800u, xy(20, 20), 0x000000F8u,
                  xy(200, 40), 0x00F80000u, xy(120, 230), 0x55555555u},
                 line});

    // Fills, copies and the drawing area.
    c.push_back({"fills (wrapping at the edges)",
                 {0x02402010u, xy(16, 16), (64u << 16) | 96u, 0x0200FF00u, xy(1008, 500), (32u << 16) | 48u},
                 exact});
    // Overlapping copies upwards, leftwards and along the same rows read the
    // source as it was on both renderers. (Downwards they differ by design:
    // the software copy goes row by row and repeats rows, OpenGL copies
    // through a scratch target.)
    c.push_back({"copies",
                 {0x80000000u, xy(0, 0), xy(400, 300), (100u << 16) | 120u, 0x80000000u, xy(40, 40), xy(30, 25),
                  (80u << 16) | 100u, 0x80000000u, xy(10, 200), xy(14, 200), (20u << 16) | 80u},
                 exact});
    c.push_back({"drawing area and offset",
                 {0xE3000000u | (20u << 10) | 30u, 0xE4000000u | (200u << 10) | 250u, 0xE5000000u | (5u << 11) | 7u,
                  0x200000FFu, xy(0, 0), xy(300, 0), xy(0, 250), 0x600000FFu, xy(200, 150), (100u << 16) | 100u},
                 edges});

    // Mask bits: set-mask on drawing, then checking on (the background has
    // bit 15 set at random).
    c.push_back({"mask set",
                 {0xE6000001u, 0x2000FF00u, xy(0, 0), xy(200, 0), xy(0, 200), 0x600000FFu, xy(150, 150),
                  (50u << 16) | 50u, 0xE6000000u},
                 edges});
    c.push_back({"mask check on polygons, copies and sprites",
                 {0xE6000002u, 0x2800FF00u, xy(0, 0), xy(320, 0), xy(0, 256), xy(320, 256), 0x80000000u, xy(0, 100),
                  xy(100, 0), (100u << 16) | 100u, draw_mode(kPage15, kDepth15, 0), 0x65000000u, xy(10, 10),
                  uvw(0, 0, 0), (200u << 16) | 200u, 0xE6000000u},
                 tex});
    c.push_back({"mask check and set together",
                 {0xE6000003u, 0x38102030u, xy(0, 0), 0x00FF8000u, xy(300, 0), 0x000080FFu, xy(0, 250),
                  0x00FFFFFFu, xy(300, 250), 0x02000000u, xy(0, 0), (16u << 16) | 32u, 0xE6000000u},
                 shade});
    return c;
}

std::vector<u16> run_case(const DiffCase& c) {
    draw_fixture();
    gp0(c.words);
    return vram_snapshot();
}

struct Mismatch {
    int count = 0;
    int first = -1;
};

Mismatch compare(const std::vector<u16>& sw, const std::vector<u16>& gl, const Tolerance& t) {
    Mismatch m;
    for (size_t i = 0; i < sw.size(); i++) {
        const u16 a = sw[i], b = gl[i];
        if (a == b) continue;
        bool bad = false;
        for (int sh = 0; sh < 15; sh += 5) {
            const int d = (int)((a >> sh) & 31) - (int)((b >> sh) & 31);
            if (d > t.channel || d < -t.channel) bad = true;
        }
        if ((a ^ b) & 0x8000) {
            // A written stp texel carries its bit on OpenGL only.
            if (!(t.stp && (b & 0x8000) && !(a & 0x8000))) bad = true;
        }
        if (bad && m.count++ == 0) m.first = (int)i;
    }
    return m;
}

class GlRaster : public testing::Test {
protected:
    void SetUp() override {
        if (!window()) GTEST_SKIP() << "no X display with OpenGL (run under xvfb-run)";
    }
};

class GlDifferential : public GlRaster, public testing::WithParamInterface<int> {};

TEST_P(GlDifferential, VramMatchesTheSoftwareRasteriser) {
    const int scale = GetParam();
    const std::vector<DiffCase> all = cases();
    std::vector<std::vector<u16>> expected;
    for (const DiffCase& c : all) {
        sw_session();
        expected.push_back(run_case(c));
    }
    for (size_t i = 0; i < all.size(); i++) {
        ASSERT_TRUE(gl_session(scale));
        const std::vector<u16> got = run_case(all[i]);
        const Mismatch m = compare(expected[i], got, all[i].tol);
        const int x = m.first % GPU_VRAM_WIDTH, y = m.first / GPU_VRAM_WIDTH;
        EXPECT_LE(m.count, all[i].tol.pixels)
            << all[i].name << " #" << i << " at scale " << scale << ": first difference at (" << x << ", " << y
            << ") software " << std::hex << (m.first >= 0 ? expected[i][m.first] : 0) << " OpenGL "
            << (m.first >= 0 ? got[m.first] : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GlDifferential, testing::Values(1, 2, 4));

// The guest's own read-back (GP0 C0h through GPUREAD) sees what the GPU
// drew: a fill, then a 3 x 2 rectangle inside it.
TEST_F(GlRaster, GuestReadBackSeesGpuDrawing) {
    ASSERT_TRUE(gl_session(2));
    gp0({0x02102030u, xy(0, 0), (16u << 16) | 16u, 0x600000F8u, xy(4, 4), (2u << 16) | 3u});
    const std::vector<u16> got = read_back(3, 4, 5, 2);
    const u16 fill = 6 | 4 << 5 | 2 << 10, red = 0x001F;
    const std::vector<u16> want = {fill, red, red, red, fill, fill, red, red, red, fill};
    EXPECT_EQ(got, want);
}

}  // namespace
