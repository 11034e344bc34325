#include <gtest/gtest.h>

#include "runtime/audio/spu.h"

// Plain registers read back their low 16 bits; addresses outside the register
// file read 0 and ignore writes.
TEST(SpuIdle, RegisterFileReadsBack) {
    spu_write(0x1F801C04u, 0xABCD1000u);  // voice 0 pitch
    EXPECT_EQ(spu_read(0x1F801C04u), 0x1000);
    spu_write(0x1F801DA6u, 0x0200u);      // transfer address
    EXPECT_EQ(spu_read(0x1F801DA6u), 0x0200);
    spu_write(0x1F801E00u, 0x1234u);
    EXPECT_EQ(spu_read(0x1F801E00u), 0);
    EXPECT_EQ(spu_read(0x1F801BFEu), 0);
}

// The status register mirrors control bits 0-5 and copies bit 5 into bit 7,
// so a guest waiting for its mode to show in the status sees it at once.
TEST(SpuIdle, StatusMirrorsControl) {
    struct Case { u16 ctrl; u16 status; };
    const Case cases[] = {
        {0x0000, 0x0000}, {0xC000, 0x0000}, {0x8010, 0x0010},
        {0x8020, 0x00A0}, {0xC03F, 0x00BF}, {0x0040, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ctrl);
        spu_write(SPU_REG_CTRL, c.ctrl);
        EXPECT_EQ(spu_ctrl_read(), c.ctrl);
        EXPECT_EQ(spu_read(SPU_REG_STATUS), c.status);
    }
    spu_write(SPU_REG_CTRL, 0);
}

// Nothing plays: end flags, current volumes and envelope levels read 0 even
// after the guest wrote those addresses.
TEST(SpuIdle, SilentLevelRegistersReadZero) {
    for (u32 a : {0x1F801D9Cu, 0x1F801D9Eu, 0x1F801DB8u, 0x1F801DBAu, 0x1F801C0Cu, 0x1F801D7Cu}) {
        SCOPED_TRACE(a);
        spu_write(a, 0x7FFF);
        EXPECT_EQ(spu_read(a), 0);
    }
}
