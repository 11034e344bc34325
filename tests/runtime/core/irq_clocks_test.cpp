// Vblank and SPU sample clocks, the next-event query and the controller's
// snapshot payload.
#include "core_test_support.h"

#include <cstring>

#include "runtime/core/snap_pack_cpp.h"

using namespace coretest;

namespace {
int g_pumps = 0;
void pump() { ++g_pumps; }
}  // namespace

class ClockTest : public CoreTest {
protected:
    void TearDown() override {
        psx_set_midframe_audio_pump(nullptr);
        CoreTest::TearDown();
    }
};

TEST_F(ClockTest, VblankRaisedAtExactMultiplesThroughTheDeviceService) {
    const u64 raised0 = g_vblank_raise_count;
    for (int i = 0; i < 3 * 564480 / 1000 + 1; ++i) psx_advance_cycles(1000);
    EXPECT_EQ(g_vblank_raise_count, raised0 + 3);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), (u32)(psx_get_cycle_count() - 3 * 564480ull));
    EXPECT_NE(i_stat & 1u, 0u);
    vblank_cycles = PSX_VBLANK_CYCLES_PAL;
    interrupts_set_cycles_since_vblank(0);
    EXPECT_EQ(interrupts_cycles_to_vblank(), PSX_VBLANK_CYCLES_PAL);
    vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
}

TEST_F(ClockTest, SpuSampleClockPumpsAtEverySampleBoundary) {
    psx_write_half(0x1F801DAAu, 0x0000);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);  // no pump
    psx_set_midframe_audio_pump(pump);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);  // SPU IRQ disabled
    psx_write_half(0x1F801DAAu, 0x8040);
    psx_cyc_batch_flush();
    const u64 now = psx_get_cycle_count();
    const u32 to_next = psx_spu_sample_event_cycles_to_next();
    EXPECT_EQ(to_next, 768u - (u32)(now % 768));
    psx_advance_cycles(to_next);  // lands on a multiple of 768: never 0 there
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u);
    // An I/O access brings the devices up to now and re-chooses the service
    // point with the sample clock running.
    psx_read_half(0x1F801DAAu);
    g_pumps = 0;
    for (int i = 0; i < 768 * 10; ++i) psx_cyc_charge(1);
    EXPECT_EQ(g_pumps, 10);  // each boundary is a service point of its own
    setenv("PSX_SPU_SAMPLE_EVENTS", "0", 1);
    psx_core_reset_switches_for_test();
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    unsetenv("PSX_SPU_SAMPLE_EVENTS");
    psx_write_half(0x1F801DAAu, 0x0000);
}

TEST_F(ClockTest, NextEventQueryCountsVblankOnlyWhenUnmasked) {
    i_mask = 0;
    EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);
    i_mask = 1;
    EXPECT_EQ(cycles_to_next_event(), interrupts_cycles_to_vblank());
    timers_write(0x1F801108u, 10);
    timers_write(0x1F801104u, (1u << 4) | (1u << 6));
    i_mask = 1u << 4;
    EXPECT_EQ(cycles_to_next_event(), 10u);
}

TEST_F(ClockTest, SnapshotAcceptsTwelveOrEightBytes) {
    i_stat = 0x81;
    i_mask = 0x0D;
    interrupts_set_cycles_since_vblank(4321);
    u8 buf[12];
    interrupts_snapshot_write(buf);
    i_stat = i_mask = 0;
    interrupts_set_cycles_since_vblank(0);
    EXPECT_EQ(interrupts_snapshot_read(buf, 11), 0);
    EXPECT_EQ(interrupts_snapshot_read(buf, 16), 0);
    EXPECT_EQ(i_stat, 0u);
    ASSERT_EQ(interrupts_snapshot_read(buf, 12), 1);
    EXPECT_EQ(i_stat, 0x81u);
    EXPECT_EQ(i_mask, 0x0Du);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 4321u);
    ASSERT_EQ(interrupts_snapshot_read(buf, 8), 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

// Vblanks are held back only while a memory-card transfer progresses; a
// block whose cycles since vblank lie beyond that once raised thousands of
// vblanks in one service. Such blocks, and masks with bits no interrupt
// has, are refused and change nothing.
TEST_F(ClockTest, HostileSnapshotsAreRefusedWithoutChange) {
    i_stat = 0x5;
    i_mask = 0x0D;
    interrupts_set_cycles_since_vblank(1000);
    u8 good[12];
    interrupts_snapshot_write(good);
    struct Case { const char *field; u32 off; u32 value; };
    const Case cases[] = {
        {"cycles_since_vblank", 8, 600 * vblank_cycles + 1},
        {"cycles_since_vblank", 8, 0xFFFFFFFFu},
        {"i_mask", 4, 0x800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        u8 bad[12];
        std::memcpy(bad, good, sizeof bad);
        for (int i = 0; i < 4; ++i) bad[c.off + i] = (u8)(c.value >> (8 * i));
        EXPECT_EQ(interrupts_snapshot_read(bad, 12), 0);
        EXPECT_NE(std::string(psx_snapshot_refusal()).find(std::string(c.field) + " is "), std::string::npos);
        u8 now[12];
        interrupts_snapshot_write(now);
        EXPECT_EQ(std::memcmp(now, good, 12), 0);
    }
    // A block saved while a card transfer held the vblank back loads.
    u8 held[12];
    std::memcpy(held, good, sizeof held);
    const u32 ten_frames = 10 * vblank_cycles;
    for (int i = 0; i < 4; ++i) held[8 + i] = (u8)(ten_frames >> (8 * i));
    EXPECT_EQ(interrupts_snapshot_read(held, 12), 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), ten_frames);
}
