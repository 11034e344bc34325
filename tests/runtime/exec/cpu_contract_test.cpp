// The CPU record's snapshot payload and the unaligned load/store helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "exec_test_util.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/snap_pack_cpp.h"
#include "runtime/exec/cpu_snapshot.h"
#include "runtime/exec/psx_unaligned.h"

using namespace exectest;

namespace {

// Checks two contracts of the CPU record. The snapshot tests write a record to a 524-byte
// little-endian payload, read it back, and confirm that a refused block leaves the target
// untouched. The unaligned tests run the left and right load and store helpers on known bytes,
// comparing each byte offset within a word with a table of merged results.
u32 le(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

TEST(CpuSnapshot, PayloadWordsAtTheirOffsetsLittleEndian) {
    CPUState cpu = {};
    // Each bank gets its own top byte and each register its index, so a word in the wrong place
    // shows where it came from.
    for (u32 i = 0; i < 32; ++i) {
        cpu.gpr[i] = 0x01000000u + i;
        cpu.cop0[i] = 0x02000000u + i;
        cpu.gte_data[i] = 0x03000000u + i;
        cpu.gte_ctrl[i] = 0x04000000u + i;
    }
    cpu.gpr[0] = 0;  // register 0 reads as zero
    cpu.pc = 0x80012340u;
    cpu.hi = 0x11223344u;
    cpu.lo = 0x55667788u;
    cpu.muldiv_busy_until = 99;  // not part of the payload
    // 131 words: 32 general registers, pc, hi and lo, then 32 each for cop0, GTE data and GTE
    // control.
    ASSERT_EQ(psx_cpu_snapshot_bytes(), 524u);
    // Four guard bytes past the payload reveal an overrun.
    std::vector<u8> buf(524 + 4, 0xEE);
    psx_cpu_snapshot_write(&cpu, buf.data());
    EXPECT_EQ(le(&buf[0]), 0u);
    EXPECT_EQ(le(&buf[4]), 0x01000001u);
    EXPECT_EQ(le(&buf[124]), 0x0100001Fu);
    EXPECT_EQ(le(&buf[128]), 0x80012340u);
    EXPECT_EQ(buf[128], 0x40);  // little-endian
    EXPECT_EQ(le(&buf[132]), 0x11223344u);
    EXPECT_EQ(le(&buf[136]), 0x55667788u);
    EXPECT_EQ(le(&buf[140 + 4 * 12]), 0x0200000Cu);
    EXPECT_EQ(le(&buf[268]), 0x03000000u);
    EXPECT_EQ(le(&buf[396]), 0x04000000u);
    EXPECT_EQ(le(&buf[520]), 0x0400001Fu);
    EXPECT_EQ(buf[524], 0xEE);  // nothing past the payload

    CPUState back = {};
    back.muldiv_busy_until = 7;
    ASSERT_EQ(psx_cpu_snapshot_read(&back, buf.data(), 524), 1);
    // Compares the raw start of the record, so the fields must keep the payload's order.
    // muldiv_busy_until, 7 against 99, has to lie beyond these bytes.
    EXPECT_EQ(std::memcmp(&back, &cpu, PSX_CPU_SNAPSHOT_BYTES), 0);
    EXPECT_EQ(back.muldiv_busy_until, 7u);
}

TEST(CpuSnapshot, WrongLengthIsRefusedAndLeavesTheRecord) {
    CPUState cpu = {};
    cpu.pc = 0x1234;
    std::vector<u8> buf(600, 0x5A);
    // Includes one word short, and one byte either side of the right length; the buffer is long
    // enough for all of them.
    for (u32 len : {0u, 520u, 523u, 525u, 600u}) {
        EXPECT_EQ(psx_cpu_snapshot_read(&cpu, buf.data(), len), 0) << len;
        EXPECT_EQ(cpu.pc, 0x1234u);
    }
    EXPECT_EQ(psx_cpu_snapshot_read(&cpu, nullptr, 524), 0);
    psx_cpu_snapshot_write(&cpu, nullptr);  // nothing happens
}

// Register 0 is zero in every record the runtime writes; a block that says
// otherwise is refused, naming the register, and the record stays as it was.
TEST(CpuSnapshot, NonZeroRegisterZeroIsRefused) {
    CPUState cpu = {};
    cpu.gpr[5] = 77;
    std::vector<u8> buf(524);
    psx_cpu_snapshot_write(&cpu, buf.data());
    buf[0] = 1;
    // Also changes r5 at offset 20, so a reader that copied registers before refusing would be
    // caught.
    buf[4 * 5] = 99;
    CPUState target = {};
    target.pc = 0x1234;
    EXPECT_EQ(psx_cpu_snapshot_read(&target, buf.data(), 524), 0);
    EXPECT_EQ(target.pc, 0x1234u);
    EXPECT_EQ(target.gpr[5], 0u);
    EXPECT_STREQ(psx_snapshot_refusal(), "cpu snapshot refused: gpr[0] is 1, expected 0");
}

class Unaligned : public ::testing::Test {
protected:
    void SetUp() override {
        reset(cpu);
        // In address order the bytes run 0x11, 0x22 up to 0x88, so each byte in a result tells
        // which address it came from.
        ram_poke(0x1000, 0x44332211u);
        ram_poke(0x1004, 0x88776655u);
    }
    CPUState cpu;
};

// LWL fills the register from the top and LWR from the bottom; the rest keeps the old value. At
// offset 1, LWL puts 0x2211 above the old 0xCCDD, and LWR puts 0x443322 below the old 0xAA.
TEST_F(Unaligned, LoadMergeTable) {
    const u32 o = 0xAABBCCDDu;
    struct Case {
        u32 address, lwl, lwr;
    } cases[] = {
        {0x80001000u, 0x11BBCCDDu, 0x44332211u},
        {0x80001001u, 0x2211CCDDu, 0xAA443322u},
        {0x80001002u, 0x332211DDu, 0xAABB4433u},
        {0x80001003u, 0x44332211u, 0xAABBCC44u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_lwl(&cpu, c.address, o, 8), c.lwl) << std::hex << c.address;
        EXPECT_EQ(psx_lwr(&cpu, c.address, o, 8), c.lwr) << std::hex << c.address;
    }
}

TEST_F(Unaligned, LwlThenLwrPairsReadUnalignedWords) {
    // LWL at A+3 then LWR at A: the aligned word; at A+1 / A+2 (crossing
    // into the next word) the merged unaligned word.
    EXPECT_EQ(psx_lwr(&cpu, 0x80001000u, psx_lwl(&cpu, 0x80001003u, 0, 8), 8), 0x44332211u);
    // LWL at 0x80001004 gives 0x55000000, which LWR takes as its old value and completes with
    // 0x443322.
    EXPECT_EQ(psx_lwr(&cpu, 0x80001001u, psx_lwl(&cpu, 0x80001004u, 0, 8), 8), 0x55443322u);
    EXPECT_EQ(psx_lwr(&cpu, 0x80001002u, psx_lwl(&cpu, 0x80001005u, 0, 8), 8), 0x66554433u);
}

// The mirror of the loads: at offset 1, SWL stores the value's top half 0xA1B2 in the two low
// bytes, and SWR stores 0xB2C3D4 above the untouched 0x11.
TEST_F(Unaligned, StoreMergeTable) {
    const u32 v = 0xA1B2C3D4u;
    struct Case {
        u32 address, swl, swr;
    } cases[] = {
        {0x80001000u, 0x443322A1u, 0xA1B2C3D4u},
        {0x80001001u, 0x4433A1B2u, 0xB2C3D411u},
        {0x80001002u, 0x44A1B2C3u, 0xC3D42211u},
        {0x80001003u, 0xA1B2C3D4u, 0xD4332211u},
    };
    for (const Case& c : cases) {
        ram_poke(0x1000, 0x44332211u);
        psx_swl(&cpu, c.address, v);
        EXPECT_EQ(ram_read(0x1000), c.swl) << std::hex << c.address;
        // The word is set again because SWL has just changed it.
        ram_poke(0x1000, 0x44332211u);
        psx_swr(&cpu, c.address, v);
        EXPECT_EQ(ram_read(0x1000), c.swr) << std::hex << c.address;
        EXPECT_EQ(ram_read(0x1004), 0x88776655u);  // the next word is untouched
    }
}

}  // namespace
