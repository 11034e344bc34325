#include <gtest/gtest.h>

#include "runtime/input/sio.h"

// With nothing plugged in the data register reads 0xFF and the status shows
// transmit ready and finished; mode, control and baud read back 16 bits;
// other offsets read 0.
TEST(SioIdle, RegistersReadAsAfterReset) {
    sio_write(SIO_REG_DATA, 0x01);
    EXPECT_EQ(sio_read(SIO_REG_DATA), 0xFFu);
    EXPECT_EQ(sio_read(SIO_REG_STAT), 0x0005u);
    struct Case { u32 address; u32 written; u32 read; };
    const Case cases[] = {
        {SIO_REG_MODE, 0x1234000Du, 0x000Du},
        {SIO_REG_CTRL, 0x00001003u, 0x1003u},
        {SIO_REG_BAUD, 0x00000088u, 0x0088u},
        {0x1F801042u, 0x55u, 0u},
        {0x1F801046u, 0x55u, 0u},
        {0x1F801049u, 0x55u, 0u},
        {0x1F80104Cu, 0x55u, 0u},
        {0x1F801050u, 0x55u, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        sio_write(c.address, c.written);
        EXPECT_EQ(sio_read(c.address), c.read);
    }
    EXPECT_EQ(sio_read(SIO_REG_STAT), 0x0005u);  // status is read-only
    sio_write(SIO_REG_CTRL, 0);
}

// No byte, acknowledge or card transfer is ever pending.
TEST(SioIdle, NothingEverPending) {
    for (u32 mask : {0u, 0x80u, ~0x80u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(sio_cycles_to_irq(mask), 0xFFFFFFFFu);
    }
    sio_advance(100000);
    sio_tick(0);
    EXPECT_EQ(sio_get_seq(), 0u);
    EXPECT_EQ(sio_card_protocol_active(), 0);
    EXPECT_EQ(sio_card_should_hold_imask_bit7(), 0);
    EXPECT_EQ(sio_hold_present_for_card(), 0);
}
