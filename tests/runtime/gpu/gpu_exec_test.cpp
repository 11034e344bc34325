// GP0 packet to backend-call mapping, seen through a recording backend.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "recording_backend.h"
#include "runtime/gpu/gpu.h"

using rec::Call;

namespace {

u32 V(int x, int y) { return ((u32)x & 0x7FF) | (((u32)y & 0x7FF) << 16); }
u32 T(int u, int v, u32 high = 0) { return (u32)(u & 0xFF) | ((u32)(v & 0xFF) << 8) | (high << 16); }
u32 area_tl(int x, int y) { return 0xE3000000u | (u32)x | ((u32)y << 10); }
u32 area_br(int x, int y) { return 0xE4000000u | (u32)x | ((u32)y << 10); }
u32 offset(int x, int y) { return 0xE5000000u | ((u32)x & 0x7FF) | (((u32)y & 0x7FF) << 11); }

class GpuExec : public ::testing::Test {
protected:
    void SetUp() override {
        rec::install_and_reset();
        rec::gp0({area_tl(0, 0), area_br(1023, 511)});
        rec::calls.clear();
    }
    void TearDown() override { gr_set_backend_ops(nullptr); }
};

TEST_F(GpuExec, TriangleSizeLimitAndOffset) {
    rec::gp0({0x20000010u, V(-600, 0), V(500, 10), V(0, 20)});  // span 1100
    EXPECT_TRUE(rec::draws().empty());
    rec::gp0({offset(5, 7), 0x20000010u, V(-600, 0), V(400, 10), V(0, 20)});  // span 1000
    ASSERT_EQ(rec::draws().size(), 1u);
    EXPECT_EQ(rec::draws()[0], (Call{"draw_flat_triangle", {-595, 7, 405, 17, 5, 27, 2}}));
    // Vertical limit is 511.
    rec::calls.clear();
    rec::gp0({0x20000000u, V(0, 0), V(10, 512), V(0, 5)});
    EXPECT_TRUE(rec::draws().empty());
}

TEST_F(GpuExec, RejectedTexturedTriangleStillSetsTexturePage) {
    // t1 page: x base 5, y base 1, blend 2, depth 1.
    const u32 page = 5 | (1 << 4) | (2 << 5) | (1 << 7);
    rec::gp0({0x24808080u, V(-600, 0), T(0, 0), V(600, 0), T(0, 0, page), V(0, 10), T(0, 0)});
    EXPECT_TRUE(rec::draws().empty());
    const u32 s = gpu_read_gpustat();
    EXPECT_EQ(s & 0x1FF, page);
}

TEST_F(GpuExec, DrawAreaRejection) {
    rec::gp0({area_tl(100, 100), area_br(200, 200)});
    rec::gp0({0x20000000u, V(0, 0), V(99, 0), V(0, 99)});      // left/above
    rec::gp0({0x20000000u, V(201, 150), V(300, 150), V(250, 160)});  // right
    rec::gp0({0x40000000u, V(0, 0), V(50, 50)});                // line above-left
    EXPECT_TRUE(rec::draws().empty());
    rec::gp0({0x20000000u, V(0, 0), V(100, 100), V(0, 100)});   // touches the corner
    EXPECT_EQ(rec::draws().size(), 1u);
}

TEST_F(GpuExec, QuadDropsOnlyOversizedTriangle) {
    // First triangle (v0, v1, v2) spans 1100; second (v2, v1, v3) spans 600.
    rec::gp0({0x28000000u, V(-600, 0), V(0, 0), V(500, 10), V(-100, 10)});
    auto d = rec::draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (Call{"draw_flat_triangle", {500, 10, 0, 0, -100, 10, 0}}));
    // A regular gouraud quad gives both triangles, shared edge v1-v2.
    rec::calls.clear();
    rec::gp0({0x380000FFu, V(0, 0), 0x0000FF00u, V(10, 0), 0x00FF0000u, V(0, 10), 0x00FFFFFFu, V(10, 10)});
    d = rec::draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0], (Call{"draw_gouraud_triangle", {0, 0, 0x1F, 10, 0, 0x3E0, 0, 10, 0x7C00}}));
    EXPECT_EQ(d[1], (Call{"draw_gouraud_triangle", {0, 10, 0x7C00, 10, 0, 0x3E0, 10, 10, 0x7FFF}}));
}

TEST_F(GpuExec, TexturedQuadSprites) {
    const u32 clut = (2 << 0) | (3 << 6);  // clut x 32, y 3
    const u32 page = 7;
    // 1:1 texels: one textured rectangle.
    rec::gp0({0x2C808080u, V(10, 20), T(0, 0, clut), V(42, 20), T(32, 0, page), V(10, 36), T(0, 16),
              V(42, 36), T(32, 16)});
    auto d = rec::draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (Call{"draw_textured_rect", {10, 20, 32, 16, 0, 0, 32, 3, 7}}));
    // Mirrored (uL > uR): the scaled form keeps the order of the edges.
    rec::calls.clear();
    rec::gp0({0x2C808080u, V(10, 20), T(32, 0, clut), V(42, 20), T(0, 0, page), V(10, 36), T(32, 16),
              V(42, 36), T(0, 16)});
    d = rec::draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (Call{"draw_textured_rect_scaled", {10, 20, 32, 16, 32, 0, 0, 16, 32, 3, 7}}));
    // Modulation and blend are set before the sprite.
    auto m = rec::named("set_color_modulation");
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back(), (Call{"set_color_modulation", {0x80, 0x80, 0x80, 0}}));
    // Not axis-aligned: two textured triangles with the quad's page.
    rec::calls.clear();
    rec::gp0({0x2D808080u, V(10, 20), T(0, 0, clut), V(42, 22), T(32, 0, page), V(10, 36), T(0, 16),
              V(42, 36), T(32, 16)});
    d = rec::draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].op, "draw_textured_triangle");
    EXPECT_EQ(d[0].a.back(), 7);
    EXPECT_EQ(rec::named("set_color_modulation").back(), (Call{"set_color_modulation", {0x80, 0x80, 0x80, 1}}));
}

TEST_F(GpuExec, FlatQuadRectangleAndFullScreenTests) {
    // Semi-transparent axis-aligned quad: one rectangle.
    rec::gp0({0x2A00001Fu, V(10, 10), V(30, 10), V(10, 40), V(30, 40)});
    auto d = rec::draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (Call{"draw_flat_rect", {10, 10, 20, 30, 3}}));
    EXPECT_EQ(rec::named("set_semi_transparency").back(), (Call{"set_semi_transparency", {1, 0}}));
    // Opaque: two triangles.
    rec::calls.clear();
    rec::gp0({0x2800001Fu, V(10, 10), V(30, 10), V(10, 40), V(30, 40)});
    EXPECT_EQ(rec::draws().size(), 2u);
    // A full-screen quad from (0, 0) becomes one rectangle, even with a small draw area.
    rec::gp0({area_tl(50, 50), area_br(60, 60), offset(2, 3)});
    rec::calls.clear();
    rec::gp0({0x28000000u, V(0, 0), V(320, 0), V(0, 240), V(320, 240)});
    d = rec::draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (Call{"draw_flat_rect", {2, 3, 320, 240, 0}}));
    // Not reaching the display's right edge: an ordinary quad, rejected by the area.
    rec::calls.clear();
    rec::gp0({0x28000000u, V(0, 0), V(40, 0), V(0, 40), V(40, 40)});
    EXPECT_TRUE(rec::draws().empty());
}

TEST_F(GpuExec, ShadedTexturedTriangleCarriesRawFlagAnd24BitColours) {
    const u32 page = 3;
    rec::gp0({0x35123456u, V(0, 0), T(1, 2, 1), 0x00ABCDEFu, V(10, 0), T(3, 4, page), 0x00010203u, V(0, 10),
              T(5, 6)});
    auto d = rec::draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (Call{"draw_shaded_textured_triangle",
                          {0, 0, 1, 2, 0x123456, 10, 0, 3, 4, 0xABCDEF, 0, 10, 5, 6, 0x010203, 16, 0, 3, 1}}));
    EXPECT_TRUE(rec::named("set_color_modulation").empty());
}

TEST_F(GpuExec, Rectangles) {
    struct Case {
        std::initializer_list<u32> packet;
        std::vector<Call> expect;
    };
    const Case cases[] = {
        {{0x60000000u, V(0, 0), 0x0000FFFFu}, {}},  // height 0
        {{0x60000000u, V(0, 0), 0x02000500u}, {{"draw_flat_rect", {0, 0, 1023, 511, 0}}}},
        {{0x64000000u, V(0, 0), T(0, 0), 0x02000400u}, {}},  // width 0 and height 0 after masking
        {{0x64808080u, V(5, 6), T(7, 8, 1), 0x00100020u}, {{"draw_textured_rect", {5, 6, 32, 16, 7, 8, 16, 0, 0}}}},
        {{0x68000000u, V(-1, 0)}, {}},  // 1x1 outside the area (x = -1)
        {{0x68000000u, V(4, 4)}, {{"draw_flat_rect", {4, 4, 1, 1, 0}}}},
        {{0x6C000000u, V(-1, -1), T(2, 3)}, {{"draw_textured_rect", {-1, -1, 1, 1, 2, 3, 0, 0, 0}}}},  // no test
        {{0x70000000u, V(-8, 0)}, {}},  // 8x8 wholly left of the area
        {{0x70000000u, V(-7, 0)}, {{"draw_flat_rect", {-7, 0, 8, 8, 0}}}},
        {{0x78000000u, V(-100, -100)}, {{"draw_flat_rect", {-100, -100, 16, 16, 0}}}},  // 16x16 flat: no test
        {{0x7C000000u, V(-100, -100), T(0, 0)}, {}},
        {{0x74000000u, V(3, 4), T(9, 10)}, {{"draw_textured_rect", {3, 4, 8, 8, 9, 10, 0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        rec::calls.clear();
        rec::gp0(c.packet);
        EXPECT_EQ(rec::draws(), c.expect) << "opcode " << std::hex << (*c.packet.begin() >> 24);
    }
    // Rectangles take their page from the drawing state.
    rec::gp0({0xE1000000u | 3 | (1 << 4) | (2 << 5) | (2 << 7)});
    rec::calls.clear();
    rec::gp0({0x7C000000u, V(0, 0), T(0, 0)});
    ASSERT_EQ(rec::draws().size(), 1u);
    EXPECT_EQ(rec::draws()[0].a.back(), 3 + 16 + 64 + 256);
}

TEST_F(GpuExec, LinesAndPolylines) {
    rec::gp0({0x40000003u, V(0, 0), V(-1, 0)});  // to x = -1: drawn
    rec::gp0({0x40000003u, V(-600, 0), V(500, 0)});    // span 1100: dropped
    rec::gp0({0x500000FFu, V(1, 2), 0x0000FF00u, V(3, 4)});
    auto d = rec::draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0], (Call{"draw_line", {0, 0, -1, 0, 0}}));
    EXPECT_EQ(d[1], (Call{"draw_shaded_line", {1, 2, 0x1F, 3, 4, 0x3E0}}));

    // Monochrome polyline: a step of 1100 pixels draws nothing but continues.
    rec::calls.clear();
    rec::gp0({0x480000FFu, V(0, 0), V(10, 0), V(-600, 0), V(500, 0), V(510, 5), 0x55555555u});
    d = rec::draws();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0], (Call{"draw_line", {0, 0, 10, 0, 0x1F}}));
    EXPECT_EQ(d[1], (Call{"draw_line", {10, 0, -600, 0, 0x1F}}));
    EXPECT_EQ(d[2], (Call{"draw_line", {500, 0, 510, 5, 0x1F}}));
    // Back at command level: the next word is a command.
    rec::calls.clear();
    rec::gp0({0x68000000u, V(1, 1)});
    EXPECT_EQ(rec::draws().size(), 1u);

    // Shaded polyline: 0x55550000 is a vertex, the terminator may sit where a colour is expected.
    rec::calls.clear();
    rec::gp0({0x580000FFu, V(0, -600), 0x0000FF00u, 0x55550000u, 0x55555555u});  // (0, -683)
    d = rec::draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (Call{"draw_shaded_line", {0, -600, 0x1F, 0, -683, 0x3E0}}));
    rec::calls.clear();
    rec::gp0({0x68000000u, V(2, 2)});
    EXPECT_EQ(rec::draws().size(), 1u);
}

TEST_F(GpuExec, FillCopyAndTransfers) {
    rec::gp0({0x020000FFu, 0x000503F5u, 0x00020001u});
    rec::gp0({0x80000000u, 0x00020001u, 0x00040003u, 0});
    auto d = rec::draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0], (Call{"fill_rect", {1008, 5, 16, 2, 0x1F}}));
    EXPECT_EQ(d[1], (Call{"copy_rect", {1, 2, 3, 4, 1024, 512}}));
    u64 nop, fill, draw, env, copy;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    EXPECT_GE(fill, 1u);
    EXPECT_GE(copy, 1u);
}

TEST_F(GpuExec, EnvironmentCommands) {
    rec::gp0({0xE3000000u | 0x000FFC00u, 0xE5000400u, 0xE2012345u, 0xE6000003u});
    int a[6];
    gpu_get_draw_area(a);
    EXPECT_EQ(a[1], 1023);  // ten bits of top
    EXPECT_EQ(a[4], -1024);
    EXPECT_EQ(rec::named("set_draw_area").back(), (Call{"set_draw_area", {0, 1023, 1023, 511}}));
    EXPECT_EQ(rec::named("set_draw_offset").back(), (Call{"set_draw_offset", {-1024, 0}}));
    EXPECT_EQ(rec::named("set_texture_window").back(), (Call{"set_texture_window", {0x12345}}));
    EXPECT_EQ(rec::named("set_mask_bits").back(), (Call{"set_mask_bits", {1, 1}}));
    rec::gp0({0xE53FF800u});
    gpu_get_draw_area(a);
    EXPECT_EQ(a[4], 0);
    EXPECT_EQ(a[5], -1);
    // E1 sets the drawing-mode bits of GPUSTAT and nothing in the backend.
    rec::calls.clear();
    rec::gp0({0xE1000FFFu});
    EXPECT_TRUE(rec::calls.empty());
    EXPECT_EQ(gpu_read_gpustat() & 0x87FF, (0x87FFu & ~(1u << 11)) | (1u << 15));
    // GP1(10h) reports the environment.
    gpu_write_gp1(0x10000004u);
    EXPECT_EQ(gpu_read_gpuread(), 511u * 1024u + 1023u);
    gpu_write_gp1(0x10000005u);
    EXPECT_EQ(gpu_read_gpuread(), 0x3FF800u);
    gpu_write_gp1(0x10000002u);
    EXPECT_EQ(gpu_read_gpuread(), 0x12345u);
}

TEST_F(GpuExec, TextureCorrectionWithoutSourceCountsNoSource) {
    gpu_texture_correction_set(1);
    u64 before = 0, after = 0;
    gpu_texture_correction_stats(nullptr, nullptr, nullptr, &before, nullptr);
    gpu_set_gp0_source(-1);
    rec::gp0({0x24808080u, V(0, 0), T(0, 0), V(10, 0), T(0, 0), V(0, 10), T(0, 0)});
    gpu_texture_correction_stats(nullptr, nullptr, nullptr, &after, nullptr);
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(rec::named("set_perspective_triangle").back(), (Call{"set_perspective_triangle", {0, 0, 0, 0}}));
    EXPECT_EQ(rec::named("draw_textured_triangle").size(), 1u);
    gpu_texture_correction_set(0);
}

// The halt writes its report into the working directory: each dying child
// first moves into the fixture's temporary directory.
class GpuHalt : public ::testing::Test {
protected:
    void SetUp() override {
        rec::install_and_reset();
        char tmpl[] = "/tmp/gpu_halt_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        gr_set_backend_ops(nullptr);
        std::filesystem::remove_all(dir_);
    }
    void enter() const {
        if (chdir(dir_.c_str()) != 0) std::abort();
    }
    std::string dir_;
};

TEST_F(GpuHalt, UnknownAndUnimplementedGp0CommandsStopTheProgram) {
    EXPECT_EXIT((enter(), gpu_write_gp0(0xF1234567u)), ::testing::ExitedWithCode(1),
                "GPU GP0 unknown command 0xF1 \\(word 0xF1234567\\)");
    EXPECT_EXIT((enter(), gpu_write_gp0(0x1F00ABCDu)), ::testing::ExitedWithCode(1),
                "GPU GP0 unimplemented command 0x1F \\(word 0x1F00ABCD\\)");
}

// GP1(09h)-(0Fh) and (20h)-(3Fh) are accepted as the console accepts them:
// nothing changes, the GP0 port still works, and each command is noted once.
TEST_F(GpuExec, OtherGp1CommandsAreAcceptedAndIgnored) {
    rec::gp0({0xE1000205u});  // a texture page, so that the status word is not all defaults
    const u32 before = gpu_read_gpustat();
    testing::internal::CaptureStderr();
    for (u32 word : {0x09000001u, 0x0F000000u, 0x20000504u, 0x3FFFFFFFu, 0x49000001u, 0x09000000u})
        gpu_write_gp1(word);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gpu_read_gpustat(), before);
    EXPECT_EQ(err,
              "quorvane: GPU GP1 command 0x09 ignored (word 0x09000001)\n"
              "quorvane: GPU GP1 command 0x0F ignored (word 0x0F000000)\n"
              "quorvane: GPU GP1 command 0x20 ignored (word 0x20000504)\n"
              "quorvane: GPU GP1 command 0x3F ignored (word 0x3FFFFFFF)\n");
    rec::calls.clear();
    rec::gp0({0x20000010u, V(0, 0), V(10, 0), V(0, 10)});
    EXPECT_EQ(rec::draws().size(), 1u);
}

}  // namespace
