// GP0 transfers, GPUSTAT, GPUREAD, GP1 commands, the register snapshot and
// the diagnostic records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recording_backend.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "present/host_present.h"
#include "runtime/core/hash.h"
#include "runtime/core/snap_pack_cpp.h"

using rec::Call;

namespace {

// No wrapping is done here, so x must stay in 0..1023; x = 1024 would read column 0 of the next
// row.
u16 px(int x, int y) { return vram[y * 1024 + x]; }

// Gives each test the recording backend and a freshly initialised GPU. Diagnostic counters may
// carry over from earlier tests, so tests read them first and compare against that value.
class GpuPort : public ::testing::Test {
protected:
    void SetUp() override { rec::install_and_reset(); }
    void TearDown() override { gr_set_backend_ops(nullptr); }
};

// Three pixels need two words, so the transfer ends halfway through the second. Position and size
// words hold x or width in the low half: 0x00070005 is (5, 7), 0x00010003 is 3 x 1.
TEST_F(GpuPort, UploadOfOddSizeCommitsMidWord) {
    const int before = gpu_get_a0_count();
    rec::gp0({0xA0000000u, 0x00070005u, 0x00010003u, 0x22221111u, 0x44443333u});
    EXPECT_EQ(px(5, 7), 0x1111);
    EXPECT_EQ(px(6, 7), 0x2222);
    EXPECT_EQ(px(7, 7), 0x3333);
    EXPECT_EQ(px(8, 7), 0);  // the high half of the last word is dropped
    EXPECT_EQ(rec::named("vram_transfer_in"), (std::vector<Call>{{"vram_transfer_in", {5, 7, 3, 1, 0x1111}}}));
    // The port is back at command level.
    rec::gp0({0xE6000001u});
    // Had the port still been waiting for pixels, it would have taken the 0xE6 word as data and
    // made no such call.
    EXPECT_EQ(rec::named("set_mask_bits").size(), 1u);
    // The history stops at 128 entries, so once it is full this upload has no record to look at.
    if (before < 128) {
        int x, y, w, h, w0, w1, count;
        ASSERT_EQ(gpu_get_a0_history(before, &x, &y, &w, &h, &w0, &w1, &count), 1);
        EXPECT_EQ((std::vector<int>{x, y, w, h, w0, w1, count}),
                  (std::vector<int>{5, 7, 3, 1, 0x22221111, 0x44443333, 2}));
    }
}

// With checking on, a pixel whose bit 15 is already set keeps its value. With setting on, bit 15
// is added to what is written, so 0x0004 becomes 0x8004.
TEST_F(GpuPort, UploadHonoursMaskBitsAndWraps) {
    vram[0 * 1024 + 1] = 0x8001;  // protected pixel
    rec::gp0({0xE6000002u});      // check only
    rec::gp0({0xA0000000u, 0x00000000u, 0x00010002u, 0x00050004u});
    EXPECT_EQ(px(0, 0), 0x0004);
    EXPECT_EQ(px(1, 0), 0x8001);
    rec::gp0({0xE6000001u});  // set only
    rec::gp0({0xA0000000u, 0x00010000u, 0x00010002u, 0x00050004u});
    EXPECT_EQ(px(0, 1), 0x8004);
    EXPECT_EQ(px(1, 1), 0x8005);
    // x = 1020, width 8: columns 1020..1023 then 0..3 of the same rows.
    rec::gp0({0xE6000000u, 0xA0000000u, 0x000203FCu, 0x00010008u, 0x00020001u, 0x00040003u, 0x00060005u,
              0x00080007u});
    // The leading 0xE6000000 turns setting off, or these values would carry bit 15. Pixel 5 lands
    // in column 0 of row 2, not of row 3.
    const int cols[8] = {1020, 1021, 1022, 1023, 0, 1, 2, 3};
    for (int i = 0; i < 8; i++) EXPECT_EQ(px(cols[i], 2), i + 1) << "column " << cols[i];
}

// The earlier pixel of each pair comes in the low half, and the unpaired third has a zero high
// half. Status bit 27 is set while words remain and clears with the last one.
TEST_F(GpuPort, ReadbackThroughGpuread) {
    vram[10 * 1024 + 4] = 0x1234;
    vram[10 * 1024 + 5] = 0x5678;
    vram[10 * 1024 + 6] = 0x9ABC;
    const int before = gpu_get_c0_count();
    rec::gp0({0xC0000000u, 0x000A0004u, 0x00010003u});
    EXPECT_NE(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x56781234u);
    gpu_write_gp1(0x01000000u);  // FIFO reset keeps the read going
    EXPECT_EQ(gpu_read_gpuread(), 0x00009ABCu);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
    // After the end the latch repeats until something changes it.
    EXPECT_EQ(gpu_read_gpuread(), 0x00009ABCu);
    gpu_write_gp1(0x10000006u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00009ABCu);
    // Index 6 above left the latch alone; index 7 replaces it with 2.
    gpu_write_gp1(0x10000007u);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
    if (before < 32) {
        int reads = 0, w0 = 0;
        ASSERT_EQ(gpu_get_c0_history(before, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &w0,
                                     nullptr, &reads),
                  1);
        // GPUREAD was read five times, but just the two reads that fetched pixels count.
        EXPECT_EQ(reads, 2);
        EXPECT_EQ((u32)w0, 0x56781234u);
    }
    // GP1(00h) cancels a pending read.
    rec::gp0({0xC0000000u, 0u, 0x00010004u});
    gpu_write_gp1(0);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0u);
}

// After a reset three bits are set: 23 for display off, 26 and 28 for readiness to take commands
// and data.
TEST_F(GpuPort, StatusWordAfterReset) {
    u32 s = gpu_read_gpustat();
    EXPECT_EQ(s, (1u << 23) | (1u << 26) | (1u << 28));
    for (u32 dir = 0; dir < 4; dir++) {
        gpu_write_gp1(0x04000000u | dir);
        s = gpu_read_gpustat();
        EXPECT_EQ((s >> 25) & 1, dir ? 1u : 0u);
        EXPECT_EQ((s >> 29) & 3, dir);
        EXPECT_EQ(s & ((1u << 26) | (1u << 28)), (1u << 26) | (1u << 28));
    }
    // Display mode: hres1 3, vres, PAL, 24-bit, interlace, hres2, reverse.
    gpu_write_gp1(0x080000FFu);
    s = gpu_read_gpustat();
    // Command bits 0-5 go to status bits 17-22, bit 6 to bit 16 and bit 7 to bit 14, so 0xFF fills
    // them all.
    EXPECT_EQ((s >> 16) & 0x7F, 0x7Fu);
    EXPECT_EQ((s >> 14) & 1, 1u);
    gpu_write_gp1(0x03000000u);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 23), 0u);
    // Bits 30-31 of a GP1 word are ignored.
    gpu_write_gp1(0xC3000001u);
    EXPECT_NE(gpu_read_gpustat() & (1u << 23), 0u);
}

// The list holds four distinct x positions, oldest first. Five new ones push out 100, and
// repeating 300 with another y neither adds an entry nor moves the old one.
TEST_F(GpuPort, DisplayStartKeepsFramebufferList) {
    const int before_n = psxgpu::ws_fb_n;
    gpu_write_gp1(0);
    EXPECT_EQ(psxgpu::ws_fb_n, before_n);  // survives the reset
    for (u32 x : {100u, 200u, 300u, 400u, 500u}) gpu_write_gp1(0x05000000u | x);
    gpu_write_gp1(0x05000000u | 300u | (7u << 10));
    ASSERT_EQ(psxgpu::ws_fb_n, 4);
    EXPECT_EQ((std::vector<int>(psxgpu::ws_fb_base, psxgpu::ws_fb_base + 4)), (std::vector<int>{200, 300, 400, 500}));
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(d.x, 300);
    EXPECT_EQ(d.y, 7);
}

// The range word holds the top line in bits 0-9 and the bottom line from bit 10. The height is
// their difference: 256 - 16 = 240, then 240 - 16 = 224.
TEST_F(GpuPort, VerticalRangeChangeIn24BitModeArmsHold) {
    gpu_write_gp1(0x08000010u);                    // 24-bit
    gpu_write_gp1(0x07000000u | 16 | (256 << 10));  // height 240
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
    gpu_write_gp1(0x07000000u | 16 | (256 << 10));  // same height
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
    gpu_write_gp1(0x07000000u | 16 | (240 << 10));  // changed height
    // The hold lasts three ticks, and each call uses one up, so an extra call here would shift the
    // results below.
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
}

// The limit is how many 24-bit pixels, at most n, fit between x and the right edge of the upload.
// A VRAM column is two bytes and a pixel three, giving (edge - x) * 2 / 3, rounded down.
TEST_F(GpuPort, Depth24UploadSpan) {
    gpu_write_gp1(0x08000010u);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 0u);  // nothing uploaded
    // A 240-wide upload does not count; a 480-wide one does.
    rec::gp0({0xA0000000u, 0u, 0x000100F0u});
    // Two pixels go in a word, so 240 pixels take exactly 120 words. With fewer, the next header
    // would be eaten as pixel data.
    for (int i = 0; i < 120; i++) gpu_write_gp0(0);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 0u);
    rec::gp0({0xA0000000u, 0u, 0x000101E0u});
    for (int i = 0; i < 240; i++) gpu_write_gp0(0);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 320u);
    // (480 - 420) * 2 / 3 = 40.
    EXPECT_EQ(gpu_depth24_rgb_limit(420, 320), 40u);
    // Forgets the 480 edge, so the next answer can come only from the 256-wide upload.
    gpu_depth24_upload_span_reset();
    rec::gp0({0xA0000000u, 0u, 0x00010100u});  // right edge 256... then 100 via a second check below
    for (int i = 0; i < 128; i++) gpu_write_gp0(0);
    EXPECT_EQ(gpu_depth24_rgb_limit(156, 320), 66u);  // 2 x 100 bytes / 3
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 0), 0u);
    gpu_write_gp1(0x08000000u);  // depth change forgets the span; 15-bit answers n
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 320u);
}

// ---- Snapshot ----

std::vector<u8> snap() {
    // Comparing two of these vectors is how the tests tell whether the port's registers changed.
    // At 288 bytes a snapshot has no room for VRAM contents.
    std::vector<u8> b(gpu_snapshot_bytes());
    gpu_snapshot_write(b.data());
    return b;
}

// Builds the value byte by byte, low byte first, so off need not be a multiple of four.
u32 rd32(const std::vector<u8>& b, size_t off) {
    return (u32)b[off] | (u32)b[off + 1] << 8 | (u32)b[off + 2] << 16 | (u32)b[off + 3] << 24;
}
void wr32(std::vector<u8>& b, size_t off, u32 v) {
    for (int i = 0; i < 4; i++) b[off + i] = (u8)(v >> (8 * i));
}
void wr16(std::vector<u8>& b, size_t off, u16 v) {
    b[off] = (u8)v;
    b[off + 1] = (u8)(v >> 8);
}

TEST_F(GpuPort, SnapshotLayout) {
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
    // The offsets are signed 11-bit fields, so 0x7FF is -1 and 0x7FE is -2.
    rec::gp0({0xE5000000u | 0x7FF | (0x7FE << 11)});  // offset (-1, -2)
    rec::gp0({0x48000000u, 0x00050003u});             // polyline vertex held
    auto b = snap();
    EXPECT_EQ(rd32(b, 64), 0xFFFFFFFFu);
    EXPECT_EQ(rd32(b, 68), 0xFFFFFFFEu);
    EXPECT_EQ(rd32(b, 140), 3u);  // gp0_state
    // The vertex word 0x00050003 is (3, 5), held as (2, 3) once the offset is added. The field
    // starts off any four-byte boundary because the layout is packed.
    EXPECT_EQ(rd32(b, 226), 2u);  // polyline_prev_x, offset added
    EXPECT_EQ(rd32(b, 230), 3u);
    EXPECT_EQ(rd32(b, 240), 1u);  // polyline_has_prev
    EXPECT_EQ(rd32(b, 216), 0xFFFFFFFFu);
    // A short buffer receives only the leading fields.
    std::vector<char> dump(2048, 0);
    gpu_cosim_dump(dump.data(), (u32)dump.size());
    const std::string text(dump.data());
    EXPECT_EQ(text.rfind(" texpage_x 0 texpage_y 0", 0), 0u);
    // The polyline header leaves the command buffer alone: word 0 is still the offset packet.
    EXPECT_NE(text.find(" gp0_state 3 gp0_cmd_buf0 e53ff7ff gp0_cmd_buf1 00000000"), std::string::npos) << text;
    EXPECT_NE(text.find(" draw_offset_x ffffffff"), std::string::npos);
    EXPECT_EQ(text.find("s_d24"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    char small[16];
    std::memset(small, 'Z', sizeof small);
    // The array is six bytes longer than the size passed. The first byte past it must stay
    // untouched, and the terminator must fit within the ten.
    gpu_cosim_dump(small, 10);
    EXPECT_EQ(small[10], 'Z');
    EXPECT_LT(std::strlen(small), 10u);
}

// Every register of the block set to its own value: the bytes are the ones
// the layout gave when it was laid down (their CRC-32).
TEST_F(GpuPort, SnapshotBytesAreFixed) {
    using namespace psxgpu;
    int k = 1;
    // Yields successive multiples of 37 cut to the field's range: 37 % 16 = 5, then 74 % 2 = 0.
    // Values depend on call order, which the commas fix from left to right, so an added or moved
    // call changes the later values and the checksum.
    auto v = [&k](int mod) { return (k++ * 37) % mod; };
    texpage_x = v(16), texpage_y = v(2), semi_transparency = v(4), texpage_colors = v(3);
    dither_enabled = 1, draw_to_display = 1, texture_disable = 0, texture_window_value = 0xABCDE;
    set_mask_bit = 1, check_mask_bit = 0, interlace_field = 1, reverse_flag = 0;
    draw_area_left = v(1024), draw_area_top = v(512), draw_area_right = v(1024), draw_area_bottom = v(512);
    draw_offset_x = -v(1024), draw_offset_y = v(1024);
    hres1 = 2, hres2 = 1, vres = 1, video_mode = 0, display_depth = 1, vertical_interlace = 1;
    display_disabled = 0, irq1_flag = 1, dma_direction = 3, lcf = 1;
    display_area_x = v(1024), display_area_y = v(512);
    h_display_x1 = v(4096), h_display_x2 = v(4096), v_display_y1 = v(1024), v_display_y2 = v(1024);
    gpuread_latch = 0x12345678u;
    gp0_state = GP0_PARAMS;
    for (int i = 0; i < 16; i++) gp0_cmd_buf[i] = 0x01010101u * (u32)(i + 1);
    // The reader checks the opcode against gp0_words_needed, so the loop's 0x01010101 cannot stay
    // in word 0.
    gp0_cmd_buf[0] = 0x28FFFFFFu;  // a flat quad: five words
    gp0_words_collected = 3, gp0_words_needed = 5;
    gp0_next_source_addr = 0x1234, gp0_cmd_source_addr = -1;
    polyline_color = 0x7FFF, polyline_prev_x = -300, polyline_prev_y = 200, polyline_prev_c = 0x1234;
    polyline_semi_trans = 1, polyline_has_prev = 2;
    vram_write_x = 10, vram_write_y = 20, vram_write_w = 30, vram_write_h = 40, vram_write_col = 5;
    vram_write_row = 6, vram_write_remaining = 77;
    vram_read_active = 1, vram_read_x = 1, vram_read_y = 2, vram_read_w = 3, vram_read_h = 4;
    vram_read_col = 2, vram_read_row = 3;
    s_d24_upload_x1 = 640, s_d24_present_hold = 2, s_d24_prev_disp_h = 240;
    const auto b = snap();
    EXPECT_EQ(rd32(b, 28), 0xABCDEu);   // texture_window_value
    EXPECT_EQ(rd32(b, 144), 0x28FFFFFFu);  // gp0_cmd_buf[0]
    // The checksum covers the whole block, so a moved or resized field shows up even where no
    // single offset is tested.
    EXPECT_EQ(crc32_compute(b.data(), b.size()), 0x179147B8u);
    ASSERT_EQ(gpu_snapshot_read(b.data(), (u32)b.size()), 1);
    // The registers already held these values, so this checks that the reader accepts them and
    // alters none.
    EXPECT_EQ(snap(), b);
}

TEST_F(GpuPort, SnapshotRoundTripMidTransfer) {
    // 4 x 2 upload = 4 words; save after the first.
    rec::gp0({0xA0000000u, 0x00200010u, 0x00020004u, 0x00020001u});
    const auto saved = snap();
    // Sends two of the three outstanding words, which moves the write position on and gives the
    // reader something to undo.
    rec::gp0({0x00040003u, 0x11111111u});  // diverge
    ASSERT_EQ(gpu_snapshot_read(saved.data(), (u32)saved.size()), 1);
    EXPECT_EQ(snap(), saved);
    // The reader re-applies the draw area to the backend.
    EXPECT_FALSE(rec::named("set_draw_area").empty());
    rec::calls.clear();
    rec::gp0({0x00040003u, 0x00060005u, 0x00080007u});
    const u16 expect[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Pixels 1 and 2 arrived before the save and are not in the snapshot, yet the finished
    // rectangle must hold them.
    for (int i = 0; i < 8; i++) EXPECT_EQ(px(16 + i % 4, 32 + i / 4), expect[i]);
    EXPECT_EQ(rec::named("vram_transfer_in"), (std::vector<Call>{{"vram_transfer_in", {16, 32, 4, 2, 1}}}));
}

TEST_F(GpuPort, SnapshotLoadRestoresTheBackendsMaskWindowAndPolylineBlend) {
    // Mask set + check, a texture window, then a semi-transparent polyline
    // (blend mode 2) with its first vertex held.
    rec::gp0({0xE6000003u, 0xE2012345u, 0xE1000040u, 0x4A0000F8u, 0x00000000u});
    const auto saved = snap();
    gpu_write_gp1(0x00000000u);  // reset: the backend forgets its state
    // Clearing the log here leaves only the reader's own calls; the packets and the reset made
    // similar ones.
    rec::calls.clear();
    ASSERT_EQ(gpu_snapshot_read(saved.data(), (u32)saved.size()), 1);
    EXPECT_EQ(rec::named("set_mask_bits"), (std::vector<Call>{{"set_mask_bits", {1, 1}}}));
    EXPECT_EQ(rec::named("set_texture_window"), (std::vector<Call>{{"set_texture_window", {0x12345}}}));
    // Bits 5-6 of 0xE1000040 give blend mode 2, and opcode 0x4A turns blending on.
    EXPECT_EQ(rec::named("set_semi_transparency"), (std::vector<Call>{{"set_semi_transparency", {1, 2}}}));
    // The polyline goes on from the restored vertex.
    rec::gp0({0x00000004u, 0x55555555u});
    // The line starts at the held (0, 0). Red 0xF8 becomes 0xF8 >> 3 = 0x1F in 15-bit colour, and
    // the terminator 0x55555555 draws nothing.
    EXPECT_EQ(rec::draws(), (std::vector<Call>{{"draw_line", {0, 0, 4, 0, 0x1F}}}));
    // Outside a polyline the blend is left to the next primitive.
    rec::gp0({0xE6000000u});
    const auto plain = snap();
    rec::calls.clear();
    ASSERT_EQ(gpu_snapshot_read(plain.data(), (u32)plain.size()), 1);
    EXPECT_TRUE(rec::named("set_semi_transparency").empty());
    EXPECT_EQ(rec::named("set_mask_bits"), (std::vector<Call>{{"set_mask_bits", {0, 0}}}));
}

TEST_F(GpuPort, SnapshotReaderRefusesWhatTheGpuCannotHold) {
    // The packet needs five words and has two, so the good snapshot has state 1, collected 2 and
    // needed 5.
    rec::gp0({0x28000000u, 0u});  // a quad packet half collected
    const auto good = snap();
    // One damaged field: the low size bytes of value, written at offset off.
    struct Case {
        const char* what;
        size_t off;
        u32 value;
        int size;
    };
    // Several values sit just past a limit. A signed 11-bit vertex plus a signed 11-bit offset
    // reaches no lower than -1024 - 1024 = -2048, so -2049 is refused.
    const Case cases[] = {
        {"collected words beyond the buffer", 208, 16, 4},
        {"collected equals needed in state 1", 208, 5, 4},
        {"needed above 12", 212, 13, 4},
        {"unknown port state", 140, 7, 4},
        {"negative collected", 208, 0xFFFFFFFFu, 4},
        {"draw area outside VRAM", 56, 1024, 4},
        {"display x outside VRAM", 112, 1024, 4},
        {"read column outside the rectangle", 272, 5, 2},
        {"24-bit span past VRAM", 276, 1025, 4},
        {"polyline vertex beyond any offset", 226, 0x80000000u, 4},
        {"polyline vertex below any offset", 230, (u32)-2049, 4},
        // The port executes a packet by its first word's opcode once the words
        // it waits for are in: they must agree. A single-word opcode here once
        // went on to the fatal halt at the next GP0 word.
        {"single-word opcode half collected", 144, 0x1F808080u, 4},
        {"four-word opcode waiting for five", 144, 0x20000000u, 4},
        {"polyline opcode as a packet", 144, 0x48000000u, 4},
        {"unknown opcode as a packet", 144, 0xF1000000u, 4},
    };
    // Each case starts from a new copy of the good bytes. A refused read must leave the registers
    // as they were, which the comparison with good checks.
    for (const Case& c : cases) {
        std::vector<u8> bad = good;
        if (c.size == 4)
            wr32(bad, c.off, c.value);
        else
            wr16(bad, c.off, (u16)c.value);
        if (c.off == 272) {  // make the read active with a 4 x 1 rectangle
            wr32(bad, 260, 1);
            wr16(bad, 268, 4);
            wr16(bad, 270, 1);
        }
        EXPECT_EQ(gpu_snapshot_read(bad.data(), (u32)bad.size()), 0) << c.what;
        EXPECT_EQ(snap(), good) << c.what;
    }
    std::vector<u8> mismatch = good;
    wr32(mismatch, 144, 0x1F808080u);
    ASSERT_EQ(gpu_snapshot_read(mismatch.data(), (u32)mismatch.size()), 0);
    // The text gives the opcode as the top byte of 0x1F808080.
    EXPECT_STREQ(psx_snapshot_refusal(),
                 "gpu snapshot refused: gp0_words_needed is 5, expected the opcode of a packet with parameters, "
                 "not 0x1F");
    // A CPU-to-VRAM state whose position lies outside its rectangle.
    std::vector<u8> bad = good;
    wr32(bad, 140, 2);
    // Four by two is eight pixels, or four words, and the valid rows are 0 and 1.
    wr16(bad, 248, 4);
    wr16(bad, 250, 2);
    wr16(bad, 254, 2);  // row 2 of 2
    wr32(bad, 256, 1);
    EXPECT_EQ(gpu_snapshot_read(bad.data(), (u32)bad.size()), 0);
    wr16(bad, 254, 1);
    wr32(bad, 256, 5);  // more words than the rectangle holds
    EXPECT_EQ(gpu_snapshot_read(bad.data(), (u32)bad.size()), 0);
    // From column 0 of row 1 four pixels are left, which is two words.
    wr32(bad, 256, 2);
    EXPECT_EQ(gpu_snapshot_read(bad.data(), (u32)bad.size()), 1);  // the same, consistent: accepted
    // The accepted read above replaced the live state, so good must be loaded again for the last
    // comparison.
    ASSERT_EQ(gpu_snapshot_read(good.data(), (u32)good.size()), 1);
    // Wrong length and null buffer.
    EXPECT_EQ(gpu_snapshot_read(good.data(), 284), 0);
    EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);
    EXPECT_EQ(snap(), good);
}

// ---- Diagnostic records ----

TEST_F(GpuPort, PacketRingRecordsOnlyOnceArmed) {
    // The total may include packets from earlier recording, so the checks use differences.
    const u64 before = gpu_gp0_ring_total();
    rec::gp0({0xE1000000u});
    EXPECT_EQ(gpu_gp0_ring_total(), before);  // not armed: nothing recorded, nothing allocated
    gpu_gp0_ring_arm(1);
    s_frame_count = 77;
    std::vector<u32> poly = {0x48000000u};
    for (int i = 0; i < 50; i++) poly.push_back((u32)i);
    // Without the terminator the 0x02 header would be taken as another vertex.
    poly.push_back(0x55555555u);
    for (u32 w : poly) gpu_write_gp0(w);
    rec::gp0({0x02000000u, 0u, 0x00010010u});
    s_frame_count = 78;
    rec::gp0({0xE1000001u});
    gpu_gp0_ring_arm(0);
    // One entry per packet: the polyline, the fill and the second 0xE1 word. The 52-word polyline
    // counts once.
    EXPECT_EQ(gpu_gp0_ring_total(), before + 3);
    GpuGp0RingEntry e[4];
    ASSERT_EQ(gpu_gp0_ring_dump_frame(77, e, 4), 2);
    EXPECT_EQ(e[0].op, 0x48);
    // A polyline has no fixed length, and its entry counts the header word alone.
    EXPECT_EQ(e[0].n, 1);
    EXPECT_EQ(e[0].w[0], 0x48000000u);
    EXPECT_EQ(e[0].w[1], 0u);
    EXPECT_EQ(e[1].op, 0x02);
    EXPECT_EQ(e[1].n, 3);
    EXPECT_EQ(e[1].w[2], 0x00010010u);
    EXPECT_EQ(gpu_gp0_ring_dump_frame(76, e, 4), 0);
    EXPECT_EQ(gpu_gp0_ring_dump_frame(77, e, 0), 0);
    u32 newest = 0;
    gpu_gp0_ring_frame_span(nullptr, &newest);
    EXPECT_EQ(newest, 78u);
    // The counter is shared with the other tests, so it goes back to zero.
    s_frame_count = 0;
}

// Tops the history up from whatever earlier tests left, then checks that it keeps the first 128
// uploads and drops later ones. Valid indices are 0..127.
TEST_F(GpuPort, UploadHistoryStopsAt128) {
    while (gpu_get_a0_count() < 128) rec::gp0({0xA0000000u, 0u, 0x00010002u, 0u});
    int x, y, w, h, w0, w1, count;
    ASSERT_EQ(gpu_get_a0_history(127, &x, &y, &w, &h, &w0, &w1, &count), 1);
    // Position and data differ from the filler uploads, so overwriting entry 127 would show in the
    // comparison.
    rec::gp0({0xA0000000u, 0x00050005u, 0x00010002u, 0xABCDu});
    EXPECT_EQ(gpu_get_a0_count(), 128);
    int x2, y2, w2, h2, w02, w12, count2;
    ASSERT_EQ(gpu_get_a0_history(127, &x2, &y2, &w2, &h2, &w02, &w12, &count2), 1);
    EXPECT_EQ((std::vector<int>{x, y, w, h, w0, w1, count}), (std::vector<int>{x2, y2, w2, h2, w02, w12, count2}));
    EXPECT_EQ(gpu_get_a0_history(128, &x, &y, &w, &h, &w0, &w1, &count), 0);
    EXPECT_EQ(gpu_get_a0_history(-1, &x, &y, &w, &h, &w0, &w1, &count), 0);
}

TEST_F(GpuPort, ShadedQuadCapture) {
    rec::gp0({0xE3000000u, 0xE4000000u | 1023 | (511 << 10), 0xE5000000u | 2});
    gpu_arm_shaded_quad_capture();
    rec::gp0({0x38000001u, 0u, 0x2u, 0x0000000Au, 0x3u, 0x000A0000u, 0x4u, 0x000A000Au});
    GpuShadedQuadRecord* r = nullptr;
    ASSERT_EQ(gpu_get_shaded_quad_capture(&r), 1u);
    // Captured x values include the drawing offset of 2: 0, 10, 0, 10 become 2, 12, 2, 12.
    EXPECT_EQ((std::vector<int>(r->x, r->x + 4)), (std::vector<int>{2, 12, 2, 12}));
    EXPECT_EQ((std::vector<u32>(r->c, r->c + 4)), (std::vector<u32>{1, 2, 3, 4}));
    // Disarmed by the read.
    rec::gp0({0x38000001u, 0u, 0x2u, 0x0000000Au, 0x3u, 0x000A0000u, 0x4u, 0x000A000Au});
    // The second quad adds nothing, so the count stays at 1.
    EXPECT_EQ(gpu_get_shaded_quad_capture(&r), 1u);
}

}  // namespace
