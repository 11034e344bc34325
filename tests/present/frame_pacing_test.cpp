#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "present/frame_pacing.h"
#include "present/host_frontend.h"

namespace {

// A fake clock in microsecond ticks: every counter read moves time on a little
// (the spin), a sleep moves it by the requested milliseconds.
constexpr u64 kFreq = 1000000;
u64 g_now = 0;
u64 g_spin_step = 10;
std::vector<u32> g_sleeps;

u64 fake_counter() {
    const u64 t = g_now;
    g_now += g_spin_step;
    return t;
}
u64 fake_freq() { return kFreq; }
u64 zero_freq() { return 0; }
void fake_sleep(u32 ms) {
    g_sleeps.push_back(ms);
    g_now += (u64)ms * 1000;
}

class Pacer : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000000;
        g_spin_step = 10;
        g_sleeps.clear();
        static const HostClock clock{fake_counter, fake_freq, fake_sleep};
        host_clock_set(&clock);
    }
    void TearDown() override { host_clock_set(nullptr); }
};

constexpr double kPeriodMs = 1000.0 / 59.94;
constexpr u64 kPeriodTicks = (u64)(kPeriodMs / 1000.0 * kFreq);  // 16683

}  // namespace

TEST_F(Pacer, FirstFrameStartsTheDeadlineWithoutWaiting) {
    u64 deadline = 0;
    frame_pacer_wait(&deadline, kPeriodMs);
    EXPECT_EQ(deadline, 1000000 + kPeriodTicks);
    EXPECT_TRUE(g_sleeps.empty());
}

// Early: whole-millisecond sleeps one short of the deadline, then a spin up
// to it; the deadline advances from itself, not from the wake-up time.
TEST_F(Pacer, EarlyFrameSleepsThenSpinsToTheDeadline) {
    u64 deadline = g_now + 10500;  // 10.5 ms ahead
    const u64 old = deadline;
    frame_pacer_wait(&deadline, kPeriodMs);
    ASSERT_EQ(g_sleeps.size(), 1u);
    EXPECT_EQ(g_sleeps[0], 9u);  // 10 whole ms remaining -> 9
    EXPECT_GE(g_now, old);       // spun up to the deadline
    EXPECT_LT(g_now, old + 100); // and no further than a few reads
    EXPECT_EQ(deadline, old + kPeriodTicks);

    // A sleep that overshoots never shifts the next deadline.
    g_now = deadline - 5000;
    const u64 next = deadline;
    frame_pacer_wait(&deadline, kPeriodMs);
    EXPECT_EQ(deadline, next + kPeriodTicks);
}

// Up to 12 periods late the frames catch up unpaced; more than that starts over.
TEST_F(Pacer, LateFramesCatchUpOrResynchronise) {
    u64 deadline = 0;
    frame_pacer_wait(&deadline, kPeriodMs);
    const u64 start = deadline;
    g_now = start + 5 * kPeriodTicks - 1000;  // a stall of 5 periods
    for (int i = 0; i < 5; i++) frame_pacer_wait(&deadline, kPeriodMs);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(deadline, start + 5 * kPeriodTicks);
    const u64 due = deadline;
    EXPECT_LT(g_now, due);
    frame_pacer_wait(&deadline, kPeriodMs);  // caught up: this one waits
    EXPECT_GE(g_now, due);

    g_sleeps.clear();
    const u64 late = deadline + 13 * kPeriodTicks;  // a stall of 13 periods
    g_now = late;
    frame_pacer_wait(&deadline, kPeriodMs);
    EXPECT_EQ(deadline, late + kPeriodTicks);
    EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(Pacer, ZeroFrequencyNeverSleeps) {
    static const HostClock clock{fake_counter, zero_freq, fake_sleep};
    host_clock_set(&clock);
    u64 deadline = g_now + 50;
    frame_pacer_wait(&deadline, kPeriodMs);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(frame_pacing_sleep_ms(0, 100000, 0, 100000), 0u);
}

TEST(FramePacing, SleepRule) {
    struct Case {
        u64 now, deadline, f, max;
        u32 want;
    } cases[] = {
        {100, 100, 1000, 1000, 0},        // at the deadline
        {200, 100, 1000, 1000, 0},        // past it
        {0, 1, 1000, 1000, 0},            // 1 ms: spin only
        {0, 2, 1000, 1000, 1},            // 2 ms: sleep 1
        {0, 16683, 1000000, 16683, 15},   // one period ahead
        {0, 100000, 1000000, 16683, 15},  // capped at the period
        {0, 1999, 1000000, 100000, 0},    // 1.999 ms truncates to 1 -> spin
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.f, c.max), c.want) << c.now << " " << c.deadline;
}

class Cadence : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PSX_TRUST_DRIVER_VSYNC", "1", 1);
        host_driver_vsync_reset_cache();
        g_guest_frame_period_ms = 1000.0 / 59.94;
        g_frame_period_ms = g_guest_frame_period_ms;
        g_video_vsync = 1;
        g_host_refresh_display_idx = -2;
        g_host_refresh_last_probe_ms = 0;
        g_host_refresh_hz = 0;
    }
    void TearDown() override {
        unsetenv("PSX_TRUST_DRIVER_VSYNC");
        unsetenv("WSL_DISTRO_NAME");
        host_driver_vsync_reset_cache();
    }
};

TEST_F(Cadence, MatchingPanelPacesToItsRefreshAndUsesVsync) {
    host_display_cadence_apply(5000, 0, 60.0, 1, 1);
    EXPECT_NEAR(g_frame_period_ms, 16.6667, 1e-4);
    EXPECT_EQ(present_effective_swap_interval(), 1);
    EXPECT_EQ(psx_present_vsync_owns_cadence(), 1);
    EXPECT_EQ(present_should_wall_pace(), 1);  // the pacer runs alongside vsync
}

TEST_F(Cadence, OtherPanelKeepsGuestPacingWithoutVsync) {
    host_display_cadence_apply(5000, 0, 75.0, 1, 1);
    EXPECT_NEAR(g_frame_period_ms, 16.6834, 1e-4);
    EXPECT_EQ(present_effective_swap_interval(), 0);
    EXPECT_EQ(psx_present_vsync_owns_cadence(), 0);

    host_display_cadence_apply(6000, 0, 0.0, 1, 1);  // unknown refresh
    EXPECT_NEAR(g_frame_period_ms, 16.6834, 1e-4);
    EXPECT_EQ(present_effective_swap_interval(), 0);
}

TEST_F(Cadence, ProbesAtMostOnceASecondUnlessTheDisplayChanges) {
    host_display_cadence_apply(5000, 0, 75.0, 1, 1);
    host_display_cadence_apply(5500, 0, 60.0, 0, 0);  // same display, too soon
    EXPECT_DOUBLE_EQ(g_host_refresh_hz, 75.0);
    host_display_cadence_apply(5600, 1, 60.0, 0, 0);  // moved to another display
    EXPECT_DOUBLE_EQ(g_host_refresh_hz, 60.0);
    EXPECT_EQ(g_host_refresh_display_idx, 1);
    EXPECT_NEAR(g_frame_period_ms, 16.6667, 1e-4);
    host_display_cadence_apply(6700, 1, 75.0, 0, 0);  // a second later, same display
    EXPECT_DOUBLE_EQ(g_host_refresh_hz, 75.0);
}

TEST_F(Cadence, VsyncSettingsThatTurnItOff) {
    host_display_cadence_apply(5000, 0, 60.0, 1, 1);
    ASSERT_EQ(present_effective_swap_interval(), 1);
    g_video_vsync = 0;
    EXPECT_EQ(present_effective_swap_interval(), 0);
    g_video_vsync = 1;
    g_present_vsync_disabled = 1;
    EXPECT_EQ(present_effective_swap_interval(), 0);
    g_present_vsync_disabled = 0;
    g_frame_interpolation = 1;
    EXPECT_EQ(present_effective_swap_interval(), 0);
    g_frame_interpolation = 0;

    // Under WSL the driver's vsync is not trusted unless asked to.
    unsetenv("PSX_TRUST_DRIVER_VSYNC");
    setenv("WSL_DISTRO_NAME", "Debian", 1);
    host_driver_vsync_reset_cache();
    EXPECT_EQ(host_driver_vsync_unreliable(), 1);
    EXPECT_EQ(present_effective_swap_interval(), 0);
    setenv("PSX_TRUST_DRIVER_VSYNC", "1", 1);
    host_driver_vsync_reset_cache();
    EXPECT_EQ(present_effective_swap_interval(), 1);

    g_frame_period_ms = 0;  // uncapped
    EXPECT_EQ(present_should_wall_pace(), 0);
    EXPECT_EQ(present_effective_swap_interval(), 0);
}

TEST(FrameInterpolation, FourSlotsPerSourceFrameAt30To120) {
    FrameInterpolationSchedule s{};
    const u64 f = 1200000;  // 40000 ticks per source frame, 10000 per output
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 100000, f, 30.0, 120.0), 1);
    const float want[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 4; i++) {
        u64 t = 0;
        float a = -1;
        ASSERT_EQ(frame_interpolation_schedule_next(&s, 100000 + 10000 * (i + 1), &t, &a), 1) << i;
        EXPECT_FLOAT_EQ(a, want[i]);
        EXPECT_EQ(t, 100000u + 10000u * (i + 1));
    }
    EXPECT_EQ(frame_interpolation_schedule_next(&s, 150000, nullptr, nullptr), 0);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 140000u);

    // The next source frame continues seamlessly from the previous end.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 140500, f, 30.0, 120.0), 1);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 180000u);

    // Refusals reset the schedule.
    EXPECT_EQ(frame_interpolation_schedule_begin(&s, 0, f, 120.0, 30.0), 0);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
    EXPECT_EQ(frame_interpolation_schedule_begin(nullptr, 0, f, 30.0, 120.0), 0);
}

// The line bring-up prints: driver vsync only on a panel within 2% of the
// guest rate with the driver trusted; otherwise why the wall pacer runs alone.
TEST_F(Cadence, CadenceLineNamesWhatPaces) {
    struct Case {
        double refresh;
        int vsync;
        bool uncapped, wsl;
        const char* want;
    } cases[] = {
        {60.0, 1, false, false,
         "quorvane: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)\n"},
        {61.2, 1, false, false,
         "quorvane: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 61 Hz panel\n"},
        {75.0, 1, false, false,
         "quorvane: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 75 Hz panel\n"},
        {0.0, 1, false, false,
         "quorvane: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host refresh unknown)\n"},
        {60.0, 0, false, false, "quorvane: present cadence: wall-clock pacer (16.6667 ms/frame)\n"},
        {60.0, 1, false, true,
         "quorvane: present cadence: wall-clock pacer (16.6667 ms/frame); driver vsync off under WSL\n"},
        {60.0, 1, true, false, "quorvane: present cadence: uncapped (no pacer, no vsync)\n"},
    };
    for (const Case& c : cases) {
        if (c.wsl) {
            unsetenv("PSX_TRUST_DRIVER_VSYNC");
            setenv("WSL_DISTRO_NAME", "Debian", 1);
        }
        host_driver_vsync_reset_cache();
        g_video_vsync = c.vsync;
        g_host_refresh_display_idx = -2;
        host_display_cadence_apply(5000, 0, c.refresh, 1, 1);
        if (c.uncapped) g_frame_period_ms = 0;
        char line[160];
        host_present_cadence_line(line, sizeof line);
        EXPECT_STREQ(line, c.want) << c.refresh;
        setenv("PSX_TRUST_DRIVER_VSYNC", "1", 1);
        unsetenv("WSL_DISTRO_NAME");
    }
    g_video_vsync = 1;
}
