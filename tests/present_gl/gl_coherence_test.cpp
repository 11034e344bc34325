// VRAM coherence between the CPU array and the OpenGL copies: the upload
// queue, the read-back of GPU drawing, dual-raster mode, the 24-bit movie
// band and re-staging after a state load.
#include <gtest/gtest.h>

#include <vector>

#include "gl_test_support.h"
#include "present/gpu_gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

using namespace gltest;

namespace {

class GlCoherence : public testing::Test {
protected:
    void SetUp() override {
        if (!window()) GTEST_SKIP() << "no X display with OpenGL (run under xvfb-run)";
        ASSERT_TRUE(gl_session(1));
        gl_renderer_flush_cpu_uploads();
    }
    void TearDown() override { gl_renderer_set_cpu_auth_dual(0); }

    struct Pending {
        int count, x0, y0, x1, y1;
    };
    static Pending pending() {
        int p[5];
        gl_renderer_diag(nullptr, p, nullptr);
        return Pending{p[0], p[1], p[2], p[3], p[4]};
    }
    static void queue(int x, int y, int w, int h) {
        std::vector<u16> px((size_t)w * h, 0x1234);
        gr_vram_transfer_in(x, y, w, h, px.data());
    }
    static u16 gpu_word(int x, int y) {
        u16 w = 0;
        EXPECT_TRUE(gl_renderer_fbo_peek(x, y, 1, 1, &w));
        return w;
    }
};

TEST_F(GlCoherence, AContextStartsWithTheWholeVramQueued) {
    gl_renderer_shutdown();
    ASSERT_EQ(gl_renderer_init_context(window()), 1);
    const Pending p = pending();
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(p.x1, 1023);
    EXPECT_EQ(p.y1, 511);
}

TEST_F(GlCoherence, NeighbouringRectanglesMergeAndContainedOnesVanish) {
    queue(0, 0, 10, 10);
    queue(10, 0, 10, 10);
    Pending p = pending();
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(p.x1, 19);
    EXPECT_EQ(p.y1, 9);
    queue(5, 5, 2, 2);
    p = pending();
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(p.x1, 19);
}

TEST_F(GlCoherence, A17thRectangleUploadsTheQueueFirst) {
    for (int i = 0; i < 16; i++) queue(i * 40, 100, 8, 8);
    EXPECT_EQ(pending().count, 16);
    queue(700, 300, 8, 8);
    const Pending p = pending();
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(p.x0, 700);
    EXPECT_EQ(p.y0, 300);
    EXPECT_EQ(gpu_word(0, 100), 0x1234);  // the first 16 reached the GPU
}

TEST_F(GlCoherence, ATransferWrapsIntoFourRectangles) {
    queue(1000, 500, 64, 64);
    const Pending p = pending();
    EXPECT_EQ(p.count, 4);
    EXPECT_EQ(p.x0, 0);
    EXPECT_EQ(p.y0, 0);
    EXPECT_EQ(p.x1, 1023);
    EXPECT_EQ(p.y1, 511);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(gpu_word(39, 51), 0x1234);
    EXPECT_EQ(gpu_word(40, 51), 0);
    EXPECT_EQ(gpu_word(1000, 500), 0x1234);
}

// The mask bit travels as alpha and stencil: with checking on, a pixel
// uploaded with bit 15 keeps its colour under a primitive, one without
// does not.
TEST_F(GlCoherence, UploadedMaskBitsProtectPixels) {
    upload(0, 0, 2, 1, {0x8000, 0x7FFF});
    gp0({0xE6000002u, 0x600000F8u, xy(0, 0), (1u << 16) | 2u, 0xE6000000u});
    EXPECT_EQ(gpu_word(0, 0), 0x8000);
    EXPECT_EQ(gpu_word(1, 0), 0x001F);
    const std::vector<u16> cpu = read_back(0, 0, 2, 1);
    EXPECT_EQ(cpu, (std::vector<u16>{0x8000, 0x001F}));
}

// CPU upload, GPU draw, CPU read-back: a 4-bit sprite drawn from uploaded
// texture and CLUT reads back as the CLUT's colours.
TEST_F(GlCoherence, UploadDrawReadBack) {
    upload(0, 480, 16, 1, {0, 0x001F, 0x03E0, 0x7C00, 0x0421, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    upload(512, 0, 1, 1, {0x4321});  // texels 1, 2, 3, 4
    gp0({0xE1000008u, 0x65000000u, xy(100, 50), (480u << 22) | 0, (1u << 16) | 4u});
    int dirty = 0;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(read_back(100, 50, 4, 1), (std::vector<u16>{0x001F, 0x03E0, 0x7C00, 0x0421}));
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(vram[50 * 1024 + 102], 0x7C00);
}

TEST_F(GlCoherence, DualRasterNeverReadsTheGpu) {
    gl_renderer_set_cpu_auth_dual(1);
    gp0({0x600000F8u, xy(10, 10), (4u << 16) | 4u});
    int dirty = 1;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(dirty, 0);
    // The software twin drew into the CPU array; the GPU drew its own copy.
    EXPECT_EQ(vram[10 * 1024 + 10], 0x001F);
    EXPECT_EQ(gpu_word(13, 13), 0x001F);
    const u64 before = gl_renderer_coh_total();
    EXPECT_EQ(gr_vram_read(12, 12), 0x001F);
    GlCoherenceEvent e;
    for (u64 n = before; n < gl_renderer_coh_total(); n++) {
        ASSERT_TRUE(gl_renderer_coh_get(n, &e));
        EXPECT_STRNE(gl_coherence_kind_name(e.kind), "ensure");
    }
}

TEST_F(GlCoherence, TheEventRingKeepsTheLatest65536) {
    const u64 start = gl_renderer_coh_total();
    while (gl_renderer_coh_total() < start + GL_COHERENCE_RING_CAPACITY + 1)
        gp0({0x02000000u, xy(0, 0), (16u << 16) | 16u});
    const u64 total = gl_renderer_coh_total();
    GlCoherenceEvent e{};
    EXPECT_FALSE(gl_renderer_coh_get(total - GL_COHERENCE_RING_CAPACITY - 1, &e));
    ASSERT_TRUE(gl_renderer_coh_get(total - GL_COHERENCE_RING_CAPACITY, &e));
    ASSERT_TRUE(gl_renderer_coh_get(total - 1, &e));
    EXPECT_STREQ(gl_coherence_kind_name(e.kind), "fill");
    EXPECT_EQ(e.x1, 15);
    EXPECT_FALSE(gl_renderer_coh_get(total, &e));
}

// A movie frame transferred into a 24-bit display stays on the CPU side
// (what was queued before still goes up); when the display returns to
// 15-bit the band turns black on the GPU and the next 8 presents are forced.
TEST_F(GlCoherence, TheMovieBandStaysOnTheCpuAndIsBlankedAfterwards) {
    for (int i = 0; i < 8; i++) gl_renderer_present_blank();  // use up the forced presents
    int forced = -1;
    gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
    ASSERT_EQ(forced, 0);
    upload(0, 0, 1, 1, {0x1111});
    gl_renderer_flush_cpu_uploads();
    upload(600, 300, 1, 1, {0x2222});  // still queued when the movie starts
    show_display(0, 0, 320, 240);
    gpu_write_gp1(0x08000011u);  // 320 wide, 24-bit
    std::vector<u16> frame(480 * 240, 0x2A2A);
    upload(0, 0, 480, 240, frame);
    EXPECT_EQ(vram[0], 0x2A2A);
    EXPECT_EQ(gpu_word(0, 0), 0x1111);  // the frame was not uploaded
    EXPECT_EQ(gpu_word(600, 300), 0x2222);
    gpu_write_gp1(0x08000001u);  // back to 15-bit
    upload(700, 300, 1, 1, {0x0001});
    EXPECT_EQ(gpu_word(0, 0), 0);
    EXPECT_EQ(gpu_word(479, 239), 0);
    EXPECT_EQ(gpu_word(480, 0), 0);
    EXPECT_EQ(gpu_word(700, 300), 0x0001);
    gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
    EXPECT_EQ(forced, 8);
}

// A state load writes the CPU array; re-staging puts it on the GPU.
TEST_F(GlCoherence, RestagingAfterAStateLoadUploadsTheCpuArray) {
    gp0({0x600000F8u, xy(0, 0), (8u << 16) | 8u});
    for (int i = 0; i < 8; i++) vram[i] = (u16)(0x0400 + i);  // as a loader leaves it
    gl_renderer_restage_vram_after_savestate();
    std::vector<u16> got(8);
    ASSERT_TRUE(gl_renderer_fbo_peek(0, 0, 8, 1, got.data()));
    for (int i = 0; i < 8; i++) EXPECT_EQ(got[i], 0x0400 + i);
    u32 count = 1;
    int box[4];
    EXPECT_GE(gl_renderer_vram_diff(&count, box, nullptr, nullptr), 1);
    EXPECT_EQ(count, 0u);
}

TEST_F(GlCoherence, TheDiffFindsWordsTheCpuArrayDoesNotHave) {
    gl_renderer_set_cpu_auth_dual(0);
    gp0({0x600000F8u, xy(20, 30), (2u << 16) | 3u});
    u32 count = 0;
    int box[4], xy_s[16];
    u16 val[16];
    ASSERT_EQ(gl_renderer_vram_diff(&count, box, xy_s, val), 2);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(box[0], 20);
    EXPECT_EQ(box[1], 30);
    EXPECT_EQ(box[2], 22);
    EXPECT_EQ(box[3], 31);
    EXPECT_EQ(val[0], 0x001F);  // GPU
    EXPECT_EQ(val[1], 0);       // CPU
}

}  // namespace
