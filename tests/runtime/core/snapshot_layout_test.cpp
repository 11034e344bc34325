// Byte layouts of the core's snapshot blocks (root counters, interrupts,
// cycle count, instruction cache, DMA): every field at its documented offset,
// so that a layout change cannot slip in unnoticed.
#include <cstring>
#include <vector>

#include "core_test_support.h"
#include "runtime/core/dma.h"
#include "runtime/core/icache.h"

using namespace coretest;

namespace {

// A block expected byte by byte: fields are placed at their offsets.
struct Expected {
    std::vector<u8> b;
    // Bytes that no le() call sets stay zero, so a non-zero field missing from the expectation
    // shows up as a mismatch.
    explicit Expected(size_t n) : b(n, 0) {}
    // Stores the lowest byte first: le(0, 0x405, 4) gives 05 04 00 00. The caller keeps off +
    // bytes within the block, and a second call at the same offset replaces the first.
    void le(size_t off, u64 v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[off + i] = (u8)(v >> (8 * i));
    }
};

// Distinct values for distinct fields.
u32 pat(u32 k) { return 0x9E3779B9u * (k + 1); }

class SnapshotLayout : public CoreTest {};

TEST_F(SnapshotLayout, RootCounters) {
    // Each kind of field is grouped for all three counters: counts at 0, modes at 6, targets at
    // 18, toggles at 24 and fractions at 36, which ends at 48.
    Expected e(48);
    for (int n = 0; n < 3; ++n) {
        timers[n].count = (u16)pat(n);
        // The two clock bits are cleared here so that only counter 1 gets one, set after the loop
        // together with its fraction.
        timers[n].mode = pat(10 + n) & 0x1FFFu & ~(PSX_TIMER_MODE_CLOCK8 | PSX_TIMER_MODE_CLOCK9);
        timers[n].target = (u16)pat(20 + n);
        timers[n].toggle = (u32)n & 1;
        timer_frac[n] = 0;
        e.le(2 * n, timers[n].count, 2);
        e.le(6 + 4 * n, timers[n].mode, 4);
        e.le(18 + 2 * n, timers[n].target, 2);
        e.le(24 + 4 * n, timers[n].toggle, 4);
    }
    timers[1].mode |= PSX_TIMER_MODE_CLOCK8;  // horizontal blank: a fraction below 2146
    timer_frac[1] = 2000;
    // Replaces the mode placed in the loop, which lacked the clock bit.
    e.le(6 + 4, timers[1].mode, 4);
    e.le(36 + 4, 2000, 4);
    u8 out[48];
    timers_snapshot_write(out);
    EXPECT_EQ(std::vector<u8>(out, out + 48), e.b);
    // Clears the live counters, so the second write can match only if the read really restored
    // them.
    timers_init();
    ASSERT_EQ(timers_snapshot_read(out, 48), 1);
    u8 again[48];
    timers_snapshot_write(again);
    EXPECT_EQ(std::memcmp(out, again, 48), 0);
}

TEST_F(SnapshotLayout, InterruptsAndCycleCount) {
    i_stat = 0x405;
    i_mask = 0x7F1;
    // 123456 is 0x1E240, so the block ends in 40 E2 01 00.
    interrupts_set_cycles_since_vblank(123456);
    Expected e(12);
    e.le(0, 0x405, 4);
    e.le(4, 0x7F1, 4);
    e.le(8, 123456, 4);
    u8 out[12];
    interrupts_snapshot_write(out);
    EXPECT_EQ(std::vector<u8>(out, out + 12), e.b);

    // All eight bytes differ, so any wrong byte order shows; EF comes first.
    psx_cycle_count = 0x0123456789ABCDEFull;
    Expected c(8);
    c.le(0, psx_cycle_count, 8);
    u8 cyc[8];
    psx_cycles_snapshot_write(cyc);
    EXPECT_EQ(std::vector<u8>(cyc, cyc + 8), c.b);
}

TEST_F(SnapshotLayout, InstructionCache) {
    // The multiplier in pat() is odd, so no two words are equal and a swapped or repeated word is
    // caught.
    for (u32 i = 0; i < PSX_ICACHE_WORDS; ++i) g_psx_icache_tv[i] = pat(i);
    Expected e(PSX_ICACHE_SNAPSHOT_BYTES);
    for (u32 i = 0; i < PSX_ICACHE_WORDS; ++i) e.le(4 * i, pat(i), 4);
    std::vector<u8> out(PSX_ICACHE_SNAPSHOT_BYTES);
    // The write function gets a pointer and no size, so the buffer must already have its full
    // length.
    psx_icache_snapshot_write(out.data());
    EXPECT_EQ(out, e.b);
}

TEST_F(SnapshotLayout, Dma) {
    dma_init();
    // Seven channels of 12 bytes, two registers, three transfers of 18, four single bytes, nine
    // words and seven records of 9: 84 + 8 + 54 + 4 + 36 + 63 = 249.
    Expected e(249);
    for (int n = 0; n < PSX_DMA_CHANNELS; ++n) {
        channels[n] = {pat(3 * n), pat(3 * n + 1), pat(3 * n + 2)};
        e.le(12 * n, channels[n].madr, 4);
        e.le(12 * n + 4, channels[n].bcr, 4);
        e.le(12 * n + 8, channels[n].chcr, 4);
    }
    dpcr = pat(30);
    dicr = pat(31) & 0x7FFFFFFFu;
    e.le(84, dpcr, 4);
    e.le(88, dicr, 4);
    // This is the order in the block, with the CD-ROM transfer last.
    DmaAsyncTransfer* async[3] = {&mdec_async[0], &mdec_async[1], &cdrom_async};
    for (int k = 0; k < 3; ++k) {
        *async[k] = {1, (u8)(k < 2), 0x400u + (u32)k, 0x100u + (u32)k, 77u + (u32)k, k == 2 ? 0x1000u : 0};
        // One transfer is two single bytes and four words. For k = 2 it starts at 128 and ends at
        // 146, where the linked list state begins.
        const size_t o = 92 + 18 * k;
        e.le(o, 1, 1);
        e.le(o + 1, k < 2, 1);
        e.le(o + 2, 0x400u + k, 4);
        e.le(o + 6, 0x100u + k, 4);
        e.le(o + 10, 77u + k, 4);
        e.le(o + 14, k == 2 ? 0x1000u : 0, 4);
    }
    // The values go in by position: four single bytes, then the nine words that ll repeats.
    // Reordering the struct's members would break this line.
    gpu_linked_list = {0, 2, 1, 0, 0x1000, 0x1100, 0x1200, 12, 17, 5, PSX_DMA_GPU_LL_NODE_LIMIT, 40, 3};
    const u32 ll[9] = {0x1000, 0x1100, 0x1200, 12, 17, 5, PSX_DMA_GPU_LL_NODE_LIMIT, 40, 3};
    e.le(146, 0, 1);
    e.le(147, 2, 1);
    e.le(148, 1, 1);
    e.le(149, 0, 1);
    for (int i = 0; i < 9; ++i) e.le(150 + 4 * i, ll[i], 4);
    for (int n = 0; n < PSX_DMA_CHANNELS; ++n) {
        // Records are packed at 9 bytes, so their words are unaligned. The last one, n = 6, starts
        // at 240 and holds 96 and 4608.
        delayed_complete[n] = {(u8)(n & 1), 16u * n, 48u * 16u * n};
        e.le(186 + 9 * n, n & 1, 1);
        e.le(187 + 9 * n, 16u * n, 4);
        e.le(191 + 9 * n, 48u * 16u * n, 4);
    }
    std::vector<u8> out(249);
    dma_snapshot_write(out.data());
    EXPECT_EQ(out, e.b);
}

}  // namespace
