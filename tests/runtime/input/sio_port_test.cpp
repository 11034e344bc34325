// The serial port's registers, byte pacing, acknowledge and interrupt 7.
#include "sio_harness.h"

namespace {

using namespace siotest;

// Connects a pad in slot 0 on top of the shared set-up. Tests move time with run() and look at the
// port through stat_peek().
class SioPort : public SioTest {
protected:
    void SetUp() override {
        SioTest::SetUp();
        sio_set_pad_connected(0, 1);
    }
    // Peeks at the status without using up one of the two reads for which an ACK stays visible, so
    // tests can look as often as they like between steps.
    static u16 stat_peek() { return sio_peek_stat(); }
};

// At idle the data register reads 0xFF and the status reads 0x0005, which is bits 0 and 2 alone.
TEST_F(SioPort, RegistersDecodeAndReadBack) {
    EXPECT_EQ(sio_read(SIO_REG_DATA), 0xFFu);
    EXPECT_EQ(sio_read(SIO_REG_STAT), 0x0005u);
    struct Case {
        u32 address, written, read;
    };
    // MODE keeps only its low half, so 0x1234000D reads back as 0x000D. The plain addresses are
    // not one of the named registers and read 0 whatever is written.
    const Case cases[] = {
        {SIO_REG_MODE, 0x1234000Du, 0x000Du}, {SIO_REG_CTRL, 0x00001000u, 0x1000u},
        {SIO_REG_BAUD, 0x00000088u, 0x0088u}, {0x1F801042u, 0x55u, 0u},
        {0x1F801046u, 0x55u, 0u},             {0x1F801049u, 0x55u, 0u},
        {0x1F80104Cu, 0x55u, 0u},             {0x1F801050u, 0x55u, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        sio_write(c.address, c.written);
        EXPECT_EQ(sio_read(c.address), c.read);
    }
    sio_write(SIO_REG_STAT, 0xFFFF);
    EXPECT_EQ(sio_read(SIO_REG_STAT), 0x0005u) << "status is read-only";
}

// The byte shifts for 1088 cycles; the pad's ACK follows 170 cycles later
// with status bits 7 and 9 and interrupt 7.
TEST_F(SioPort, ByteTimingAckAndInterrupt) {
    begin(0);
    sio_write(SIO_REG_DATA, 0x01);
    // Only the end of the shift is scheduled so far. The ACK gets its own 170 cycles once the byte
    // is complete, so the write and the interrupt lie 1088 + 170 = 1258 cycles apart.
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFFu), 1088u);
    run(1087);
    // The mask 0x87 takes in bits 0 to 2 and bit 7. The low three are all clear during the shift
    // and all set one cycle later, while bit 7 still waits for the ACK.
    EXPECT_EQ(stat_peek() & 0x0087u, 0u) << "still shifting";
    run(1);
    EXPECT_EQ(stat_peek() & 0x0087u, 0x0007u);
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu);
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFFu), 170u);
    run(169);
    EXPECT_EQ(stat_peek() & 0x0280u, 0u);
    EXPECT_EQ(i_stat & kIrqSioBit, 0u);
    run(1);
    EXPECT_EQ(stat_peek() & 0x0280u, 0x0280u);
    EXPECT_EQ(i_stat & kIrqSioBit, kIrqSioBit);
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu) << "nothing more scheduled";
    EXPECT_EQ(g_sio_timing_active, 0);

    // Visible to two status reads, then gone; the acknowledge bit clears
    // bits 7 and 9 at once.
    EXPECT_TRUE(sio_read(SIO_REG_STAT) & 0x80);
    EXPECT_TRUE(sio_read(SIO_REG_STAT) & 0x80);
    EXPECT_FALSE(sio_read(SIO_REG_STAT) & 0x80);
    // Bit 9 does not share the read limit of bit 7: it stays until the guest acknowledges it.
    EXPECT_TRUE(sio_read(SIO_REG_STAT) & 0x200);
    // The control register is written whole, so the selection bits must go along with the
    // acknowledge bit 0x10.
    sio_write(SIO_REG_CTRL, kCtrlSelected | 0x10);
    EXPECT_EQ(sio_read(SIO_REG_STAT) & 0x280u, 0u);
}

// No sio_read() comes before the acknowledge here, so bit 7 goes because of the write and not
// because its two visible reads ran out.
TEST_F(SioPort, AcknowledgeBitClearsAVisibleAck) {
    begin(0);
    sio_write(SIO_REG_DATA, 0x01);
    run(1258);
    ASSERT_EQ(stat_peek() & 0x280u, 0x280u);
    sio_write(SIO_REG_CTRL, kCtrlSelected | 0x10);
    EXPECT_EQ(sio_read(SIO_REG_STAT) & 0x280u, 0u);
}

TEST_F(SioPort, WritesWithTransmitDisabledAreOnlyCounted) {
    // Bit 0, transmit enable, is clear in 0x1002.
    sio_write(SIO_REG_CTRL, 0x1002);
    const u32 writes = sio_get_tx_writes(), gated = sio_get_tx_gated(), seq = sio_get_seq();
    sio_write(SIO_REG_DATA, 0x01);
    EXPECT_EQ(sio_get_tx_writes(), writes + 1);
    EXPECT_EQ(sio_get_tx_gated(), gated + 1);
    EXPECT_EQ(g_sio_timing_active, 0);
    EXPECT_EQ(sio_read(SIO_REG_STAT), 0x0005u);
    EXPECT_EQ(sio_get_seq(), seq) << "no byte reached a device";
}

// One byte shifts, one waits, a third is dropped; the waiting byte shifts
// when the first completes.
TEST_F(SioPort, OneByteWaitsBehindTheShiftAndAThirdIsDropped) {
    sio_set_pad_state_slot(0, 0xFFFE);
    u64 before[16], after[16];
    // Entries 9 and 10 of the pace state are running totals of buffered and dropped bytes, so the
    // test compares differences.
    sio_get_pace_state(before);
    const u32 seq = sio_get_seq();
    begin(0);
    sio_write(SIO_REG_DATA, 0x01);
    sio_write(SIO_REG_DATA, 0x42);
    sio_write(SIO_REG_DATA, 0x00);
    sio_get_pace_state(after);
    EXPECT_EQ(after[9] - before[9], 1u) << "buffered";
    EXPECT_EQ(after[10] - before[10], 1u) << "dropped";
    // The sequence number advances when a byte finishes shifting, not when it is written: three
    // writes have been made, yet it has moved by one.
    run(1088);
    EXPECT_EQ(sio_get_seq(), seq + 1);
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu);
    // The waiting byte starts its own full 1088 cycles when the first ends. The first byte's ACK
    // falls due inside that time and does not delay it.
    run(1088);
    EXPECT_EQ(sio_get_seq(), seq + 2);
    EXPECT_EQ(sio_peek_rx_data(), 0x41u) << "the waiting 0x42 reached the pad";
    // 2000 cycles is more than one 1088-cycle shift, so a third byte that had been kept would have
    // shown up by now.
    run(2000);
    EXPECT_EQ(sio_get_seq(), seq + 2) << "the third byte never shifted";
}

// The reset comes while a byte is still shifting. It must abandon that byte, as the cleared timing
// flag shows, and none of the other bits written with it may stick in the control register.
TEST_F(SioPort, ResetLeavesIdleRegistersWhateverIsWritten) {
    sio_write(SIO_REG_MODE, 0x0D);
    sio_write(SIO_REG_BAUD, 0x88);
    begin(0);
    sio_write(SIO_REG_DATA, 0x01);
    sio_write(SIO_REG_CTRL, 0xFFFF);  // reset among everything else
    EXPECT_EQ(sio_read(SIO_REG_STAT), 0x0005u);
    EXPECT_EQ(sio_read(SIO_REG_CTRL), 0u);
    EXPECT_EQ(sio_read(SIO_REG_MODE), 0u);
    EXPECT_EQ(sio_read(SIO_REG_BAUD), 0u);
    EXPECT_EQ(g_sio_timing_active, 0);
}

// A card's ACK waits while the port's previous interrupt is still set,
// retrying every 16 cycles; a pad's is raised at once.
TEST_F(SioPort, CardAckWaitsForTheGuestToClearIStatPadAckDoesNot) {
    TempDir dir;
    const MemcardSlotConfig cfg[2] = {{nullptr, 1}, {nullptr, 0}};
    ASSERT_EQ(memcard_init_slots(dir.path.c_str(), cfg), 1);

    begin(0);
    i_stat |= kIrqSioBit;
    sio_write(SIO_REG_DATA, 0x81);
    // 1258 cycles cover the shift and the ACK delay, so bit 7 is up, while bit 9 is held back by
    // the flag set above.
    run(1258);
    EXPECT_TRUE(stat_peek() & 0x80) << "the ACK itself is seen";
    EXPECT_FALSE(stat_peek() & 0x200) << "but no interrupt while I_STAT bit 7 is set";
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFFu), 16u);
    run(16 * 3);
    EXPECT_FALSE(stat_peek() & 0x200);
    // Clearing the flag raises nothing by itself; the interrupt comes with the next retry. Here
    // that is 1258 + 48 + 16 = 1322 cycles after the write.
    i_stat &= ~kIrqSioBit;
    run(16);
    EXPECT_TRUE(stat_peek() & 0x200);
    EXPECT_TRUE(i_stat & kIrqSioBit);
    end();

    // The same flag is set again, so the pad byte meets the condition that held the card back.
    i_stat = kIrqSioBit;
    begin(0);
    sio_write(SIO_REG_DATA, 0x01);
    run(1258);
    EXPECT_TRUE(stat_peek() & 0x200) << "a pad's interrupt is never held back";
    EXPECT_EQ(g_sio_timing_active, 0);
}

// The argument is an interrupt mask. Without bit 7 the answer is 0xFFFFFFFF, meaning no event,
// even though a byte is shifting.
TEST_F(SioPort, NextEventNeedsBit7OfTheMask) {
    begin(0);
    sio_write(SIO_REG_DATA, 0x01);
    EXPECT_EQ(sio_cycles_to_irq(~0x80u), 0xFFFFFFFFu);
    EXPECT_EQ(sio_cycles_to_irq(0x80u), 1088u);
}

// A shift and an ACK both one cycle away: the shift completes first, the
// ACK on the next step.
TEST_F(SioPort, ShiftBeforeAckWhenBothFallDue) {
    const u32 seq = sio_get_seq();
    begin(0);
    sio_write(SIO_REG_DATA, 0x42);  // to nobody: answered without ACK
    // The write must come first because it starts the shift; the countdowns are then overwritten
    // to make both end on the same cycle. As 0x42 earns no ACK of its own, the one seen later can
    // only be the one planted here.
    sio::g_port.shift_remaining = 1;
    sio::g_port.pending_ack = 1;
    sio::g_port.ack_remaining = 1;
    sio::g_port.pending_ack_irq_en = 1;
    sio_advance(1);
    EXPECT_EQ(sio_get_seq(), seq + 1);
    EXPECT_FALSE(stat_peek() & 0x80);
    sio_advance(1);
    EXPECT_TRUE(stat_peek() & 0x80);
    EXPECT_TRUE(i_stat & kIrqSioBit);
}

TEST_F(SioPort, FirstByteThatSelectsNothingIsAnsweredFFWithoutAck) {
    const auto r = transfer(0, {0x42});
    EXPECT_EQ(r[0].answer, 0xFF);
    EXPECT_FALSE(r[0].ack);
}

// With PSX_SIO_PAD_SYNC_RX=1 a pad byte's answer is readable at once and its
// ACK comes 1258 cycles after the write; card bytes keep their pacing.
TEST_F(SioPort, SynchronousPadPath) {
    setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
    // Changing the environment is not enough: the port works from switches it has already read, so
    // they must be read again.
    sio_testing_reread_switches();
    TempDir dir;
    const MemcardSlotConfig cfg[2] = {{nullptr, 1}, {nullptr, 0}};
    ASSERT_EQ(memcard_init_slots(dir.path.c_str(), cfg), 1);

    const u32 seq = sio_get_seq();
    SioArmAudit audit0;
    sio_get_card_arm_audit(&audit0);
    begin(0);
    sio_write(SIO_REG_DATA, 0x01);
    EXPECT_EQ(sio_get_seq(), seq + 1);
    EXPECT_TRUE(sio_read(SIO_REG_STAT) & 0x02);
    EXPECT_EQ(sio_read(SIO_REG_DATA), 0xFFu);
    // Only the ACK is left to wait for, and it keeps the total of the paced path, 1088 + 170,
    // although the answer was there at once.
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFFu), 1258u);
    run(1257);
    EXPECT_FALSE(stat_peek() & 0x80);
    run(1);
    EXPECT_EQ(stat_peek() & 0x280u, 0x280u);
    SioArmAudit audit;
    sio_get_card_arm_audit(&audit);
    // The audit totals run on across transfers, so the pad byte is measured against the copy taken
    // before it.
    EXPECT_EQ(audit.pad.transfers - audit0.pad.transfers, 1u);
    EXPECT_EQ(audit.pad.ack_armed - audit0.pad.ack_armed, 1u);
    end();

    begin(0);
    sio_write(SIO_REG_DATA, 0x81);
    EXPECT_EQ(sio_get_seq(), seq + 1) << "the card byte is still shifting";
    run(1088);
    EXPECT_EQ(sio_get_seq(), seq + 2);
    end();
    unsetenv("PSX_SIO_PAD_SYNC_RX");
}

}  // namespace
