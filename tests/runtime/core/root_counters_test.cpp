// Root counters: clock sources, targets and wraps, pulse and toggle
// interrupts, one-shot mode, mode reads, the next-event query, snapshot.
#include "core_test_support.h"

#include <cstring>

#include "runtime/core/snap_pack_cpp.h"

using namespace coretest;

namespace {
constexpr u32 kBase = 0x1F801100u;
u32 reg(int n, u32 off) { return kBase + 0x10u * n + off; }
void setup(int n, u32 target, u32 mode) {
    timers_write(reg(n, 8), target);
    timers_write(reg(n, 4), mode);
}
}  // namespace

class TimerTest : public CoreTest {};

TEST_F(TimerTest, DividedClockTargetResetAndFraction) {
    // Counter 2, clock / 8, target 10, reset at target, IRQ at target, repeat.
    setup(2, 10, (1u << 9) | (1u << 3) | (1u << 4) | (1u << 6));
    timers_advance(79);
    EXPECT_EQ(i_stat & (1u << 6), 0u);
    EXPECT_EQ(timers[2].count, 9u);
    EXPECT_EQ(timer_frac[2], 7u);
    timers_advance(1);
    EXPECT_NE(i_stat & (1u << 6), 0u);
    EXPECT_EQ(timers[2].count, 0u);
    EXPECT_EQ(timer_frac[2], 0u);

    // Counter 0 dot clock (/5): 12 cycles = 2 ticks, fraction 2; 3 more = 1 tick.
    setup(0, 0xFFFF, 1u << 8);
    timers_advance(12);
    EXPECT_EQ(timers[0].count, 2u);
    EXPECT_EQ(timer_frac[0], 2u);
    timers_advance(3);
    EXPECT_EQ(timers[0].count, 3u);
    // Counter 1 horizontal blank (/2146).
    setup(1, 0xFFFF, 1u << 8);
    timers_advance(2146 * 3 + 5);
    EXPECT_EQ(timers[1].count, 3u);
    // Bit 9 means nothing to counters 0 and 1.
    setup(0, 0xFFFF, 1u << 9);
    timers_advance(40);
    EXPECT_EQ(timers[0].count, 40u);
}

TEST_F(TimerTest, OneShotFiresOnceUntilModeIsWritten) {
    setup(0, 100, 1u << 4);  // no repeat
    timers_advance(100);
    EXPECT_EQ(g_timer_irq_fired[0], 1u);
    EXPECT_EQ(timers_read(reg(0, 4)) & 0x70u, 0u);
    i_stat = 0;
    timers_advance(0x10000 * 2);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(g_timer_irq_fired[0], 1u);
    setup(0, 100, 1u << 4);
    timers_advance(100);
    EXPECT_EQ(g_timer_irq_fired[0], 2u);
    timers_init();
    EXPECT_EQ(g_timer_irq_fired[0], 0u) << "fires are counted from power-on";
}

TEST_F(TimerTest, ToggleModeRaisesEveryOtherEvent) {
    setup(1, 50, (1u << 3) | (1u << 4) | (1u << 6) | (1u << 7));
    std::vector<int> raised, line;
    for (int i = 0; i < 5; ++i) {
        i_stat = 0;
        timers_advance(50);
        raised.push_back((i_stat >> 5) & 1);
        line.push_back((timers[1].mode >> 10) & 1);
    }
    EXPECT_EQ(raised, (std::vector<int>{1, 0, 1, 0, 1}));
    EXPECT_EQ(line, (std::vector<int>{0, 1, 0, 1, 0}));

    // Pulse mode raises every event and leaves the line high.
    setup(1, 50, (1u << 3) | (1u << 4) | (1u << 6));
    for (int i = 0; i < 3; ++i) {
        i_stat = 0;
        timers_advance(50);
        EXPECT_NE(i_stat & (1u << 5), 0u) << i;
        EXPECT_NE(timers[1].mode & (1u << 10), 0u) << i;
    }
}

TEST_F(TimerTest, WrapAndTargetFlagsAndModeReadClearsThem) {
    setup(0, 0, (1u << 5) | (1u << 6));  // wrap IRQ, target 0
    timers_write(reg(0, 0), 0xFFF0);
    timers_advance(0x10);
    const u32 m = timers_read(reg(0, 4));
    EXPECT_NE(m & (1u << 12), 0u);  // reached 0xFFFF
    EXPECT_NE(m & (1u << 11), 0u);  // target 0 reached at the same step
    EXPECT_NE(i_stat & (1u << 4), 0u);
    EXPECT_EQ(timers_read(reg(0, 4)) & 0x1800u, 0u);  // second read: cleared
    EXPECT_EQ(timers[0].count, 0u);
    EXPECT_EQ(timers_read(reg(0, 0xC)), 0u);
    EXPECT_EQ(timers_read(0x1F801130u), 0u);
}

// With no interrupt armed a counter may lag far behind and catch up in one
// advance: whole turns are left out, and the count, the two reached flags and
// the fraction end as one tick at a time would leave them.
TEST_F(TimerTest, UnarmedCounterCatchesUpAnyDistanceAsTickByTick) {
    struct Case {
        int n;
        u32 target, mode, start, cycles;
    };
    const u32 reset = 1u << 3;
    const Case cases[] = {
        {0, 0x1234, 0, 0, 3 * 0x10000 + 100},               // free-running
        {0, 300, reset, 0, 100000},                         // reset at the target
        {1, 0, reset, 0, 2 * 0x10000 + 7},                  // target 0: the whole range
        {0, 300, reset, 500, 70000},                        // starts above its target
        {2, 10, (1u << 9) | reset, 0, 1000003},             // clock / 8, with a fraction
        {0, 0xFFFF, 0, 0xFFF0, 0x10},                       // ends exactly on the wrap
        {1, 7, reset, 3, 20000003},                         // many turns of a short period
    };
    for (const Case &c : cases) {
        setup(c.n, c.target, c.mode);
        timers_write(reg(c.n, 0), c.start);
        // Tick by tick: the count goes up, meets its target (and restarts when
        // it resets there) and wraps past 0xFFFF.
        const u32 div = c.n == 2 && (c.mode & (1u << 9)) ? 8 : 1;
        u32 count = c.start, flags = 0;
        for (u32 t = 0; t < c.cycles / div; ++t) {
            const u32 sum = count + 1;
            count = sum & 0xFFFFu;
            if (count == c.target) {
                flags |= 1u << 11;
                if (c.mode & reset) count = 0;
            }
            if (sum == 0x10000u) flags |= 1u << 12;
        }
        i_stat = 0;
        timers_advance(c.cycles);
        EXPECT_EQ(timers[c.n].count, count) << c.n << " " << c.cycles;
        EXPECT_EQ(timers[c.n].mode & 0x1800u, flags) << c.n << " " << c.cycles;
        EXPECT_EQ(timer_frac[c.n], c.cycles % div);
        EXPECT_EQ(i_stat, 0u);
    }
}

TEST_F(TimerTest, ModeWriteRestarts) {
    setup(2, 1000, (1u << 9) | (1u << 4) | (1u << 6) | (1u << 7));
    timers_advance(8 * 1000 + 3);
    ASSERT_EQ(timers[2].toggle, 1u);
    timers_write(reg(2, 4), (1u << 9) | 0x1C00u);
    EXPECT_EQ(timers[2].count, 0u);
    EXPECT_EQ(timer_frac[2], 0u);
    EXPECT_EQ(timers[2].toggle, 0u);
    EXPECT_EQ(timers[2].mode, (1u << 9) | (1u << 10));  // only bits 0-9 written, bit 10 set
}

TEST_F(TimerTest, NextEventQuery) {
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu);
    setup(1, 100, (1u << 4) | (1u << 6));
    EXPECT_EQ(timers_cycles_to_irq(1u << 5), 100u);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu & ~(1u << 5)), 0xFFFFFFFFu);
    // Count at target: a full period away.
    timers_write(reg(1, 0), 100);
    EXPECT_EQ(timers_cycles_to_irq(1u << 5), 0x10000u);
    // Wrap closer than the target.
    timers_write(reg(1, 4), (1u << 4) | (1u << 5) | (1u << 6));
    timers_write(reg(1, 0), 0xFFF0);
    EXPECT_EQ(timers_cycles_to_irq(1u << 5), 0x10u);
    // Divided clock: ticks times the divider minus the fraction.
    setup(2, 4, (1u << 9) | (1u << 4) | (1u << 6));
    timers_advance(3);
    EXPECT_EQ(timers_cycles_to_irq(1u << 6), 4u * 8 - 3);
    // The query is exact: advancing by it raises the interrupt, one less does not.
    i_stat = 0;
    timers_advance(4 * 8 - 3 - 1);
    EXPECT_EQ(i_stat & (1u << 6), 0u);
    timers_advance(1);
    EXPECT_NE(i_stat & (1u << 6), 0u);
}

TEST_F(TimerTest, SnapshotRoundTripAndLengthCheck) {
    setup(0, 0x1234, (1u << 8) | (1u << 4));
    setup(2, 0x55, (1u << 9));
    timers_advance(1003);
    u8 buf[48];
    timers_snapshot_write(buf);
    EXPECT_EQ(timers_snapshot_read(buf, 47), 0);
    EXPECT_EQ(timers_snapshot_read(buf, 49), 0);
    const RootCounter saved0 = timers[0];
    const u32 frac0 = timer_frac[0];
    timers_init();
    ASSERT_EQ(timers_snapshot_read(buf, 48), 1);
    EXPECT_EQ(timers[0].count, saved0.count);
    EXPECT_EQ(timers[0].mode, saved0.mode);
    EXPECT_EQ(timers[0].target, 0x1234u);
    EXPECT_EQ(timer_frac[0], frac0);
    EXPECT_EQ(timers[2].target, 0x55u);
    EXPECT_EQ(buf[6], (u8)saved0.mode);  // packed layout: modes start at byte 6
}

// A fraction at or above the divider of its counter's clock (the counter
// always keeps it below) once turned one cycle into 858 million ticks. Such
// blocks are refused with the field named, and the counters stay as they were.
TEST_F(TimerTest, HostileSnapshotsAreRefusedWithoutChange) {
    setup(0, 0x40, (1u << 8) | (1u << 4) | (1u << 6));  // dot clock / 5
    setup(1, 0x40, (1u << 8));                          // horizontal blank / 2146
    setup(2, 0x40, (1u << 9));                          // system clock / 8
    timers_advance(4321);
    u8 good[48];
    timers_snapshot_write(good);
    auto le = [](u8 *b, u32 off, u32 v) {
        for (int i = 0; i < 4; ++i) b[off + i] = (u8)(v >> (8 * i));
    };
    struct Case { const char *field; u32 off; u32 value; };
    const Case cases[] = {
        {"frac[0]", 36, 5},          {"frac[1]", 40, 2146},    {"frac[1]", 40, 0xFFFFFFFFu},
        {"frac[2]", 44, 8},          {"mode[0]", 6, 0x2000},   {"toggle[2]", 32, 2},
        {"frac[0]", 36, 0x33333333u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        u8 bad[48];
        std::memcpy(bad, good, sizeof bad);
        le(bad, c.off, c.value);
        EXPECT_EQ(timers_snapshot_read(bad, 48), 0);
        EXPECT_NE(std::string(psx_snapshot_refusal()).find(std::string(c.field) + " is "), std::string::npos)
            << psx_snapshot_refusal();
        u8 now[48];
        timers_snapshot_write(now);
        EXPECT_EQ(std::memcmp(now, good, 48), 0);
    }
    // On the CPU clock the only fraction is 0.
    u8 cpu_clock[48];
    std::memcpy(cpu_clock, good, sizeof cpu_clock);
    le(cpu_clock, 6, 0);  // counter 0 back to the CPU clock, its fraction kept
    le(cpu_clock, 36, 1);
    EXPECT_EQ(timers_snapshot_read(cpu_clock, 48), 0);
    EXPECT_STREQ(psx_snapshot_refusal(), "root counters snapshot refused: frac[0] is 1, expected 0");
    EXPECT_EQ(timers_snapshot_read(good, 48), 1);
}
