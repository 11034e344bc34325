// Frame-loop diagnostics: the environment switches of the perf report, the
// bench line and the cadence line under a test clock, the load-transition
// ring's limits and the stack-profile JSON.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "present/frame_diag.h"
#include "present/frame_pacing.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/interp/dirty_ram_interp.h"

namespace {

// Plays the frame loop by hand under a clock that moves only when a test adds to s_now, so times
// and rates come out exact. The perf tests set the environment first, then call
// runtime_perf_frame_begin, which reads it once after a reset and prints to the captured output.
// PerfDiag installs the clock before each test and clears the variables, the perf state and the
// clock afterwards. The ring and stack-profile tests need no clock and call their functions
// directly.
constexpr u64 kFreq = 1000000;
// Counts ticks of kFreq, so one unit is a microsecond and 6000 is 6 ms.
u64 s_now = 0;
u64 counter() { return s_now; }
u64 frequency() { return kFreq; }
void no_sleep(u32) {}
// Handed over by address, so it has static storage and outlives each test that installs it.
const HostClock kClock = {counter, frequency, no_sleep};

// Null removes the variable, while "" sets it to an empty text. The cases need both: an empty
// PSX_BENCH_WINDOW draws a warning, an unset one doesn't.
void set_env(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

class PerfDiag : public ::testing::Test {
protected:
    void SetUp() override {
        host_clock_set(&kClock);
        s_now = 1000;
        // Makes the next frame begin read the environment again, so a test can set its variables
        // after SetUp.
        runtime_perf_reset();
    }
    void TearDown() override {
        for (const char* v : {"PSX_RUNTIME_PERF_DIAG", "PSX_RUNTIME_PERF_DIAG_MS", "PSX_BENCH_WINDOW"}) unsetenv(v);
        runtime_perf_reset();
        host_clock_set(nullptr);
    }
};

}  // namespace

TEST_F(PerfDiag, EnvironmentSwitches) {
    const std::string ms_warning = "quorvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS=";
    const std::string bench_warning = "' (expected start:end, start >= 1, end > start)\n";
    struct Case {
        const char *diag, *ms, *bench;
        int enabled;
        u32 interval;
        int bench_on;
        const char* out;  // standard output
        std::string err;  // standard error
    };
    // Unset, empty or "0" leaves the report off, and then the other two variables are ignored
    // without a warning. The interval is held within 250 to 600000 ms: 100 becomes 250 and 700000
    // becomes 600000. Text that isn't a positive number warns and keeps the default of 5000. A bad
    // window warns and turns off only the bench line, not the report.
    const Case cases[] = {
        {nullptr, "100", "1:2", 0, 5000, 0, "", ""},
        {"0", nullptr, nullptr, 0, 5000, 0, "", ""},
        {"", nullptr, nullptr, 0, 5000, 0, "", ""},
        {"1", nullptr, nullptr, 1, 5000, 0, "quorvane: runtime perf diagnostics enabled: interval=5000 ms\n", ""},
        {"yes", "100", nullptr, 1, 250, 0, "quorvane: runtime perf diagnostics enabled: interval=250 ms\n", ""},
        {"1", "1000", nullptr, 1, 1000, 0, "quorvane: runtime perf diagnostics enabled: interval=1000 ms\n", ""},
        {"1", "700000", nullptr, 1, 600000, 0, "quorvane: runtime perf diagnostics enabled: interval=600000 ms\n", ""},
        {"1", "abc", nullptr, 1, 5000, 0, "quorvane: runtime perf diagnostics enabled: interval=5000 ms\n",
         ms_warning + "'abc'\n"},
        {"1", "-5", nullptr, 1, 5000, 0, "quorvane: runtime perf diagnostics enabled: interval=5000 ms\n",
         ms_warning + "'-5'\n"},
        {"1", nullptr, "100:400", 1, 5000, 1,
         "quorvane: runtime perf diagnostics enabled: interval=5000 ms, bench=100:400\n", ""},
        {"1", nullptr, "10:5", 1, 5000, 0, "quorvane: runtime perf diagnostics enabled: interval=5000 ms\n",
         "quorvane: ignoring invalid PSX_BENCH_WINDOW='10:5" + bench_warning},
        {"1", nullptr, "0:5", 1, 5000, 0, "quorvane: runtime perf diagnostics enabled: interval=5000 ms\n",
         "quorvane: ignoring invalid PSX_BENCH_WINDOW='0:5" + bench_warning},
        {"1", nullptr, "", 1, 5000, 0, "quorvane: runtime perf diagnostics enabled: interval=5000 ms\n",
         "quorvane: ignoring invalid PSX_BENCH_WINDOW='" + bench_warning},
        {"1", nullptr, "7", 1, 5000, 0, "quorvane: runtime perf diagnostics enabled: interval=5000 ms\n",
         "quorvane: ignoring invalid PSX_BENCH_WINDOW='7" + bench_warning},
    };
    for (const Case& c : cases) {
        // Null can't be made into a std::string, so unset variables get a label of their own.
        SCOPED_TRACE(std::string(c.diag ? c.diag : "(unset)") + " / " + (c.ms ? c.ms : "(unset)") + " / " +
                     (c.bench ? c.bench : "(unset)"));
        // Without this the set-up of the previous case would still hold, and the new variables
        // would not be read.
        runtime_perf_reset();
        set_env("PSX_RUNTIME_PERF_DIAG", c.diag);
        set_env("PSX_RUNTIME_PERF_DIAG_MS", c.ms);
        set_env("PSX_BENCH_WINDOW", c.bench);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        runtime_perf_frame_begin();
        runtime_perf_frame_begin();  // set up once only
        // Both captures end before the checks, so that failure messages reach the real output.
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_runtime_perf.enabled, c.enabled);
        EXPECT_EQ(g_runtime_perf.interval_ms, c.interval);
        EXPECT_EQ(g_runtime_perf.bench_enabled, c.bench_on);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
}

// PSX_BENCH_WINDOW=100:400 prints one line at frame 400 covering 300 frames:
// wall time, guest work (between one frame's host work and the next frame),
// pacing and the counters, as differences from frame 100.
TEST_F(PerfDiag, BenchLineCoversTheWindow) {
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    // The loop covers 450 * 16 ms = 7.2 s, so an interval of 600 s keeps the cadence line out of
    // the output.
    setenv("PSX_RUNTIME_PERF_DIAG_MS", "600000", 1);
    setenv("PSX_BENCH_WINDOW", "100:400", 1);
    s_frame_count = 0;
    testing::internal::CaptureStdout();
    for (int f = 1; f <= 450; f++) {
        s_frame_count = (u64)f;
        runtime_perf_frame_begin();
        runtime_perf_add_pacer(2000);  // 2 ms pacing
        // Never set to 0 here: the bench line reports the difference over the window, so the
        // starting value doesn't matter.
        g_dirty_ram_insns_run += 5;
        s_now += 6000;  // host work
        runtime_perf_frame_end();
        s_now += 10000;  // the guest runs
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Each frame takes 6 + 10 = 16 ms, so 300 frames give 4800 ms of wall time. The guest part is
    // 300 * 10 = 3000 ms, pacing 300 * 2 = 600 ms, and the instructions 300 * 5 = 1500.
    const std::string want =
        "[BENCH] window=100:400 frames=300 wall_ms=4800.000 guest_work_ms=3000.000 pacer_ms=600.000 "
        "autocapture_main_ms=0.000 provider_poll_ms=0.000 dirty_insns=+1500 dirty_dispatches=+0 overlay_native=+0 "
        "overlay_interp=+0 overlay_loads=+0 overlay_invalidations=+0 overlay_unregistered=+0 overlay_stale=+0 "
        "overlay_revalidations=+0 capture_triggers=+0 capture_overlays=+0 capture_last_dispatch_delta=0\n";
    // The message that diagnostics are enabled comes first in the same output, so the comparison
    // starts at the tag and runs to the end.
    const size_t at = out.find("[BENCH]");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at), want);
    // Frames 401 to 450 must not print the line again.
    EXPECT_EQ(out.find("[BENCH]", at + 1), std::string::npos);
}

// The cadence line comes on the first frame at least one interval after the
// last sample, with rates over the time between them.
TEST_F(PerfDiag, CadenceLineAfterEachInterval) {
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_RUNTIME_PERF_DIAG_MS", "1000", 1);
    testing::internal::CaptureStdout();
    for (int f = 1; f <= 100; f++) {
        s_frame_count = (u64)f;
        runtime_perf_frame_begin();
        // From frame 1, 59 steps make 983353 ticks and 60 make 1000020, so frame 61 is the first
        // past the interval. 60 frames in 1.00002 s round to 60.00 Hz.
        s_now += 16667;  // 60 frames a second
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Stops at "work guest=": the figures after it are not compared.
    const std::string prefix =
        "quorvane: runtime cadence: guest=60.00 Hz, spu=0.0 Hz, audio_fill=0.0 ms, underruns=+0, overflows=+0, "
        "corr=+0.00000; GL upload=0.0 calls/s 0.0 rect/s 0.00 Mpix/s, cpu=0.0 tex=0.0 draw=0.0 ms/s; work guest=";
    const size_t at = out.find("quorvane: runtime cadence:");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.compare(at, prefix.size(), prefix), 0) << out.substr(at);
    EXPECT_EQ(out.find("quorvane: runtime cadence:", at + 1), std::string::npos);  // one in 1.65 s
}

// The ring records a change of any of the three flags and keeps the newest
// 512 entries.
TEST(LoadTransitions, ChangesOnlyAndRingLimits) {
    // Brings the remembered flags to 0, 0, 0, so the same call below is no change whatever was
    // noted earlier.
    load_transition_note(0, 0, 0, 0);
    const u64 start = load_transition_total();
    load_transition_note(0, 0, 0, 0);
    EXPECT_EQ(load_transition_total(), start);
    // Doesn't fit in 32 bits: the entry keeps the low half, 7.
    s_frame_count = 0x100000007ull;
    // Flags are stored as 0 or 1, so 5 reads back as 1. The run length stops at 65535 instead of
    // wrapping to 4464.
    load_transition_note(5, 1, 0, 70000);
    ASSERT_EQ(load_transition_total(), start + 1);
    LoadTransition e{};
    // Entries are numbered from 0 by the running total, so the old total is the number of the
    // entry just added.
    ASSERT_EQ(load_transition_get(start, &e), 1);
    EXPECT_EQ(e.frame, 7u);
    EXPECT_EQ(e.read, 1);
    EXPECT_EQ(e.load, 1);
    EXPECT_EQ(e.turbo, 0);
    EXPECT_EQ(e.load_run, 65535);

    // The first call differs from the 1, 1, 0 noted above and each later one flips the first flag,
    // so all 600 are recorded.
    for (int i = 0; i < 600; i++) load_transition_note(i & 1, 1, 1, (u32)i);
    const u64 total = load_transition_total();
    EXPECT_EQ(total, start + 601);
    EXPECT_EQ(load_transition_get(total - 1, &e), 1);
    EXPECT_EQ(e.load_run, 599);
    EXPECT_EQ(load_transition_get(total - 512, &e), 1);  // the oldest kept
    EXPECT_EQ(load_transition_get(total - 513, &e), 0);
    EXPECT_EQ(load_transition_get(total - 514, &e), 0);  // 513 places behind the newest
    // The total is the number the next entry will get, so nothing is there yet.
    EXPECT_EQ(load_transition_get(total, &e), 0);
    s_frame_count = 0;
}

TEST(StackProfile, JsonOfTheNewestSamples) {
    stack_profile_reset();
    for (u32 f = 1; f <= 1000; f++) stack_profile_sample(f);
    std::vector<char> buf(24576);
    int n = stack_profile_json(buf.data(), buf.size());
    // Only frames that are multiples of 128 are kept: 7 of them up to 896. "now" still shows the
    // last call, frame 1000.
    std::string want = "{\"now\":{\"f\":1000,\"kb\":0},\"max_kb\":0,\"stride\":128,\"count\":7,\"samples\":[";
    for (u32 f = 128; f <= 896; f += 128) want += (f == 128 ? "" : ",") + ("{\"f\":" + std::to_string(f) + ",\"kb\":0}");
    want += "]}";
    EXPECT_EQ(std::string(buf.data()), want);
    // The returned length leaves out the terminating zero.
    EXPECT_EQ(n, (int)want.size());

    // The callers' 24,576 bytes hold all 512 samples kept, oldest first.
    for (u32 f = 1001; f <= 128 * 600; f++) stack_profile_sample(f);
    n = stack_profile_json(buf.data(), buf.size());
    const std::string full(buf.data());
    EXPECT_EQ(n, (int)full.size());
    // 76800 / 128 = 600 samples were taken and the newest 512 are kept, so the oldest is number
    // 89: 89 * 128 = 11392.
    EXPECT_NE(full.find("\"count\":512,\"samples\":[{\"f\":11392,\"kb\":0},{\"f\":11520,"), std::string::npos);
    EXPECT_EQ(full.substr(full.size() - 21), ",{\"f\":76800,\"kb\":0}]}");

    // A small buffer: samples stop while fewer than 48 bytes remain, and the
    // text still closes.
    char small[200];
    // Returns the length really written, not the length the full text would have needed.
    n = stack_profile_json(small, sizeof small);
    const std::string part(small);
    EXPECT_EQ(n, (int)part.size());
    EXPECT_LT(part.size(), sizeof small);
    // The lower bound is 200 - 48 - 24 = 128 characters, so stopping much too early fails as well.
    EXPECT_GE(part.size(), sizeof small - 48 - 24);
    EXPECT_EQ(part.substr(part.size() - 2), "]}");
    stack_profile_reset();
}
