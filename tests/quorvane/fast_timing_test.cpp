// The load-delay timing the translator works out for a fast run against the
// one-by-one helpers: for random runs and random starting states, the C the
// timing model gives for each prefix of the run must leave the credits, the
// pending load, the batch, the cycle count and the multiplier's busy time
// exactly as stepping the prefix does.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "runtime/core/psx_cycles.h"

namespace {

struct TimingStep {
    u32 kind;  // 0: the cycle step, 1: the inline RAM load timing, 2: the step and the HI/LO wait
    u32 mask;
    u32 rt;
};

struct TimingRun {
    const TimingStep* steps;
    void (*const* upto)(CPUState*);
    u32 length;
};

#include "fast_timing_cases.inc"

// A state a fast run may start in: no load pending, register 0's credit
// spent; everything else random.
void random_start(std::mt19937& rng, CPUState& cpu) {
    std::memset(&cpu, 0, sizeof cpu);
    for (u8& credit : cpu.read_absorb) credit = (u8)(rng() % 7);
    cpu.read_absorb[0] = 0;
    cpu.read_absorb_which = (u8)(rng() % 32);
    cpu.ld_which = 32;
    cpu.ld_absorb = (u8)(rng() % 6);
    cpu.read_fudge = (u8)(rng() % 33);
}

struct Timing {
    u8 absorb[33];
    u32 which, ld_which, ld_absorb, fudge, batch;
    u64 count, busy;
};

Timing timing_of(const CPUState& cpu) {
    Timing t{};
    std::memcpy(t.absorb, cpu.read_absorb, sizeof t.absorb);
    t.which = cpu.read_absorb_which;
    t.ld_which = cpu.ld_which;
    t.ld_absorb = cpu.ld_absorb;
    t.fudge = cpu.read_fudge;
    t.batch = g_psx_cyc_batch;
    t.count = psx_cycle_count;
    t.busy = cpu.muldiv_busy_until;
    return t;
}

class FastRunTiming : public ::testing::Test {
protected:
    void SetUp() override {
        saved_defer_ = g_psx_cyc_bb_defer;
        saved_delay_ = g_psx_load_delay;
        saved_count_ = psx_cycle_count;
        saved_service_ = psx_next_service_cycle;
        g_psx_cyc_bb_defer = 1;  // charges grow the batch, as inside generated code
        g_psx_load_delay = 1;
        psx_next_service_cycle = ~0ull;  // no device falls due
    }
    void TearDown() override {
        g_psx_cyc_bb_defer = saved_defer_;
        g_psx_load_delay = saved_delay_;
        psx_cycle_count = saved_count_;
        psx_next_service_cycle = saved_service_;
        g_psx_cyc_batch = 0;
    }

private:
    i32 saved_defer_ = 0, saved_delay_ = 0;
    u64 saved_count_ = 0, saved_service_ = 0;
};

TEST_F(FastRunTiming, EveryPrefixOfEveryRunMatchesTheSteps) {
    std::mt19937 rng(1217);
    int compared = 0;
    for (const TimingRun& run : kTimingRuns) {
        for (u32 p = 1; p <= run.length; ++p) {
            for (int start = 0; start < 24; ++start) {
                CPUState stepped, fast;
                random_start(rng, stepped);
                std::memcpy(&fast, &stepped, sizeof fast);
                const u32 batch = rng() % 1000u;
                const u64 count = 1000000u + rng() % 1000u;
                // the multiplier done, done a cycle from now, or busy for a while
                stepped.muldiv_busy_until = fast.muldiv_busy_until = count - 3u + rng() % 40u;

                g_psx_cyc_batch = batch;
                psx_cycle_count = count;
                for (u32 k = 0; k < p; ++k) {
                    const TimingStep& s = run.steps[k];
                    if (s.kind == 1) {
                        psx_cyc_ram_load_timing_(&stepped, s.rt, s.mask);
                    } else {
                        psx_cyc_step(&stepped, s.mask);
                        if (s.kind == 2) psx_muldiv_stall(&stepped);
                    }
                }
                const Timing want = timing_of(stepped);

                g_psx_cyc_batch = batch;
                psx_cycle_count = count;
                run.upto[p - 1](&fast);
                const Timing got = timing_of(fast);

                const int run_index = (int)(&run - kTimingRuns);
                ASSERT_EQ(0, std::memcmp(want.absorb, got.absorb, sizeof want.absorb))
                    << "credits, run " << run_index << " prefix " << p;
                ASSERT_EQ(want.which, got.which) << "run " << run_index << " prefix " << p;
                ASSERT_EQ(want.ld_which, got.ld_which) << "run " << run_index << " prefix " << p;
                ASSERT_EQ(want.ld_absorb, got.ld_absorb) << "run " << run_index << " prefix " << p;
                ASSERT_EQ(want.fudge, got.fudge) << "run " << run_index << " prefix " << p;
                ASSERT_EQ(want.batch, got.batch) << "cycles, run " << run_index << " prefix " << p;
                ASSERT_EQ(want.count, got.count) << "committed cycles, run " << run_index << " prefix " << p;
                ASSERT_EQ(want.busy, got.busy) << "busy time, run " << run_index << " prefix " << p;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

}  // namespace
