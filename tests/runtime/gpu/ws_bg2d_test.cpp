// Tile-ring background streaming: the column hooks at 4:3 and in a wide
// frame, the refill that copies what the wide screen shows from a synthetic
// tile map into the ring, the comparison of ring and map, and the margin
// clears at a stage's start.
#include <gtest/gtest.h>

#include <vector>

#include "recording_backend.h"
#include "runtime/core/memory.h"
#include "runtime/core/run_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_bg2d.h"
#include "runtime/gpu/ws_state_cpp.h"

using rec::Call;

namespace {

// The layout of the synthetic game.
constexpr u32 kLayers = 0x80010000u;
constexpr u32 kRing = 0x80020000u;
constexpr u32 kMapSize = 0x80030000u;     // byte: page-map row stride
constexpr u32 kLayerStride = 0x80030004u; // halfword: page-map offset between layers
constexpr u32 kPageMap = 0x80031000u;
constexpr u32 kBlocks = 0x80040000u;
constexpr u32 kRingCols = 64, kStride = 84;
constexpr int kMapRowStride = 4, kMapLayerOffset = 16;

u32 record(int layer) { return kLayers + (u32)layer * kStride; }

void layer(int n, int scroll_x, int scroll_y, int first_page, int last_page, int parent) {
    psx_write_half(record(n) + 10, (u16)scroll_x);
    psx_write_half(record(n) + 14, (u16)scroll_y);
    psx_write_byte(record(n) + 77, (u8)first_page);
    psx_write_byte(record(n) + 78, (u8)last_page);
    psx_write_byte(record(n) + 82, (u8)parent);
}

// Block of page (column p, row r) of a layer, and the tile a block holds
// at a tile row and column: distinct everywhere.
u8 block_of(int n, int p, int r) { return (u8)(1 + p + 4 * r + 16 * n); }
u16 tile_of(int block, int row, int col) { return (u16)(block << 8 | row << 4 | col); }

// The tile the map shows at world pixel (x, y) of a layer.
u16 map_tile(int n, int x, int y) { return tile_of(block_of(n, x >> 8, y >> 8), (y >> 4) & 15, (x >> 4) & 15); }
// The ring entry that holds the tile of world pixel (x, y).
u16 ring_tile(int n, int x, int y) {
    return psx_read_half(kRing + (u32)n * kRingCols * 64 + (((u32)(y >> 4) & 31) * kRingCols + ((u32)(x >> 4) & 63)) * 2);
}

class WsBg2d : public ::testing::Test {
protected:
    void SetUp() override {
        rec::install_and_reset();
        psxws::reset_all();
        psxgpu::ws_fb_n = 0;
        s_frame_count = frame_ += 100;  // a frame no earlier test refilled in
        gpu_write_gp1(0x08000001u);  // 320 wide
        gpu_write_gp1(0x03000000u);
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);  // O = 53: k = 4 columns per side
        gpu_ws_bg2d_configure(kLayers, kRing, kMapSize, kLayerStride, kRingCols, 2, kStride, 1000);
        gpu_ws_bg2d_set_parent_links(1);
        gpu_ws_qelt_set_freshfix(1);
        psx_write_byte(kMapSize, kMapRowStride);
        psx_write_half(kLayerStride, kMapLayerOffset);
        psx_write_word(0x1F800004u, kPageMap);
        psx_write_word(0x1F800008u, kBlocks);
        for (int n = 0; n < 2; n++)
            for (int r = 0; r < 4; r++)
                for (int p = 0; p < 4; p++) {
                    const u8 b = block_of(n, p, r);
                    psx_write_byte(kPageMap + (u32)(p + n * kMapLayerOffset + r * kMapRowStride), b);
                    for (int tr = 0; tr < 16; tr++)
                        for (int tc = 0; tc < 16; tc++)
                            psx_write_half(kBlocks + (u32)b * 512 + (u32)(tr * 32 + tc * 2), tile_of(b, tr, tc));
                }
        for (u32 i = 0; i < 2 * kRingCols * 32; i++) psx_write_half(kRing + 2 * i, 0xFFFF);
        layer(0, 100, 40, 0, 3, 0x80);  // no parent
        layer(1, 8, 0, 0, 3, 0);        // scrolls with layer 0: 108, 40
    }
    void TearDown() override {
        psxws::reset_all();
        psxgpu::ws_fb_n = 0;
        gr_set_backend_ops(nullptr);
    }
    static inline u64 frame_ = 5000;
};

TEST_F(WsBg2d, HooksWidenOnlyInAWideFrameOfANarrowDisplay) {
    struct Row {
        i32 cols, startcol, qelt_startcol, startx, left, right, undercap_999_500, undercap_600_500, qelt_undercap_999;
    };
    auto row = [] {
        return Row{psx_ws_qelt_bg_cols(21),          psx_ws_bg2d_startcol(2, 0x3F), psx_ws_qelt_bg_startcol(2),
                   psx_ws_qelt_bg_startx(100),       psx_ws_bg2d_stream_left(100),  psx_ws_qelt_bg_stream_right(100),
                   psx_ws_bg2d_undercap(999, 500),   psx_ws_bg2d_undercap(600, 500), psx_ws_qelt_bg_undercap(999)};
    };
    auto same = [](const Row& a, const Row& b) {
        return a.cols == b.cols && a.startcol == b.startcol && a.qelt_startcol == b.qelt_startcol &&
               a.startx == b.startx && a.left == b.left && a.right == b.right &&
               a.undercap_999_500 == b.undercap_999_500 && a.undercap_600_500 == b.undercap_600_500 &&
               a.qelt_undercap_999 == b.qelt_undercap_999;
    };
    // 16:9 on a 320-wide display: k = 4; the wide cap of 1000 replaces the game's.
    EXPECT_TRUE(same(row(), Row{29, 62, 62, 36, 36, 164, 1, 1, 1}));
    const Row native{21, 2, 2, 100, 100, 100, 0, 0, 1};
    gpu_write_gp1(0x08000002u);  // 512 wide
    EXPECT_TRUE(same(row(), native));
    gpu_write_gp1(0x08000001u);
    gpu_ws_configure(16, 9, 0, 0, 1);  // anamorphic
    EXPECT_TRUE(same(row(), native));
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(0);  // not gameplay: plain 4:3
    EXPECT_TRUE(same(row(), native));
    EXPECT_EQ(psx_ws_qelt_bg_bufbase(0x800A0000u), 0x800A0000u);
}

TEST_F(WsBg2d, TheRefillCopiesEveryColumnTheWideScreenShows) {
    EXPECT_EQ(psx_ws_bg2d_cols(21), 29);  // runs the refill
    // Both layers, columns -4 .. 24, rows y - 16 .. y + 256.
    for (int n = 0; n < 2; n++) {
        const int x = 100 + 8 * n, y = 40;
        for (int j = -4; j < 25; j++)
            for (int r = 0; r < 18; r++) {
                const int wx = x + 16 * j, wy = y - 16 + 16 * r;
                ASSERT_EQ(ring_tile(n, wx, wy), map_tile(n, wx, wy)) << "layer " << n << " column " << j << " row " << r;
            }
    }
    EXPECT_EQ(gpu_ws_qelt_refill_cols(), 2 * 29);
    long bad = -1;
    EXPECT_EQ(gpu_ws_qelt_validate(&bad), 2L * 21 * 18);
    EXPECT_EQ(bad, 0);
    // A changed tile is a mismatch until the next frame's refill.
    psx_write_half(kBlocks + (u32)block_of(0, 0, 0) * 512 + 3 * 32 + 7 * 2, 0x1234);  // world (112, 48)
    EXPECT_EQ(psx_ws_qelt_bg_startcol(0), 60);  // same frame: no second refill
    gpu_ws_qelt_validate(&bad);
    EXPECT_EQ(bad, 1);
    s_frame_count++;
    psx_ws_qelt_bg_startcol(0);
    gpu_ws_qelt_validate(&bad);
    EXPECT_EQ(bad, 0);
    // Switched off, the refill leaves the ring alone.
    gpu_ws_qelt_set_freshfix(0);
    EXPECT_EQ(gpu_ws_qelt_freshfix_get(), 0);
    psx_write_half(kBlocks + (u32)block_of(0, 0, 0) * 512 + 3 * 32 + 7 * 2, 0x4321);
    s_frame_count++;
    psx_ws_qelt_bg_cols(21);
    gpu_ws_qelt_validate(&bad);
    EXPECT_EQ(bad, 1);
}

TEST_F(WsBg2d, ColumnsLeftOfTheWorldAreClearedAndParentsAreOptional) {
    layer(0, 20, 8, 0, 3, 0x80);
    gpu_ws_bg2d_set_parent_links(0);  // layer 1 keeps its own scroll: 8, 0
    psx_ws_qelt_bg_cols(21);
    // Layer 0: columns -4 .. -2 lie left of x 0: ring columns 61..63 blanked
    // over 18 rows from ring row 0 (y 8 < 16: 17 rows).
    for (int col : {61, 62, 63}) {
        for (int r = 0; r < 17; r++)
            EXPECT_EQ(psx_read_half(kRing + ((u32)r * kRingCols + (u32)col) * 2), 0) << "column " << col << " row " << r;
        EXPECT_EQ(psx_read_half(kRing + (17u * kRingCols + (u32)col) * 2), 0xFFFF) << "column " << col;
    }
    EXPECT_EQ(ring_tile(0, 20 + 16 * -1, 8), map_tile(0, 4, 8));
    EXPECT_EQ(ring_tile(1, 8 + 16 * 5, 16), map_tile(1, 8 + 16 * 5, 16));
    // Layer 0 fills columns -1 .. 24, layer 1 (x 8) columns 0 .. 24.
    EXPECT_EQ(gpu_ws_qelt_refill_cols(), 26 + 25);
}

TEST_F(WsBg2d, AStageStartClearsTheMarginsOncePerFrame) {
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x05000000u | 320u);
    rec::calls.clear();
    psx_ws_qelt_bg_stage_init();  // clear-reveal off
    EXPECT_TRUE(rec::named("wide_clear_margins").empty());
    gpu_ws_set_clear_reveal(1);
    psx_ws_qelt_bg_stage_init();
    psx_ws_qelt_bg_stage_init();
    const std::vector<Call> once{{"wide_clear_margins", {0, 0, 512, 0, 3}}, {"wide_clear_margins", {320, 0, 512, 0, 3}}};
    EXPECT_EQ(rec::named("wide_clear_margins"), once);
    s_frame_count++;
    psx_ws_qelt_bg_stage_init();
    EXPECT_EQ(rec::named("wide_clear_margins").size(), 4u);
}

}  // namespace
