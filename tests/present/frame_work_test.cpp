#include <gtest/gtest.h>

#include "present/frame_work_cpp.h"
#include "present/host_frontend.h"

namespace {

struct FrameWork : ::testing::Test {
    void SetUp() override {
        frame_work_reset_counters();
        g_turbo_loads_enabled = 1;
        g_turbo_load_release_frames = 6;
        g_fmv_skip_no_xa = 0;
        g_fmv_skip_no_xa_hold = 4;
    }
    void TearDown() override {
        g_turbo_loads_enabled = 0;
        frame_work_reset_counters();
    }
};

}  // namespace

// Acceleration starts on the fourth consecutive loading frame and stays on
// for the release frames after the load ends; a short load never starts it.
TEST_F(FrameWork, LoadAccelerationStartsOnTheFourthLoadingFrame) {
    const bool loading[] = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1};
    const bool want[] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < sizeof loading; i++) EXPECT_EQ(load_accel_decide(loading[i]), want[i]) << i;

    // A load that resumes while the release still runs stays accelerated.
    frame_work_reset_counters();
    for (int i = 0; i < 4; i++) load_accel_decide(true);
    EXPECT_TRUE(load_accel_decide(false));
    EXPECT_TRUE(load_accel_decide(true));  // first loading frame again, release still positive
    // Switched off: never on, and the counters start over.
    g_turbo_loads_enabled = 0;
    EXPECT_FALSE(load_accel_decide(true));
    g_turbo_loads_enabled = 1;
    EXPECT_FALSE(load_accel_decide(true));
}

// The skip is forced while the MDEC decodes with XA audio, then held for 3
// more frames; without XA only when asked for, with its own hold.
TEST_F(FrameWork, MovieSkipFollowsDecodesWithXaAudio) {
    struct Step {
        u32 count;
        bool xa;
        bool want;
    } steps[] = {
        {0, true, false},  // nothing decoded
        {1, true, true},   {2, true, true},    // decoding
        {2, true, true},   {2, true, true},   {2, true, true},  // hold 4 -> 3, 2, 1
        {2, true, false},  {2, true, false},
        {3, false, false},  // no XA: not a skippable movie
    };
    for (size_t i = 0; i < std::size(steps); i++)
        EXPECT_EQ(fmv_skip_decide(steps[i].count, steps[i].xa), steps[i].want) << i;

    g_fmv_skip_no_xa = 1;
    g_fmv_skip_no_xa_hold = 2;
    EXPECT_TRUE(fmv_skip_decide(4, false));
    EXPECT_TRUE(fmv_skip_decide(4, false));   // hold 2 -> 1
    EXPECT_FALSE(fmv_skip_decide(4, false));  // hold 1 -> 0
}
