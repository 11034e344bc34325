// Instruction-cache timing: hit and miss costs, partial line fills, uncached
// fetches, the switch, the snapshot and the speculative-run shadow.
#include "core_test_support.h"

#include "runtime/core/icache.h"

using namespace coretest;

class ICacheTest : public CoreTest {
protected:
    CPUState cpu;
    void SetUp() override {
        CoreTest::SetUp();
        cpu = fresh_cpu();
        psx_icache_reset();
    }
    u64 fetch(u32 pc) {
        const u64 t = psx_get_cycle_count();
        psx_icache_fetch(&cpu, pc);
        return psx_get_cycle_count() - t;
    }
};

TEST_F(ICacheTest, MissFillsTheRestOfTheLine) {
    EXPECT_EQ(fetch(0x80010000u), 7u);
    for (u32 w = 1; w < 4; ++w) EXPECT_EQ(fetch(0x80010000u + 4 * w), 0u) << w;
    EXPECT_EQ(fetch(0x80011000u), 7u);  // same index, other tag
    EXPECT_EQ(fetch(0x80010000u), 7u);
    // A first fetch of the last word costs 4 and leaves the earlier words invalid.
    EXPECT_EQ(fetch(0x8002001Cu), 4u);
    EXPECT_EQ(fetch(0x80020010u), 7u);
    EXPECT_EQ(fetch(0x80020028u), 5u);  // word 2 of the next line
    // KUSEG is cached too.
    EXPECT_EQ(fetch(0x00030004u), 6u);
    EXPECT_EQ(fetch(0x00030008u), 0u);
}

TEST_F(ICacheTest, UncachedFetchesAlwaysPayAndNeverFill) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fetch(0xBFC00000u), 4u);
        EXPECT_EQ(fetch(0xA0010000u), 4u);
    }
    EXPECT_EQ(fetch(0x80010000u), 7u);  // the KSEG1 fetches left the line empty
}

TEST_F(ICacheTest, MissClearsTheRunningLoadCredit) {
    cpu.read_absorb_which = 5;
    cpu.read_absorb[5] = 4;
    fetch(0xBFC00100u);
    EXPECT_EQ(cpu.read_absorb[5], 0);
    EXPECT_EQ(cpu.read_absorb_which, 0);
    cpu.read_absorb_which = 5;
    cpu.read_absorb[5] = 4;
    fetch(0xBFC00100u + 0);  // uncached: a miss every time, credit cleared again
    EXPECT_EQ(cpu.read_absorb[5], 0);
}

TEST_F(ICacheTest, SwitchOffChargesNothing) {
    setenv("PSX_ICACHE", "0", 1);
    psx_core_reset_switches_for_test();
    psx_icache_reset();
    EXPECT_EQ(fetch(0x80010000u), 0u);
    EXPECT_EQ(fetch(0xBFC00000u), 0u);
    unsetenv("PSX_ICACHE");
    psx_core_reset_switches_for_test();
}

TEST_F(ICacheTest, SnapshotRestoresTimingExactly) {
    fetch(0x80010000u);
    fetch(0x8001210Cu);
    u8 buf[PSX_ICACHE_SNAPSHOT_BYTES];
    psx_icache_snapshot_write(buf);
    EXPECT_EQ(psx_icache_snapshot_read(buf, 4095), 0);
    psx_icache_reset();
    ASSERT_EQ(psx_icache_snapshot_read(buf, PSX_ICACHE_SNAPSHOT_BYTES), 1);
    EXPECT_EQ(fetch(0x80010004u), 0u);
    EXPECT_EQ(fetch(0x8001210Cu), 0u);
    EXPECT_EQ(fetch(0x80012100u), 7u);
}

TEST_F(ICacheTest, ShadowReplayStartsFromTheRecordedTags) {
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);  // no record yet
    fetch(0x80010000u);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
    fetch(0x80020100u);  // the speculative run fills another line
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_EQ(fetch(0x80020100u), 7u);  // replay sees the tags as at the record
    EXPECT_EQ(fetch(0x80010000u), 0u);
    fetch(0x80030200u);
    psx_icache_shadow_replay_end();
    EXPECT_EQ(fetch(0x80020104u), 0u);  // live tags back
    EXPECT_EQ(fetch(0x80030200u), 7u);  // the replay's own fills are gone
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    psx_icache_shadow_abort();
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);
}
