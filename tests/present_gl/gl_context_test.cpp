// The OpenGL context and pipeline: the internal scale fixed per context, the
// run-time settings, a window without OpenGL refused with the message, the
// backend table and its batches.
#include <gtest/gtest.h>

#include <string>

#include "gl_test_support.h"
#include "present/gpu_gl_renderer.h"
#include "runtime/gpu/gpu_backend.h"

using namespace gltest;

namespace {

class GlContext : public testing::Test {
protected:
    void SetUp() override {
        if (!window()) GTEST_SKIP() << "no X display with OpenGL (run under xvfb-run)";
    }
};

TEST_F(GlContext, TheScaleIsClampedAndFixedForTheContextsLife) {
    struct {
        int requested, in_force;
    } const rows[] = {{0, 1}, {-3, 1}, {2, 2}, {7, 4}};
    for (const auto& r : rows) {
        gl_renderer_shutdown();
        gr_set_backend(GR_BACKEND_OPENGL);
        gr_set_scale(r.requested);
        ASSERT_EQ(gl_renderer_init_context(window()), 1);
        EXPECT_EQ(gr_scale(), r.in_force) << r.requested;
        gr_set_scale(3);  // only the next context takes it
        EXPECT_EQ(gr_scale(), r.in_force);
    }
    gl_renderer_shutdown();
}

TEST_F(GlContext, SettingsAreCheckedWhenStored) {
    float strength = 0;
    gl_renderer_set_scanlines(1, 1.7f);
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 1);
    EXPECT_FLOAT_EQ(strength, 1.0f);
    gl_renderer_set_scanlines(0, -2.0f);
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 0);
    EXPECT_FLOAT_EQ(strength, 0.0f);
    gl_renderer_set_scanlines(0, 0.5f);

    gl_renderer_set_ws_ablate(2);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 2);
    gl_renderer_set_ws_ablate(9);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 0);

    gl_renderer_set_wide_fast(0);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 0);
    gl_renderer_set_wide_fast(5);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1);

    GlPerfAggregate agg;
    agg.frames = 7;
    agg.fbo_creates_avg = 3;
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, &agg), 0);
    EXPECT_EQ(agg.frames, 0);
    EXPECT_EQ(agg.fbo_creates_avg, 0);
}

// A window made without OpenGL gets no context: the message names the
// failure and the pipeline stays down, so the session would use software.
TEST_F(GlContext, AWindowWithoutOpenGlIsRefused) {
    gl_renderer_shutdown();
    SDL_Window* plain = SDL_CreateWindow("plain", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(plain, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(gl_renderer_init_context(plain), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("quorvane: GL context creation failed ("), std::string::npos) << err;
    EXPECT_EQ(gl_renderer_ready(), 0);
    SDL_DestroyWindow(plain);
    // Without a context every entry does nothing.
    gl_renderer_present_blank();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
}

TEST_F(GlContext, TheBackendTableIsAlwaysThere) {
    const gr_backend_ops* ops = gl_backend_get();
    ASSERT_NE(ops, nullptr);
    EXPECT_STREQ(ops->name, "opengl");
    testing::internal::CaptureStdout();
    gr_set_backend(GR_BACKEND_OPENGL);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "quorvane: renderer = opengl (opengl)\n");
    EXPECT_EQ(gr_backend(), GR_BACKEND_OPENGL);
}

// Opaque textured triangles share one draw until the batch is full (2730
// triangles); every semi-transparent one is drawn on its own.
TEST_F(GlContext, TexturedBatchesDrawWhenFullOrSemiTransparent) {
    ASSERT_TRUE(gl_session(1));
    u64 before[8], after[8];
    gl_renderer_batch_diag(before);
    // Texture page 8 and the CLUT at (0, 480) lie away from what is drawn.
    const u32 clut = 480u << 22, page = 8u << 16;
    for (int i = 0; i < 2731; i++) gp0({0x25000000u, xy(0, 0), clut, xy(8, 0), page, xy(0, 8), 0u});
    gl_renderer_batch_diag(after);
    EXPECT_EQ(after[7] - before[7], 1u);  // full
    EXPECT_EQ(after[0] - before[0], 1u);  // one draw so far; the last triangle waits

    gl_renderer_batch_diag(before);
    for (int i = 0; i < 3; i++) gp0({0x26000000u, xy(0, 0), clut, xy(8, 0), page, xy(0, 8), 0u});
    gl_renderer_batch_diag(after);
    EXPECT_EQ(after[1] - before[1], 1u);  // the waiting opaque batch, drawn early
    EXPECT_EQ(after[0] - before[0], 4u);  // it, and each semi-transparent triangle
}

}  // namespace
