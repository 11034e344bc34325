// CRT colour lookup values and VRAM dirty-row tracking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/gpu/color_lut.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

// Checks colour table results against fixed RGB triples, then the dirty-row mask through direct
// marks and GP0 writes, and last the verify switch. The colour tests create a table, read it
// through map and destroy it. The dirty tests share one global mask, so their expected counts
// build up from one mark to the next until a clear. The switch tests need a fresh process for each
// spelling, because the first answer sticks.
std::vector<int> map(const ColorLut* lut, u16 c) {
    u8 r, g, b;
    color_lut_map555(lut, c, &r, &g, &b);
    return {r, g, b};
}

// Red sits in the low five bits, so rgb5(31, 0, 0) is 0x001F. Nothing is masked: a channel above
// 31 would spill into the next one.
u16 rgb5(int r, int g, int b) { return (u16)(r | g << 5 | b << 10); }

TEST(ColorLut, CrtKindsMatchReferenceColours) {
    struct Case {
        int kind;
        u16 colour;
        std::vector<int> rgb;
    };
    const Case cases[] = {
        {1, rgb5(0, 0, 0), {13, 13, 13}},     {1, rgb5(31, 31, 31), {246, 246, 246}},
        {1, rgb5(31, 0, 0), {239, 39, 13}},   {1, rgb5(16, 16, 16), {121, 121, 121}},
        {2, rgb5(0, 0, 0), {29, 29, 29}},     {2, rgb5(31, 31, 31), {244, 244, 244}},
        {3, rgb5(0, 0, 0), {7, 7, 7}},        {3, rgb5(31, 31, 31), {249, 249, 249}},
        {3, rgb5(31, 0, 0), {255, 44, 12}},
    };
    for (int kind = 1; kind <= 3; kind++) {
        const ColorLutParams p = {kind, -1.0, 0};
        ColorLut* lut = color_lut_create(&p);
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(lut), 0);
        for (const Case& c : cases)
            if (c.kind == kind) {
                EXPECT_EQ(map(lut, c.colour), c.rgb) << "kind " << kind << " colour " << c.colour;
            }
        EXPECT_EQ(map(lut, 0x8000), map(lut, 0x0000));  // bit 15 ignored
        color_lut_destroy(lut);
    }
    // Wide-gamut output is a different table: pure red is less saturated in P3 terms.
    const ColorLutParams wide = {1, -1.0, 1};
    ColorLut* w = color_lut_create(&wide);
    ASSERT_NE(w, nullptr);
    const std::vector<int> red = map(w, rgb5(31, 0, 0));
    // 239 is the red that the same kind and colour give in the case list above, where the last
    // parameter is 0.
    EXPECT_LT(red[0], 239);
    color_lut_destroy(w);
}

TEST(ColorLut, PassthroughAndNames) {
    ColorLut* lut = color_lut_create(nullptr);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(lut), 1);
    EXPECT_EQ(map(lut, 0x7FFF), (std::vector<int>{255, 255, 255}));
    // 0x0421 holds 1 in each channel. Both results fit c * 8 + c / 4: 1 gives 8, and 31 gives 248
    // + 7 = 255.
    EXPECT_EQ(map(lut, 0x0421), (std::vector<int>{8, 8, 8}));
    color_lut_destroy(lut);
    const ColorLutParams raw = {0, -1.0, 0};
    lut = color_lut_create(&raw);
    EXPECT_EQ(color_lut_is_passthrough(lut), 1);
    color_lut_destroy(lut);
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
    color_lut_destroy(nullptr);

    // 99 is no valid kind, so it shows that a failed lookup leaves the output alone. Matching is
    // case-sensitive: "CRT" fails where "crt" succeeds.
    int k = 99;
    EXPECT_EQ(screen_kind_from_name("CRT", &k), 0);
    EXPECT_EQ(k, 99);
    EXPECT_EQ(screen_kind_from_name(nullptr, &k), 0);
    EXPECT_EQ(screen_kind_from_name("composite", nullptr), 0);
    // The order matters: each name's index is the kind number it must return.
    const char* names[] = {"raw", "crt", "composite", "trinitron"};
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(screen_kind_from_name(names[i], &k), 1);
        EXPECT_EQ(k, i);
    }
}

class VramDirty : public ::testing::Test {
protected:
    // Tracking is global state, so it is switched off again for whatever test runs next.
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }
};

TEST_F(VramDirty, TrackingOffAnswersAllDirty) {
    gpu_vram_dirty_set_tracking(0);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rect(0, 5, 10, 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    const u64* m = gpu_vram_dirty_mask();
    // The mask stays zero while the count says 512, so with tracking off a caller must go by the
    // count or gpu_vram_dirty_any, not by the mask.
    for (int i = 0; i < 8; i++) EXPECT_EQ(m[i], 0u);
}

TEST_F(VramDirty, ExactMaskAfterFirstClear) {
    gpu_vram_dirty_set_tracking(1);
    // Switching tracking on reports every row as dirty until the first clear.
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0u);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    gpu_vram_dirty_mark_rect(7, 510, 4, 3);  // rows 510, 511, 0
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3u);
    const u64* m = gpu_vram_dirty_mask();
    EXPECT_EQ(m[0], 1u);
    // Row r is bit r % 64 of word r / 64, so rows 510 and 511 are bits 62 and 63 of word 7.
    EXPECT_EQ(m[7], 3ull << 62);
    gpu_vram_dirty_mark_rect(0, 100, 0, 5);  // width 0: nothing
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3u);
    gpu_vram_dirty_mark_rows(600, 2);  // wraps to rows 88, 89
    EXPECT_EQ(gpu_vram_dirty_row_count(), 5u);
    // A height of 512 from row 3 wraps round to cover every row; the five already marked are not
    // counted twice.
    gpu_vram_dirty_mark_rect(0, 3, 1, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
    gpu_vram_dirty_clear();
    // VRAM writers mark their rows: a GP0 upload, then a GPU reset marks all.
    gr_set_backend_ops(nullptr);
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x00280000u);  // y 40
    gpu_write_gp0(0x00020002u);  // 2 x 2
    // Four 16-bit pixels take two data words, which complete the upload to rows 40 and 41.
    gpu_write_gp0(1);
    gpu_write_gp0(2);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2u);
    EXPECT_EQ(gpu_vram_dirty_mask()[0], 3ull << 40);
    gpu_init();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
}

}  // namespace

namespace {

// The switch is read once per process: each case runs in a forked child.
int verify_with(const char* value) {
    if (value)
        setenv("PSX_NET_VRAM_DIRTY_VERIFY", value, 1);
    else
        unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
    const int first = gpu_vram_dirty_verify_enabled();
    // The variable is flipped to the opposite of the first answer, so a second read of the
    // environment would show. With "1", first is 1, the variable becomes "0", and the answer must
    // still be 1.
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", first ? "0" : "1", 1);
    return first == gpu_vram_dirty_verify_enabled() ? first : 2;  // 2: not cached
}

TEST(VramDirtyVerify, SwitchSpellingReadOnce) {
    // The child's exit code carries the result of verify_with, so an uncached switch exits with 2
    // and fails every case.
    EXPECT_EXIT(std::exit(verify_with("1")), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(std::exit(verify_with("yes")), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(std::exit(verify_with("0")), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(verify_with("")), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(verify_with(nullptr)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
