// The frame latency ring (with a clock the test drives) and the card read
// summary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "diag/telemetry.h"

namespace {

u64 g_ticks = 0;
u64 test_clock() { return g_ticks; }

struct LatencyRing : ::testing::Test {
    void SetUp() override {
        latency_ring_reset();
        latency_ring_set_clock(test_clock, 1000000);  // one tick per microsecond
        g_ticks = 1000;
    }
    void TearDown() override { latency_ring_set_clock(nullptr, 0); }

    // One frame: input at t, paced at t+p, swap t+s .. t+s+b (0: not stamped).
    static void frame(u64 t, u64 p, u64 s, u64 b) {
        g_ticks = t;
        latency_ring_frame_begin();
        if (p) {
            g_ticks = t + p;
            latency_ring_mark(LATENCY_MARK_PACED);
        }
        if (s) {
            g_ticks = t + s;
            latency_ring_mark(LATENCY_MARK_SWAP_BEGIN);
            g_ticks = t + s + b;
            latency_ring_mark(LATENCY_MARK_SWAP_END);
        }
    }
    static nlohmann::json summary(int n) {
        char buf[2048];
        latency_ring_summary_json(buf, sizeof buf, n);
        return nlohmann::json::parse(buf);
    }
};

TEST_F(LatencyRing, MarksBeforeTheFirstFrameOrWithOtherIndexesChangeNothing) {
    latency_ring_mark(LATENCY_MARK_SWAP_BEGIN);
    latency_ring_restamp_input();
    EXPECT_EQ(latency_ring_frames(), 0u);
    frame(1000, 0, 0, 0);
    g_ticks = 5000;
    latency_ring_mark(0);
    latency_ring_mark(4);
    char buf[512];
    latency_ring_dump_json(buf, sizeof buf, 0);
    EXPECT_STREQ(buf, "[{\"f\":0,\"input\":0.0,\"paced\":-1.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
}

TEST_F(LatencyRing, SummaryStatistics) {
    latency_ring_set_backend("opengl-with-a-long-name");
    latency_ring_set_present_mode(0);
    // Frames 16,667 us apart, paced 2,000 after input, swap 3,000 after input
    // lasting 500; the third frame never swapped.
    frame(10000, 2000, 3000, 500);
    frame(26667, 2000, 3000, 500);
    frame(43334, 4000, 0, 0);
    nlohmann::json s = summary(0);
    EXPECT_EQ(s["backend"], "opengl-with-a-l");  // the first 15 characters
    EXPECT_EQ(s["present_mode"], 0);
    EXPECT_EQ(s["frames"], 3);
    EXPECT_EQ(s["frame_period"]["n"], 2);
    EXPECT_DOUBLE_EQ(s["frame_period"]["mean_us"].get<double>(), 16667.0);
    EXPECT_EQ(s["input_to_swap"]["n"], 2);  // the unswapped frame counts in neither swap figure
    EXPECT_EQ(s["swap_block"]["n"], 2);
    EXPECT_DOUBLE_EQ(s["swap_block"]["max_us"].get<double>(), 500.0);
    EXPECT_EQ(s["input_to_paced"]["n"], 3);
    EXPECT_DOUBLE_EQ(s["input_to_paced"]["p50_us"].get<double>(), 2000.0);
    EXPECT_DOUBLE_EQ(s["input_to_paced"]["max_us"].get<double>(), 4000.0);
    // A window of the newest frame: its period uses the predecessor still
    // held outside the window.
    s = summary(1);
    EXPECT_EQ(s["frame_period"]["n"], 1);
    EXPECT_EQ(s["input_to_swap"]["n"], 0);
    EXPECT_DOUBLE_EQ(s["input_to_swap"]["mean_us"].get<double>(), 0.0);
}

TEST_F(LatencyRing, WrappedRingKeepsTheNewestFrames) {
    for (u64 f = 0; f < 5000; ++f) frame(1000 + f * 100, 10, 0, 0);
    nlohmann::json s = summary(10000);
    EXPECT_EQ(s["frames"], 5000);
    EXPECT_EQ(s["input_to_paced"]["n"], 4096);
    // The dump starts at the first frame still held, at input 0.0.
    static char buf[16384];
    latency_ring_dump_json(buf, sizeof buf, 4097);
    const std::string text = buf;
    EXPECT_EQ(text.rfind("[{\"f\":904,\"input\":0.0,\"paced\":10.0,", 0), 0u) << text.substr(0, 80);
    nlohmann::json d = nlohmann::json::parse(text);  // closed even when cut short
    EXPECT_GT(d.size(), 100u);
    EXPECT_LT(d.size(), 4096u);
}

TEST(CardReadSummary, FirstThirtyTwoReadsAfterAReset) {
    card_read_summary_reset();
    const u8 data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (u32 i = 0; i < 33; ++i) card_read_summary_record(1, 0x52, 0x100 + i, 0xAA, 5, i == 0 ? data : nullptr);
    const CardReadSummaryEntry* e = nullptr;
    ASSERT_EQ(card_read_summary_get(&e), 32u);
    EXPECT_EQ(e[0].sector, 0x100);
    EXPECT_EQ(e[0].data[15], 16);
    EXPECT_EQ(e[1].data[0], 0);
    EXPECT_EQ(e[31].seq, 31u);
    EXPECT_EQ(e[31].sector, 0x11F);
    card_read_summary_set_dest(0x80100000);
    EXPECT_EQ(e[31].dest, 0x80100000u);
    card_read_summary_reset();
    EXPECT_EQ(card_read_summary_get(nullptr), 0u);
    card_read_summary_record(0, 0x52, 7, 0, 0, nullptr);
    EXPECT_EQ(card_read_summary_get(&e), 1u);
    EXPECT_EQ(e[0].seq, 0u);
}

}  // namespace
