// SPU registers, sound RAM transfers and the sound-RAM interrupt.
#include <gtest/gtest.h>

#include "runtime/exec/machine.h"
#include "runtime/audio/spu_events.h"
#include "runtime/core/memory.h"
#include "spu_test_support.h"

using namespace spu_test;

namespace {

class SpuRegs : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
};

TEST_F(SpuRegs, PlainRegistersReadBackAndOtherAddressesReadZero) {
    w(voice_addr(0, kPitch), 0xABCD1000u);  // only the low half is used
    EXPECT_EQ(spu_read(voice_addr(0, kPitch)), 0x1000);
    w(kTransferAddr, 0x0200);
    EXPECT_EQ(spu_read(kTransferAddr), 0x0200);
    w(0x1F801DC0u, 0x1234);  // reverb configuration
    EXPECT_EQ(spu_read(0x1F801DC0u), 0x1234);
    w(0x1F801E00u, 0x1234);  // read-only window: the write is dropped
    EXPECT_EQ(spu_read(0x1F801E00u), 0);
    EXPECT_EQ(spu_read(0x1F801E60u), 0);
    EXPECT_EQ(spu_read(0x1F801BFEu), 0);
    EXPECT_EQ(spu_read(0x1F801FFEu), 0);
}

TEST_F(SpuRegs, StatusMirrorsControlAndShowsInterruptAndCaptureHalf) {
    struct Case { u16 ctrl; u16 status; };
    const Case cases[] = {
        {0x0000, 0x0000}, {0xC000, 0x0000}, {0x8010, 0x0010},
        {0x8020, 0x00A0}, {0xC03F, 0x00BF}, {0x0030, 0x00B0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ctrl);
        w(kCtrl, c.ctrl);
        EXPECT_EQ(spu_ctrl_read(), c.ctrl);
        EXPECT_EQ(spu_read(kStatus), c.status);
    }
    // Bit 11 tells which half of the capture buffers is being written.
    w(kCtrl, kEnable);
    render(0x100);
    EXPECT_EQ(spu_read(kStatus) & 0x800, 0x800);
    render(0x100);
    EXPECT_EQ(spu_read(kStatus) & 0x800, 0);
}

TEST_F(SpuRegs, VolumeReadsFollowFixedAndSweepModes) {
    w(voice_addr(2, kVolL), 0x1234);           // fixed: reads back, current = x2
    EXPECT_EQ(spu_read(voice_addr(2, kVolL)), 0x1234);
    EXPECT_EQ(spu_read(0x1F801E00u + 4 * 2), 0x2468);
    w(voice_addr(2, kVolR), 0x4000);           // x2 truncated to 16 bits
    EXPECT_EQ(spu_read(0x1F801E02u + 4 * 2), 0x8000);
    w(kMainL, 0x2000);
    EXPECT_EQ(spu_read(kCurMainL), 0x4000);
    // Sweep mode with the phase bit: the level is kept negated, and both
    // the register and the current-volume read return it.
    spu::g.sweep_main_env[0].level = -0x100;
    w(kMainL, 0x9000);
    EXPECT_EQ(spu_read(kMainL), 0xFF00);
    EXPECT_EQ(spu_read(kCurMainL), 0xFF00);
}

TEST_F(SpuRegs, KeyOnResetsEnvelopeAndPositionButNotTheSweepVolume) {
    w(voice_addr(5, kStart), 0x0203);          // rounded down to a 16-byte block
    w(voice_addr(5, kRepeat), 0x0001);         // rounds to 0
    EXPECT_EQ(spu::g.voices[5].repeat_addr, 0u);
    spu::g.sweep_voice_env[5][0] = {0x1111, 0x22};
    spu::g.voices[5] = spu::SpuVoice{};
    spu::g.voices[5].env = 0x4000;
    spu::g.voices[5].phase = 0x777;
    spu::g.voices[5].samples()[3] = 99;
    spu::g.endx_latch = 1u << 5;
    spu_event_reset();
    w(kKeyOn, 1u << 5);
    const spu::SpuVoice& v = spu::g.voices[5];
    EXPECT_EQ(v.active, 1);
    EXPECT_EQ(v.cur_addr, 0x1010u);
    EXPECT_EQ(v.sample_idx, 28);
    EXPECT_EQ(v.env, 0);
    EXPECT_EQ(v.env_phase, spu::kAttack);
    EXPECT_EQ(v.phase, 0u);
    EXPECT_EQ(v.samples()[3], 0);
    EXPECT_EQ(spu::g.sweep_voice_env[5][0].level, 0x1111);
    EXPECT_EQ(spu::g.sweep_voice_env[5][0].counter, 0x22);
    EXPECT_EQ(spu_read(kEndx), 0);
    EXPECT_EQ(spu::g.key_on_count, 1u);
    SpuEvent e;
    ASSERT_EQ(spu_event_get(&e, 1), 1u);
    EXPECT_EQ(e.kind, SPU_EV_KEYON);
    EXPECT_EQ(e.voice, 5);
    EXPECT_EQ(e.address, 0x1010u);
}

TEST_F(SpuRegs, KeyRegistersCoverVoicesInBothHalvesAndLatchTheirValues) {
    w(kKeyOn, 0x00030001u);  // a wide value: only the low half counts
    w(kKeyOnHi, 0x0081);     // voices 16 and 23
    u32 active = 0;
    for (int v = 0; v < SPU_VOICES; ++v) active |= spu::g.voices[v].active ? 1u << v : 0u;
    EXPECT_EQ(active, 0x00810001u);
    EXPECT_EQ(spu::g.kon_latch, 0x00810001u);
    w(kKeyOffHi, 0x0080);
    EXPECT_EQ(spu::g.voices[23].env_phase, spu::kRelease);
    EXPECT_EQ(spu::g.voices[16].env_phase, spu::kAttack);
    EXPECT_EQ(spu::g.koff_latch, 0x00800000u);
}

// The SPU sits on a 16-bit bus: a word store writes the addressed register
// and the next one, a word load reads both.
TEST_F(SpuRegs, WordAccessesThroughTheBusAreTwoHalfwordAccesses) {
    psx_machine_attach_devices();  // the bus reaches the SPU through the device table
    psx_write_word(0x1F801C04u, 0x02001000u);  // voice 0 pitch, then its start address
    EXPECT_EQ(spu_read(voice_addr(0, kPitch)), 0x1000);
    EXPECT_EQ(spu_read(voice_addr(0, kStart)), 0x0200);
    EXPECT_EQ(psx_read_word(0x1F801C04u), 0x02001000u);
    psx_write_word(kKeyOn, 0x00810001u);  // key on, both halves
    u32 active = 0;
    for (int v = 0; v < SPU_VOICES; ++v) active |= spu::g.voices[v].active ? 1u << v : 0u;
    EXPECT_EQ(active, 0x00810001u);
}

TEST_F(SpuRegs, KeyOffOfAnInactiveVoiceChangesNothing) {
    spu_event_reset();
    w(kKeyOff, 1u << 7);
    EXPECT_EQ(spu_event_total(), 0u);
    EXPECT_EQ(spu::g.voices[7].env_phase, spu::kAttack);
    EXPECT_EQ(spu::g.voices[7].active, 0);
}

TEST_F(SpuRegs, FifoAndDmaStoreLittleEndianAndWrapAtTheEndOfSoundRam) {
    w(kTransferAddr, 0x0100);  // byte 0x800
    w(kFifo, 0xBEEF);
    w(kFifo, 0x1234);
    EXPECT_EQ(ram16(0x800), 0xBEEF);
    EXPECT_EQ(ram16(0x802), 0x1234);
    spu_dma_write(0xCAFEF00Du);
    EXPECT_EQ(ram16(0x804), 0xF00D);
    EXPECT_EQ(ram16(0x806), 0xCAFE);
    w(kTransferAddr, 0x0100);
    EXPECT_EQ(spu_dma_read(), 0x1234BEEFu);
    EXPECT_EQ(spu_dma_read(), 0xCAFEF00Du);

    // A FIFO write at 0x7FFFE stores both bytes and the address wraps to 0.
    spu::g.transfer_addr = 0x7FFFE;
    w(kFifo, 0xA55A);
    EXPECT_EQ(ram16(0x7FFFE), 0xA55A);
    EXPECT_EQ(spu::g.transfer_addr, 0u);
    // A DMA word that would run past the end stores nothing, reads 0, and
    // the address still advances and wraps.
    spu::g.transfer_addr = 0x7FFFE;
    spu_dma_write(0x11112222u);
    EXPECT_EQ(ram16(0x7FFFE), 0xA55A);
    EXPECT_EQ(ram16(0), 0);
    EXPECT_EQ(spu::g.transfer_addr, 2u);
    spu::g.transfer_addr = 0x7FFFE;
    EXPECT_EQ(spu_dma_read(), 0u);
    EXPECT_EQ(spu::g.transfer_addr, 2u);
    EXPECT_EQ(spu_dma_ready(), 1);
}

// Every road to the sound-RAM interrupt: one raise per acknowledge, through
// register writes, FIFO and DMA accesses.
TEST_F(SpuRegs, InterruptAtTheIrqAddressRaisesOnceUntilAcknowledged) {
    w(kTransferAddr, 0x0040);
    w(kCtrl, kEnable | kIrqEnable);
    EXPECT_FALSE(irq9_raised());
    w(kIrqAddr, 0x0040);  // equal to the transfer address unit: at once
    EXPECT_TRUE(irq9_raised());
    EXPECT_EQ(spu_read(kStatus) & 0x40, 0x40);
    i_stat = 0;
    w(kFifo, 0x1111);  // a second hit before the acknowledge raises nothing
    EXPECT_FALSE(irq9_raised());
    EXPECT_EQ(spu_read(kStatus) & 0x40, 0x40) << "sticky until control bit 6 is cleared";
    w(kCtrl, kEnable);
    EXPECT_EQ(spu_read(kStatus) & 0x40, 0);

    // FIFO: the write at the unit raises it.
    w(kTransferAddr, 0x003F);
    w(kCtrl, kEnable | kIrqEnable);
    for (int i = 0; i < 3; ++i) w(kFifo, 0);
    EXPECT_FALSE(irq9_raised());
    w(kFifo, 0);
    EXPECT_FALSE(irq9_raised()) << "0x1FE..0x1FF is still unit 0x3F";
    w(kFifo, 0);
    EXPECT_TRUE(irq9_raised());

    // DMA: a word whose last bytes fall in the unit.
    w(kCtrl, kEnable);
    i_stat = 0;
    w(kIrqAddr, 0x0081);
    w(kCtrl, kEnable | kIrqEnable);
    spu::g.transfer_addr = 0x404;
    spu_dma_write(0);
    EXPECT_FALSE(irq9_raised());
    spu::g.transfer_addr = 0x406;  // bytes 0x406..0x409 reach unit 0x81
    spu_dma_read();
    EXPECT_TRUE(irq9_raised());

    // Transfer address written equal to the IRQ address.
    w(kCtrl, kEnable);
    i_stat = 0;
    spu::g.transfer_addr = 0;
    w(kCtrl, kEnable | kIrqEnable);
    EXPECT_FALSE(irq9_raised());
    w(kTransferAddr, 0x0081);
    EXPECT_TRUE(irq9_raised());
    SpuEvent e;
    ASSERT_EQ(spu_event_get(&e, 1), 1u);
    EXPECT_EQ(e.kind, SPU_EV_IRQ);
    EXPECT_EQ(e.voice, 0xFF);
    EXPECT_EQ(e.address, 0x408u);
}

TEST_F(SpuRegs, NoInterruptWhileDisabledOrElsewhere) {
    w(kIrqAddr, 0x0010);
    w(kTransferAddr, 0x0010);
    for (int i = 0; i < 4; ++i) w(kFifo, 0);
    EXPECT_FALSE(irq9_raised()) << "control bit 6 clear";
    w(kCtrl, kEnable | kIrqEnable);
    EXPECT_FALSE(irq9_raised()) << "the transfer address has moved on to unit 0x11";
    EXPECT_EQ(spu_read(kStatus) & 0x40, 0);
}

}  // namespace
