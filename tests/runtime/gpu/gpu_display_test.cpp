// Display description, readout, vblank and present, the backend switch and
// the software table's transfer paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recording_backend.h"
#include "runtime/core/interrupts.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

class GpuDisplay : public ::testing::Test {
protected:
    void SetUp() override { rec::install_and_reset(); }
    void TearDown() override {
        gr_set_backend_ops(nullptr);
        gpu_set_vblank_callback(nullptr);
        gpu_vblank_clear_deferred_present();
    }
};

struct Mode {
    const char* what;
    u32 mode;  // GP1(08h) parameter
    int x1, x2, y1, y2;
    GpuDisplayInfo expect;  // x, y, width, height, frame_height, top_blank, first_line, offset, depth24, disabled
};

TEST_F(GpuDisplay, DescriptionOfModes) {
    const Mode modes[] = {
        {"320 NTSC", 1, 608, 3168, 16, 256, {0, 0, 320, 240, 240, 0, 0, 0, 0, 1}},
        {"empty range: nominal width", 1, 500, 500, 16, 256, {0, 0, 320, 240, 240, 0, 0, 0, 0, 1}},
        {"640 limit", 3, 0, 4095, 16, 256, {0, 0, 640, 240, 240, 0, 0, 0, 0, 1}},
        {"368 mode", 0x40, 608, 3168, 16, 256, {0, 0, 364, 240, 240, 0, 0, 0, 0, 1}},
        {"256 mode", 0, 608, 3168, 16, 256, {0, 0, 256, 240, 240, 0, 0, 0, 0, 1}},
        {"NTSC 24-bit overscan", 0x11, 608, 3168, 0, 300, {0, 0, 320, 240, 240, 0, 16, 0, 1, 1}},
        {"PAL full", 0x09, 608, 3168, 20, 308, {0, 0, 320, 288, 288, 0, 0, 1, 0, 1}},
        {"PAL empty range", 0x09, 608, 3168, 100, 50, {0, 0, 320, 240, 240, 0, 0, 0, 0, 1}},
        {"NTSC lowered, double height", 0x05, 608, 3168, 20, 256, {0, 0, 320, 472, 472, 0, 0, 4, 0, 1}},
        {"24-bit lowered picture", 0x19, 608, 3168, 40, 300, {0, 0, 320, 260, 288, 20, 0, 7, 1, 1}},
        {"range outside the window", 1, 608, 3168, 300, 400, {0, 0, 320, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Mode& m : modes) {
        gpu_write_gp1(0x08000000u | m.mode);
        gpu_write_gp1(0x06000000u | (u32)m.x1 | ((u32)m.x2 << 12));
        gpu_write_gp1(0x07000000u | (u32)m.y1 | ((u32)m.y2 << 10));
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        const std::vector<int> got = {d.x, d.y, d.width, d.height, d.frame_height, d.top_blank, d.first_line,
                                      d.screen_offset_y, d.depth24, d.disabled};
        const GpuDisplayInfo& e = m.expect;
        const std::vector<int> want = {e.x, e.y, e.width, e.height, e.frame_height, e.top_blank, e.first_line,
                                       e.screen_offset_y, e.depth24, e.disabled};
        EXPECT_EQ(got, want) << m.what;
    }
}

TEST_F(GpuDisplay, FifteenAndTwentyFourBitReadout) {
    GpuDisplayInfo d = {10, 20, 320, 240, 240, 0, 0, 0, 0, 0};
    vram[20 * 1024 + 10] = 0x801F | (16 << 5);  // mask bit set: ignored
    gpu_set_screen_kind(0);
    u8 r, g, b;
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{248, 128, 0}));
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFFF88000u);
    // Rows wrap at 512.
    vram[3 * 1024 + 10] = 0x7C00;
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 495), 0xFF0000F8u);

    // 24-bit at x = 1020: byte 2040 onward; a pixel whose bytes pass the row end is black.
    u8* row = reinterpret_cast<u8*>(&vram[5 * 1024]);
    for (int i = 0; i < 8; i++) row[2040 + i] = (u8)(0x10 + i);
    d = {1020, 5, 320, 240, 240, 0, 0, 0, 1, 0};
    gpu_display_pixel_rgb(&d, 1, 0, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0x13, 0x14, 0x15}));
    gpu_display_pixel_rgb(&d, 2, 0, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 0, 0}));
    u32 out[4];
    gpu_depth24_present_row(&d, 0, out, 4);
    EXPECT_EQ((std::vector<u32>(out, out + 4)), (std::vector<u32>{0xFF101112u, 0xFF131415u, 0xFF000000u, 0xFF000000u}));
    // An odd start column still starts on its own byte; rows come from (row + y) & 511.
    d.x = 1;
    d.y = 500;
    u8* row2 = reinterpret_cast<u8*>(&vram[(17 + 500 - 512) * 1024]);
    row2[2] = 0xAA;
    row2[3] = 0xBB;
    row2[4] = 0xCC;
    gpu_depth24_present_row(&d, 17, out, 1);
    EXPECT_EQ(out[0], 0xFFAABBCCu);
}

TEST_F(GpuDisplay, ScreenKindSelectsColourTable) {
    GpuDisplayInfo d = {0, 0, 320, 240, 240, 0, 0, 0, 0, 0};
    vram[0] = 0;
    u8 r, g, b;
    unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(1);
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 13);  // crt lifts black
    gpu_set_screen_kind(7);  // out of range: raw
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 0);
    setenv("PSX_SCREEN", "sepia", 1);  // unknown: the configured kind stays
    gpu_set_screen_kind(2);
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 29);
    setenv("PSX_SCREEN", "trinitron", 1);  // a known name wins at the next rebuild
    gpu_set_screen_kind(1);
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 7);
    unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(0);
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 0);
}

// ---- Vblank ----

struct TickSeen {
    int calls = 0;
    u32 stat = 0;
    i32 doff_last_cnt = 0, doff_last_min = 0, doff_this_cnt = 0;
    u32 istat = 0;
    int rearm = 0;
};
TickSeen seen;

void on_vblank() {
    seen.calls++;
    seen.stat = gpu_read_gpustat();
    seen.istat = i_stat;
    seen.doff_last_cnt = g_doff_cnt_last;
    seen.doff_last_min = g_doff_min_last;
    seen.doff_this_cnt = g_doff_cnt_this;
    if (seen.rearm > 0) {
        seen.rearm--;
        gpu_vblank_arm_deferred_present();
    }
}

TEST_F(GpuDisplay, VblankTickPublishesThenPresents) {
    seen = TickSeen();
    gpu_set_vblank_callback(on_vblank);
    gpu_write_gp1(0x08000020u);  // interlace on
    rec::gp0({0xE5000000u | (3u << 11), 0xE5000000u | (0x7FEu << 11)});  // y offsets 3 and -2
    const u32 before = gpu_read_gpustat();
    i_stat = 0;
    gpu_vblank_tick();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.istat & 1u, 1u);  // interrupt 0 raised before the present
    EXPECT_NE((seen.stat ^ before) & (1u << 31), 0u);                  // field flag toggled first
    EXPECT_EQ((seen.stat >> 13) & 1, (before >> 31) & 1);             // field takes the old flag
    EXPECT_EQ(seen.doff_last_cnt, 2);
    EXPECT_EQ(seen.doff_last_min, -2);
    EXPECT_EQ(seen.doff_this_cnt, 0);
    // A frame without E5 keeps the last published statistics.
    gpu_vblank_tick();
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.doff_last_cnt, 2);
    EXPECT_EQ(gpu_vblank_present_pending(), 0);  // presented at once, nothing deferred
    // Without a callback the tick still runs.
    gpu_set_vblank_callback(nullptr);
    i_stat = 0;
    gpu_vblank_tick();
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(i_stat & 1u, 1u);
    i_stat = 0;
    // Power-on forgets the published statistics and the frame's E5 count.
    rec::gp0({0xE5000000u});
    gpu_init();
    gpu_set_vblank_callback(on_vblank);
    gpu_vblank_tick();
    EXPECT_EQ(seen.doff_last_cnt, 0);
    i_stat = 0;
}

TEST_F(GpuDisplay, DeferredPresentRunsUntilNotRearmed) {
    seen = TickSeen();
    gpu_set_vblank_callback(on_vblank);
    gpu_vblank_flush_present();
    EXPECT_EQ(seen.calls, 0);  // nothing pending
    seen.rearm = 2;
    gpu_vblank_arm_deferred_present();
    EXPECT_EQ(gpu_vblank_present_pending(), 1);
    gpu_vblank_flush_present();
    EXPECT_EQ(seen.calls, 3);
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
    gpu_vblank_arm_deferred_present();
    gpu_vblank_clear_deferred_present();
    gpu_vblank_flush_present();
    EXPECT_EQ(seen.calls, 3);
}

// ---- Backend switch and software table ----

TEST_F(GpuDisplay, BackendSwitchFallsBackToSoftware) {
    testing::internal::CaptureStdout();
    gr_set_backend(2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "quorvane: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n");
    EXPECT_EQ(gr_backend(), 0);
    EXPECT_EQ(gr_active_ops(), &SW_BACKEND);
    testing::internal::CaptureStdout();
    gr_set_backend(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gr_active_ops(), &SW_BACKEND);
    EXPECT_STREQ(SW_BACKEND.name, "software");
    // The software table fills every slot, wide ones included.
    EXPECT_EQ(gr_wide_supported(), 1);
    // A table whose wide slots are null makes the wide forwarders inert.
    gr_backend_ops no_wide = SW_BACKEND;
    no_wide.wide_configure = nullptr;
    no_wide.wide_set_target = nullptr;
    no_wide.wide_disable_target = nullptr;
    no_wide.wide_clear = nullptr;
    no_wide.wide_clear_margins = nullptr;
    no_wide.render_wide_display = nullptr;
    no_wide.wide_dump_full = nullptr;
    gr_set_backend_ops(&no_wide);
    EXPECT_EQ(gr_wide_supported(), 0);
    u32 buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(gr_render_wide_display(buf, 16, 0, 0, 1), 0);
    EXPECT_EQ(buf[0], 1u);
    EXPECT_EQ(gr_wide_set_target(0), nullptr);
    gr_set_backend_ops(nullptr);
}

TEST_F(GpuDisplay, SoftwareTableTransfersFillsAndCopies) {
    gr_set_backend_ops(nullptr);
    gpu_init();
    // Fill wraps at the right and bottom edges, with no clip or mask test.
    gpu_write_gp0(0xE6000002u);
    vram[511 * 1024 + 1020] = 0x8000;
    rec::gp0({0x020000F8u, 0x01FF03F0u, 0x00020020u});  // x 1008, y 511, 32 x 2
    EXPECT_EQ(vram[511 * 1024 + 1020], 0x1F);
    EXPECT_EQ(vram[0 * 1024 + 15], 0x1F);
    EXPECT_EQ(vram[0 * 1024 + 16], 0);
    // Copy honours the mask check.
    vram[100 * 1024 + 200] = 0x1234;
    vram[100 * 1024 + 201] = 0x5678;
    vram[110 * 1024 + 301] = 0x8001;
    rec::gp0({0x80000000u, 0x006400C8u, 0x006E012Cu, 0x00010002u});
    EXPECT_EQ(vram[110 * 1024 + 300], 0x1234);
    EXPECT_EQ(vram[110 * 1024 + 301], 0x8001);
    // Upload then read back through GPUREAD.
    rec::gp0({0xE6000000u, 0xA0000000u, 0x00050006u, 0x00010002u, 0xBEEF1234u});
    rec::gp0({0xC0000000u, 0x00050006u, 0x00010002u});
    EXPECT_EQ(gpu_read_gpuread(), 0xBEEF1234u);
    // Display readout widens 5-bit channels as c * 8 + c / 4.
    u32 px[2] = {0, 0};
    EXPECT_EQ(gr_render_display(px, 8, 6, 5, 2, 1), 2);
    EXPECT_EQ(px[0], 0xFF000000u | (0x14u * 8 + 0x14u / 4) << 16 | (0x11u * 8 + 0x11u / 4) << 8 |
                         (0x04u * 8 + 0x04u / 4));
    EXPECT_EQ(gr_render_display(px, 8, 0, 0, 0, 1), 0);
    std::vector<u16> out(2);
    gr_vram_transfer_out(6, 5, 2, 1, out.data());
    EXPECT_EQ(out, (std::vector<u16>{0x1234, 0xBEEF}));
    EXPECT_EQ(gpu_vram_peek(6, 5), 0x1234);
    EXPECT_EQ(gpu_vram_peek(1024, 5), 0);
}

}  // namespace
