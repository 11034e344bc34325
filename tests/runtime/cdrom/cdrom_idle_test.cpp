#include <gtest/gtest.h>

#include <cstring>

#include "runtime/cdrom/cdrom.h"

namespace {
constexpr u32 kStatus = 0x1F801800u;
constexpr u32 kResponse = 0x1F801801u;
constexpr u32 kData = 0x1F801802u;
constexpr u32 kIrq = 0x1F801803u;
}  // namespace

// With no command issued the controller reads as idle under every index:
// status shows the index with an empty, non-full parameter FIFO; the response
// and data FIFOs are empty; 0x1F801803 shows the interrupt enable at even
// indexes and the (empty) flag with bits 5-7 set at odd ones.
TEST(CdromIdle, RegistersReadAsIdleUnderEveryIndex) {
    cdrom_write(kStatus, 1);
    cdrom_write(kData, 0xFF);  // index 1: interrupt enable keeps bits 0-4
    struct Case { u8 index; u8 status; u8 reg3; };
    const Case cases[] = {{0, 0x18, 0x1F}, {1, 0x19, 0xE0}, {2, 0x1A, 0x1F}, {3, 0x1B, 0xE0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        cdrom_write(kStatus, 0xFC | c.index);  // only bits 0-1 select the index
        EXPECT_EQ(cdrom_read(kStatus), c.status);
        EXPECT_EQ(cdrom_read(kResponse), 0);
        EXPECT_EQ(cdrom_read(kData), 0);
        EXPECT_EQ(cdrom_read(kIrq), c.reg3);
    }
    cdrom_write(kStatus, 1);
    cdrom_write(kData, 0);
    cdrom_write(kStatus, 0);
    EXPECT_EQ(cdrom_read(kIrq), 0);
}

// Nothing is ever pending: every mask, with or without bit 2, gets "none".
TEST(CdromIdle, NoInterruptEverPending) {
    for (u32 mask : {0u, 0x4u, ~0x4u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(cdrom_cycles_to_irq(mask), 0xFFFFFFFFu);
    }
}

// DMA channel 3 sees no data, a 2,048-byte sector by the default mode byte and
// no Setloc target; the diagnostic record is zero-filled apart from the
// registers the controller holds, and a null record is ignored.
TEST(CdromIdle, DmaAndDiagnosticsSeeNoData) {
    EXPECT_EQ(cdrom_dma_ready(), 0);
    EXPECT_EQ(cdrom_dma_read(), 0u);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);

    cdrom_write(kStatus, 2);
    CdromDebugSnapshot snap;
    std::memset(&snap, 0xA5, sizeof snap);
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(snap.index_reg, 2);
    EXPECT_EQ(snap.has_disc, 0);
    EXPECT_EQ(snap.sector_available, 0);
    EXPECT_EQ(snap.trace_seq, 0u);
    EXPECT_EQ(snap.int1_pending_now, 0);
    cdrom_debug_snapshot(nullptr);
    cdrom_write(kStatus, 0);
}
