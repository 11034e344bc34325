// Software rasteriser, untextured primitives, fills, copies, transfers and
// readout, drawn through GP0 words into VRAM.
#include <vector>

#include "sw_fixture.h"

using namespace swt;

namespace {

struct CoverCase {
    int x[3], y[3];
    const char* rows;
};

TEST_F(SwRaster, TriangleCoverageFollowsTheFillRule) {
    const CoverCase cases[] = {
        // Top row included, bottom row excluded, right edge excluded.
        {{0, 4, 0}, {0, 0, 4}, "####..\n###...\n##....\n#.....\n......\n"},
        {{0, 4, 0}, {0, 4, 4}, "......\n#.....\n##....\n###...\n......\n"},
        // Fractional edges: 2.5 rounds up, an exact integer stays.
        {{0, 5, 0}, {0, 2, 4}, "......\n###...\n#####.\n###...\n......\n"},
        // All three on one row.
        {{0, 5, 3}, {2, 2, 2}, "......\n......\n......\n......\n......\n"},
    };
    for (const auto& c : cases) {
        gpu_init();
        gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10)});
        gp0({0x20000000u | C(31, 0, 0), V(c.x[0], c.y[0]), V(c.x[1], c.y[1]), V(c.x[2], c.y[2])});
        EXPECT_EQ(coverage(0, 0, 6, 5), c.rows) << c.x[1] << "," << c.y[1];
    }
}

TEST_F(SwRaster, QuadHalvesShareTheirDiagonalWithoutOverlap) {
    // Additive blending shows a pixel drawn twice.
    gp0({0x02000000u | C(4, 4, 4), V(0, 0), size(32, 16)});
    gp0({0xE1000000u | (1u << 5)});
    gp0({0x2A000000u | C(2, 2, 2), V(1, 0), V(9, 2), V(0, 8), V(8, 10)});
    int drawn = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const u16 p = px(x, y);
            ASSERT_TRUE(p == P(4, 4, 4) || p == P(6, 6, 6)) << x << "," << y << " " << p;
            drawn += p == P(6, 6, 6);
        }
    EXPECT_EQ(px(4, 5), P(6, 6, 6));
    EXPECT_GT(drawn, 50);
}

TEST_F(SwRaster, BlendModes) {
    struct Case {
        int mode;
        u16 expect;
    } cases[] = {
        {0, P(15, 12, 30)},  // average
        {1, P(30, 25, 31)},  // add, saturating
        {2, P(0, 15, 0)},    // subtract, floor 0
        {3, P(15, 21, 31)},  // add a quarter
    };
    for (const auto& c : cases) {
        gp0({0x02000000u | C(10, 20, 30), V(0, 0), size(16, 1)});
        gp0({0xE1000000u | ((u32)c.mode << 5)});
        gp0({0x62000000u | C(20, 5, 31), V(0, 0), size(2, 1)});  // semi-transparent
        gp0({0x60000000u | C(20, 5, 31), V(2, 0), size(1, 1)});  // opaque
        EXPECT_EQ(px(0, 0), c.expect) << "mode " << c.mode;
        EXPECT_EQ(px(1, 0), c.expect) << "mode " << c.mode;
        EXPECT_EQ(px(2, 0), P(20, 5, 31)) << "mode " << c.mode;
        EXPECT_EQ(px(3, 0), P(10, 20, 30));
    }
    // A semi-transparent triangle blends too.
    gp0({0x02000000u | C(10, 10, 10), V(0, 16), size(16, 16)});
    gp0({0xE1000000u | (2u << 5), 0x22000000u | C(4, 4, 4), V(0, 16), V(8, 16), V(0, 24)});
    EXPECT_EQ(px(1, 17), P(6, 6, 6));
}

TEST_F(SwRaster, MaskSetAndCheck) {
    // Set: every written pixel carries bit 15.
    gp0({0xE6000001u, 0x60000000u | C(1, 2, 3), V(0, 0), size(2, 1)});
    EXPECT_EQ(px(0, 0), 0x8000 | P(1, 2, 3));
    // Check: a pixel with bit 15 survives triangles, rectangles, lines and
    // copies; its unmasked neighbour does not.
    const u16 guard[2] = {(u16)(0x8000 | P(7, 7, 7)), P(7, 7, 7)};
    const u32 area[] = {0x20000000u | C(31, 0, 0), V(0, 40), V(16, 40), V(0, 56)};
    gp0({0xE6000000u});
    upload(2, 41, 2, 1, guard);
    gp0({0xE6000002u});
    gp0({area[0], area[1], area[2], area[3]});
    gp0({0x60000000u | C(0, 31, 0), V(2, 41), size(2, 1)});
    gp0({0x40000000u | C(0, 0, 31), V(0, 41), V(8, 41)});
    gp0({0x80000000u, V(100, 100), V(2, 41), size(2, 1)});
    EXPECT_EQ(px(2, 41), 0x8000 | P(7, 7, 7));
    EXPECT_EQ(px(3, 41), 0);  // overwritten last by the copy of an empty row
    EXPECT_EQ(px(5, 41), P(0, 0, 31));
    // A fill ignores the mask entirely and stores its colour as given.
    gp0({0xE6000003u, 0x02000000u | C(3, 3, 3), V(0, 41), size(16, 1)});
    EXPECT_EQ(px(2, 41), P(3, 3, 3));
}

TEST_F(SwRaster, GouraudInterpolatesPerChannel) {
    // Red runs 0..8 along the top edge; blue is constant.
    gp0({0x30000000u | C(0, 0, 5), V(0, 0), C(8, 0, 5), V(8, 0), C(0, 0, 5), V(0, 8)});
    for (int x = 0; x < 8; x++) EXPECT_EQ(px(x, 0), P(x, 0, 5)) << x;
    for (int x = 0; x < 4; x++) EXPECT_EQ(px(x, 4), P(x, 0, 5)) << x;
    EXPECT_EQ(px(8, 0), 0);
    EXPECT_EQ(px(4, 4), 0);
}

TEST_F(SwRaster, FillWrapsAndIgnoresDrawState) {
    gp0({0xE3000000u | 100u, 0xE4000000u | 200u | (200u << 10), 0xE6000001u});
    gp0({0x02000000u | C(9, 9, 9), V(1008, 508), size(32, 8)});
    EXPECT_EQ(px(1008, 508), P(9, 9, 9));
    EXPECT_EQ(px(1023, 511), P(9, 9, 9));
    EXPECT_EQ(px(15, 0), P(9, 9, 9));
    EXPECT_EQ(px(15, 3), P(9, 9, 9));
    EXPECT_EQ(px(16, 0), 0);
    EXPECT_EQ(px(0, 4), 0);
    EXPECT_EQ(px(1007, 508), 0);
}

TEST_F(SwRaster, CopiesRowByRowWithWrapAndMask) {
    std::vector<u16> row(8);
    for (int i = 0; i < 8; i++) row[i] = (u16)(i + 1);
    upload(0, 10, 8, 1, row.data());
    // Downward overlap: row 10 repeats into 11..15.
    gp0({0x80000000u, V(0, 10), V(0, 11), size(8, 5)});
    for (int y = 11; y <= 15; y++)
        for (int x = 0; x < 8; x++) ASSERT_EQ(px(x, y), x + 1) << x << "," << y;
    EXPECT_EQ(px(0, 16), 0);
    // Sideways overlap within a row behaves as a row-buffered move.
    gp0({0x80000000u, V(0, 10), V(1, 10), size(8, 1)});
    for (int x = 1; x <= 8; x++) EXPECT_EQ(px(x, 10), x) << x;
    // Source and destination wrap at the VRAM edges.
    upload(1020, 20, 8, 1, row.data());
    gp0({0x80000000u, V(1020, 20), V(1022, 511), size(8, 2)});
    EXPECT_EQ(px(1022, 511), 1);
    EXPECT_EQ(px(1023, 511), 2);
    EXPECT_EQ(px(0, 511), 3);
    EXPECT_EQ(px(5, 511), 8);
    // Set-mask forces bit 15; check-mask skips protected pixels.
    const u16 prot = 0x8000 | 0x1234;
    upload(200, 30, 1, 1, &prot);
    gp0({0xE6000003u, 0x80000000u, V(0, 11), V(199, 30), size(3, 1)});
    EXPECT_EQ(px(199, 30), 0x8000 | 1);
    EXPECT_EQ(px(200, 30), prot);
    EXPECT_EQ(px(201, 30), 0x8000 | 3);
}

TEST_F(SwRaster, TransfersWrapBothWays) {
    std::vector<u16> block(16);
    for (int i = 0; i < 16; i++) block[i] = (u16)(0x100 + i);
    upload(1020, 511, 8, 2, block.data());
    EXPECT_EQ(px(1020, 511), 0x100);
    EXPECT_EQ(px(1023, 511), 0x103);
    EXPECT_EQ(px(0, 511), 0x104);
    EXPECT_EQ(px(3, 511), 0x107);
    EXPECT_EQ(px(1020, 0), 0x108);
    EXPECT_EQ(px(3, 0), 0x10F);
    // Read back through GPUREAD, two pixels a word.
    gp0({0xC0000000u, V(1020, 511), size(8, 2)});
    for (int i = 0; i < 16; i += 2) {
        const u32 w = gpu_read_gpuread();
        EXPECT_EQ(w, (u32)block[i] | ((u32)block[i + 1] << 16)) << i;
    }
    // Pixels keep bit 15 as sent.
    const u16 m[2] = {0x8001, 0x0002};
    upload(40, 40, 2, 1, m);
    EXPECT_EQ(px(40, 40), 0x8001);
    // The backend's own transfers wrap the same way.
    u16 out[16];
    gr_vram_transfer_out(1020, 511, 8, 2, out);
    for (int i = 0; i < 16; i++) EXPECT_EQ(out[i], block[i]) << i;
    gr_vram_transfer_in(1023, 0, 2, 1, m);
    EXPECT_EQ(px(1023, 0), 0x8001);
    EXPECT_EQ(px(0, 0), 0x0002);
}

TEST_F(SwRaster, DisplayReadoutIs0xFFRRGGBB) {
    const u16 pix[4] = {0x7FFF, 0x8000, 0x001F, 0x7C00};
    upload(1022, 100, 4, 1, pix);  // wraps to x 0..1
    const u16 more[2] = {P(1, 2, 3), P(16, 8, 4)};
    upload(1022, 101, 2, 1, more);
    // Four pixels per row, at a pitch of six.
    u32 out[12];
    for (u32& o : out) o = 0xDEADBEEF;
    EXPECT_EQ(gr_render_display(out, 6 * 4, 1022, 100, 4, 2), 8);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFF000000u);
    EXPECT_EQ(out[2], 0xFFFF0000u);
    EXPECT_EQ(out[3], 0xFF0000FFu);
    EXPECT_EQ(out[4], 0xDEADBEEFu);
    EXPECT_EQ(out[6], 0xFF081018u);  // 1 -> 8, 2 -> 16, 3 -> 24
    EXPECT_EQ(out[7], 0xFF844221u);  // 16 -> 132, 8 -> 66, 4 -> 33
    EXPECT_EQ(gr_render_display(out, 16, 0, 0, 0, 4), 0);
    EXPECT_EQ(gr_render_display(out, 16, 0, 0, 4, -1), 0);
}

}  // namespace

namespace {

TEST_F(SwRaster, LinesAndPolylines) {
    gp0({0x40000000u | C(31, 0, 0), V(0, 0), V(3, 1)});
    EXPECT_EQ(coverage(0, 0, 5, 3), "##...\n..##.\n.....\n");
    // Shaded, four steps from red 0 to red 31.
    gp0({0x50000000u | C(0, 0, 0), V(0, 5), C(31, 0, 0), V(4, 5)});
    const int reds[5] = {0, 7, 15, 23, 31};
    for (int i = 0; i < 5; i++) EXPECT_EQ(px(i, 5), P(reds[i], 0, 0)) << i;
    // Polyline through three vertices, ended by the terminator word.
    gp0({0x48000000u | C(0, 31, 0), V(10, 10), V(14, 10), V(14, 12), 0x55555555u});
    EXPECT_EQ(coverage(9, 9, 7, 5), ".......\n.#####.\n.....#.\n.....#.\n.......\n");
    // Shaded polyline: each vertex brings its own colour.
    gp0({0x58000000u | C(0, 0, 0), V(20, 10), C(0, 0, 30), V(22, 10), C(0, 30, 30), V(22, 12), 0x55555555u});
    EXPECT_EQ(px(20, 10), 0);
    EXPECT_EQ(px(21, 10), P(0, 0, 15));
    EXPECT_EQ(px(22, 10), P(0, 0, 30));
    EXPECT_EQ(px(22, 11), P(0, 15, 30));
    EXPECT_EQ(px(22, 12), P(0, 30, 30));
    // The drawing area clips single points.
    gp0({0xE3000000u | 3u | (20u << 10), 0xE4000000u | 6u | (30u << 10)});
    gp0({0x40000000u | C(31, 31, 31), V(0, 20), V(10, 20)});
    EXPECT_EQ(coverage(0, 20, 10, 1), "...####...\n");
}

TEST_F(SwRaster, SemiTransparentLineBlends) {
    gp0({0x02000000u | C(10, 10, 10), V(0, 0), size(16, 1)});
    gp0({0xE1000000u | (1u << 5), 0x42000000u | C(5, 0, 30), V(0, 0), V(3, 0)});
    for (int i = 0; i < 4; i++) EXPECT_EQ(px(i, 0), P(15, 10, 31)) << i;
    EXPECT_EQ(px(4, 0), P(10, 10, 10));
}

}  // namespace
