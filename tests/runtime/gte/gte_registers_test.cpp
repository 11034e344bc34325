// GTE register file: read/write rules, canonical form, FIFO and timing.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/gte/gte.h"
#include "runtime/gte/gte_cpp.h"
#include "runtime/precision/pgxp.h"

namespace {

// Checks how the 32 data and 32 control registers store and return values. Tests write through the
// access functions, or put words straight into the CPU record to bypass them, then compare both
// the value read and the word stored. Writes bring registers to a canonical form and refresh the
// views derived from others, and reads apply the rules again, so either route must give the same
// answer. The same rules are then checked on the working copy that commands use, and after a state
// restore. The last two tests cover command latency and the busy time it adds.
struct GteRegs : ::testing::Test {
    CPUState cpu{};
};

// One row is a register number, the word written and the word expected back. The leading-bit test
// writes to LZCS but expects its answer from LZCR.
struct RegCase {
    u32 n;
    u32 write;
    u32 read;
};

TEST_F(GteRegs, DataRegisterWriteThenReadFollowsTheRuleOfEachRegister) {
    // Signed 16-bit registers (VZ, IR) copy bit 15 upward and drop the written upper half, while
    // OTZ and SZ are unsigned and fill it with zeros. The rows with junk in the upper half show
    // that it is ignored.
    const RegCase cases[] = {
        {GTE_VXY0, 0xFFFF8000u, 0xFFFF8000u},  // packed XY kept whole
        {GTE_VZ0, 0xFFFF8000u, 0xFFFF8000u},   // sign-extended, as IR
        {GTE_VZ2, 0x1234ABCDu, 0xFFFFABCDu},
        {GTE_VZ1, 0xFFFF7FFFu, 0x00007FFFu},
        {GTE_RGBC, 0x80402010u, 0x80402010u},
        {GTE_OTZ, 0x12345678u, 0x00005678u},
        {GTE_IR0, 0x0000FFFFu, 0xFFFFFFFFu},   // sign-extended
        {GTE_IR1, 0x00008000u, 0xFFFF8000u},
        {GTE_IR3, 0xFFFF7FFFu, 0x00007FFFu},
        {GTE_SXY0, 0x80017FFFu, 0x80017FFFu},
        {GTE_SZ3, 0xFFFFFFFFu, 0x0000FFFFu},
        {GTE_RGB1, 0xDEADBEEFu, 0xDEADBEEFu},
        {GTE_RES1, 0x12345678u, 0x12345678u},  // plain 32-bit storage
        {GTE_MAC0, 0x80000000u, 0x80000000u},
        {GTE_MAC3, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {GTE_LZCS, 0x00F00000u, 0x00F00000u},
    };
    for (const auto& c : cases) {
        gte_write_data(&cpu, c.n, c.write);
        EXPECT_EQ(gte_read_data(&cpu, c.n), c.read) << "data register " << c.n;
    }
}

TEST_F(GteRegs, ControlRegisterExtensionRulesHoldBothWays) {
    const RegCase cases[] = {
        {GTE_R33, 0x00008000u, 0xFFFF8000u}, {GTE_R33, 0xFFFF1000u, 0x00001000u},
        {GTE_L33, 0x0000FFFFu, 0xFFFFFFFFu}, {GTE_LB3, 0x12348001u, 0xFFFF8001u},
        {GTE_H, 0x0000FFFFu, 0xFFFFFFFFu},   // sign-extended although the divide takes it unsigned
        {GTE_H, 0xFFFF7FFFu, 0x00007FFFu},
        {GTE_DQA, 0x00008000u, 0xFFFF8000u}, {GTE_DQA, 0xFFFF8000u, 0xFFFF8000u},
        {GTE_ZSF3, 0x0000FFFFu, 0xFFFFFFFFu}, {GTE_ZSF4, 0xABCD7FFFu, 0x00007FFFu},
        {GTE_TRX, 0x80000000u, 0x80000000u}, {GTE_R11R12, 0x80007FFFu, 0x80007FFFu},
        {GTE_OFX, 0xFFF00000u, 0xFFF00000u}, {GTE_DQB, 0x01400000u, 0x01400000u},
        // Bits 12-30 are stored; bit 31 is worked out again from 30-23 and 18-13.
        {GTE_FLAG, 0xFFFFFFFFu, 0xFFFFF000u},
        {GTE_FLAG, 0x80000FFFu, 0x00000000u},
        {GTE_FLAG, 0x00001000u, 0x00001000u},  // IR0 saturation: not in the summary
        {GTE_FLAG, 0x00400000u, 0x00400000u},  // IR3 saturation: not in the summary
        {GTE_FLAG, 0x00002000u, 0x80002000u},  // SY2 saturation
        {GTE_FLAG, 0x40000000u, 0xC0000000u},  // MAC1 overflow
    };
    for (const auto& c : cases) {
        gte_write_ctrl(&cpu, c.n, c.write);
        EXPECT_EQ(gte_read_ctrl(&cpu, c.n), c.read) << "control register " << c.n;
        // The extension must happen at the write and not just at the read, so that code which uses
        // gte_ctrl directly sees the same value.
        EXPECT_EQ(cpu.gte_ctrl[c.n], c.read) << "stored form of control register " << c.n;
    }
}

TEST_F(GteRegs, LeadingBitCountOfLzcs) {
    // LZCR counts the leading bits equal to the sign bit, ones as well as zeros: 0x00FFFFFF and
    // 0xFF000000 both give 8, and a word of identical bits gives 32.
    const RegCase cases[] = {
        {GTE_LZCS, 0u, 32}, {GTE_LZCS, 0xFFFFFFFFu, 32}, {GTE_LZCS, 1u, 31},
        {GTE_LZCS, 0x80000000u, 1}, {GTE_LZCS, 0x00FFFFFFu, 8}, {GTE_LZCS, 0xFF000000u, 8},
        {GTE_LZCS, 0x7FFFFFFFu, 1}, {GTE_LZCS, 0xFFFFFFFEu, 31},
    };
    for (const auto& c : cases) {
        gte_write_data(&cpu, GTE_LZCS, c.write);
        EXPECT_EQ(gte_read_data(&cpu, GTE_LZCR), c.read) << std::hex << c.write;
        EXPECT_EQ(cpu.gte_data[GTE_LZCR], c.read);
    }
    // LZCR itself is read-only.
    gte_write_data(&cpu, GTE_LZCS, 1);
    // The count still follows LZCS = 1, which has 31 leading zeros, and the written 5 is lost.
    gte_write_data(&cpu, GTE_LZCR, 5);
    EXPECT_EQ(gte_read_data(&cpu, GTE_LZCR), 31u);
}

TEST_F(GteRegs, IrgbWriteSpreadsToIrAndReadsBackFromBothViews) {
    gte_write_data(&cpu, GTE_IRGB, 0x7FFF);
    // Each 5-bit field is shifted left by 7 on its way to IR, so the top value 31 becomes 0xF80.
    for (u32 n : {GTE_IR1, GTE_IR2, GTE_IR3}) EXPECT_EQ(gte_read_data(&cpu, n), 0x0F80u);
    EXPECT_EQ(gte_read_data(&cpu, GTE_IRGB), 0x7FFFu);
    EXPECT_EQ(gte_read_data(&cpu, GTE_ORGB), 0x7FFFu);

    gte_write_data(&cpu, GTE_IRGB, 0xFFFF0C21u);  // only 15 bits count: 1, 1, 3
    EXPECT_EQ(gte_read_data(&cpu, GTE_IR1), 0x80u);
    EXPECT_EQ(gte_read_data(&cpu, GTE_IR2), 0x80u);
    EXPECT_EQ(gte_read_data(&cpu, GTE_IR3), 0x180u);
    EXPECT_EQ(cpu.gte_data[GTE_IRGB], 0x0C21u);
    EXPECT_EQ(cpu.gte_data[GTE_ORGB], 0x0C21u);
}

TEST_F(GteRegs, IrgbConversionCapsAndDropsNegatives) {
    // The way back is IR >> 7, limited to 0..31. In the last row 0x100, 0x200 and 0x300 give 2, 4
    // and 6, packed red lowest.
    struct {
        u32 ir1, ir2, ir3, irgb;
    } cases[] = {
        {0x1000, 0, 0, 31},                       // 0x1000 >> 7 = 32, capped
        {0xFFFFFFFF, 0x7FFF, 0x7F, 31u << 5},     // -1 and 0x7F give 0
        {0x0F80, 0x0080, 0x8000, 31u | (1u << 5)},  // 0x8000 is negative
        {0x100, 0x200, 0x300, 2u | (4u << 5) | (6u << 10)},
    };
    for (const auto& c : cases) {
        gte_write_data(&cpu, GTE_IR1, c.ir1);
        gte_write_data(&cpu, GTE_IR2, c.ir2);
        gte_write_data(&cpu, GTE_IR3, c.ir3);
        EXPECT_EQ(gte_read_data(&cpu, GTE_IRGB), c.irgb);
        EXPECT_EQ(cpu.gte_data[GTE_IRGB], c.irgb) << "IRGB derived again on IR writes";
        EXPECT_EQ(cpu.gte_data[GTE_ORGB], c.irgb);
    }
    // ORGB is read-only: a write derives both views again.
    gte_write_data(&cpu, GTE_ORGB, 0x1234);
    // The IR registers still hold the last row of the table, so the views return to 2, 4 and 6
    // whatever was written.
    EXPECT_EQ(cpu.gte_data[GTE_ORGB], 2u | (4u << 5) | (6u << 10));
}

TEST_F(GteRegs, SxyFifoPushesOnSxypAndMirrorsSxy2) {
    // Each write to SXYP moves SXY1 to SXY0 and SXY2 to SXY1 before it stores the new point in
    // SXY2, so three writes fill the FIFO oldest first.
    gte_write_data(&cpu, GTE_SXYP, 0x00010001);
    gte_write_data(&cpu, GTE_SXYP, 0x00020002);
    gte_write_data(&cpu, GTE_SXYP, 0x00030003);
    EXPECT_EQ(gte_read_data(&cpu, GTE_SXY0), 0x00010001u);
    EXPECT_EQ(gte_read_data(&cpu, GTE_SXY1), 0x00020002u);
    EXPECT_EQ(gte_read_data(&cpu, GTE_SXY2), 0x00030003u);
    EXPECT_EQ(gte_read_data(&cpu, GTE_SXYP), 0x00030003u);

    gte_write_data(&cpu, GTE_SXY2, 0x00090009);  // no push
    EXPECT_EQ(gte_read_data(&cpu, GTE_SXY1), 0x00020002u);
    EXPECT_EQ(cpu.gte_data[GTE_SXYP], 0x00090009u);
    // SXYP reads SXY2 even when its backing word was changed directly.
    cpu.gte_data[GTE_SXYP] = 0x12345678;
    EXPECT_EQ(gte_read_data(&cpu, GTE_SXYP), 0x00090009u);
}

TEST_F(GteRegs, ReadsApplyTheRulesWhateverDirectAccessLeftInTheWords) {
    // These assignments bypass the write rules, so it is left to the read functions to extend each
    // half-word and to work out LZCR again, here 16 for 0x0000FFFF although the stored count is 0.
    cpu.gte_data[GTE_VZ1] = 0x0000F234;
    cpu.gte_data[GTE_SZ1] = 0xFFFFF234;
    cpu.gte_data[GTE_IR2] = 0x00008000;
    cpu.gte_data[GTE_RES1] = 0x55;
    cpu.gte_data[GTE_LZCS] = 0x0000FFFF;
    cpu.gte_data[GTE_LZCR] = 0;
    cpu.gte_ctrl[GTE_H] = 0x0000FF00;
    cpu.gte_ctrl[GTE_LB3] = 0xFFFF0100;
    cpu.gte_ctrl[GTE_ZSF3] = 0x0000FFFF;
    EXPECT_EQ(gte_read_data(&cpu, GTE_VZ1), 0xFFFFF234u);
    EXPECT_EQ(gte_read_data(&cpu, GTE_SZ1), 0x0000F234u);
    EXPECT_EQ(gte_read_data(&cpu, GTE_IR2), 0xFFFF8000u);
    EXPECT_EQ(gte_read_data(&cpu, GTE_RES1), 0x55u);
    EXPECT_EQ(gte_read_data(&cpu, GTE_LZCR), 16u);
    EXPECT_EQ(gte_read_ctrl(&cpu, GTE_H), 0xFFFFFF00u);
    EXPECT_EQ(gte_read_ctrl(&cpu, GTE_LB3), 0x0100u);
    EXPECT_EQ(gte_read_ctrl(&cpu, GTE_ZSF3), 0xFFFFFFFFu);
}

TEST_F(GteRegs, AnyWriteFirstCanonicalisesTheWholeFile) {
    cpu.gte_data[GTE_VZ0] = 0x0000F234;
    cpu.gte_data[GTE_IR1] = 0x00000F80;  // written directly: IRGB not derived
    cpu.gte_data[GTE_SZ2] = 0x00010005;
    cpu.gte_data[GTE_SXY2] = 0x00070007;
    cpu.gte_data[GTE_RES1] = 9;
    cpu.gte_ctrl[GTE_DQA] = 0x0000FF00;
    cpu.gte_ctrl[GTE_R33] = 0x00008000;
    cpu.gte_ctrl[GTE_FLAG] = 0x80000123;  // not a canonical-form register
    // This one write to IR2 triggers the whole clean-up. IRGB then needs both values: 0xF80 >> 7 =
    // 31 from the IR1 set directly, and 0x80 >> 7 = 1 from this write.
    gte_write_data(&cpu, GTE_IR2, 0x80);
    EXPECT_EQ(cpu.gte_data[GTE_VZ0], 0xFFFFF234u);
    EXPECT_EQ(cpu.gte_data[GTE_SZ2], 5u);
    EXPECT_EQ(cpu.gte_data[GTE_SXYP], 0x00070007u);
    EXPECT_EQ(cpu.gte_data[GTE_RES1], 9u) << "RES1 is not a canonical-form register";
    EXPECT_EQ(cpu.gte_data[GTE_IRGB], 31u | (1u << 5)) << "IRGB includes the directly written IR1";
    EXPECT_EQ(cpu.gte_ctrl[GTE_DQA], 0xFFFFFF00u);
    EXPECT_EQ(cpu.gte_ctrl[GTE_R33], 0xFFFF8000u);
    // FLAG keeps even its low bits and a bit 31 that no error bit supports, since its rule applies
    // only when FLAG itself is written.
    EXPECT_EQ(cpu.gte_ctrl[GTE_FLAG], 0x80000123u);
}

TEST_F(GteRegs, CommandsKeepRes1AndWriteBackSignExtendedWords) {
    gte_write_data(&cpu, GTE_RES1, 0xCAFEF00Du);
    gte_write_data(&cpu, GTE_VZ2, 0x8001);
    gte_write_ctrl(&cpu, GTE_L33, 0xF000);
    // Stored after the last access-function write, because such a write would canonicalise H
    // before any command got the chance.
    cpu.gte_ctrl[GTE_H] = 0x0000FFFF;  // left as generated code stored it
    for (u32 cmd : {(u32)GTE_OP_NCLIP, (u32)GTE_OP_RTPT | GTE_CMD_SF, (u32)GTE_OP_NCDT | GTE_CMD_SF}) {
        gte_execute(&cpu, cmd);
        EXPECT_EQ(gte_read_data(&cpu, GTE_RES1), 0xCAFEF00Du) << "command " << cmd;
        EXPECT_EQ(cpu.gte_data[GTE_VZ2], 0xFFFF8001u) << "command " << cmd;
        EXPECT_EQ(cpu.gte_ctrl[GTE_L33], 0xFFFFF000u) << "command " << cmd;
        EXPECT_EQ(cpu.gte_ctrl[GTE_H], 0xFFFFFFFFu) << "command " << cmd;
    }
}

// The rules applied to a working copy are the same rules: every register,
// written with values that probe both halves and both signs, reads back the
// same from the copy as from the CPU record.
TEST_F(GteRegs, WorkingCopyRulesMatchTheRegisterFile) {
    using namespace Quorvane::GTE;
    // The copy starts from the same zeroed record, and from here on both sides receive the same
    // writes in the same order.
    GTEState g{};
    gte_load_state(&cpu, g);
    for (u32 value : {0x12348765u, 0xFFFF7FFFu, 0x00008001u, 0xFFFFFFFFu}) {
        for (u32 n = 0; n < 32; ++n) {
            // Adding n gives neighbouring registers different values, so a word that lands in the
            // wrong register shows up. Some writes also change other registers, such as a push
            // through SXYP, so the comparison waits until all 32 are done.
            gte_write_data(&cpu, n, value + n);
            gte_mtc2(g, n, value + n);
            gte_write_ctrl(&cpu, n, value - n);
            gte_ctc2(g, n, value - n);
        }
        for (u32 n = 0; n < 32; ++n) {
            EXPECT_EQ(gte_mfc2(g, n), gte_read_data(&cpu, n)) << "data " << n << " after " << std::hex << value;
            EXPECT_EQ(gte_cfc2(g, n), gte_read_ctrl(&cpu, n)) << "ctrl " << n << " after " << std::hex << value;
        }
    }
}

TEST_F(GteRegs, RegisterNumbersUseTheLowEightBitsAndAbove31DoNothing) {
    gte_write_data(&cpu, 0x100 + GTE_IR1, 0x8000);
    EXPECT_EQ(gte_read_data(&cpu, GTE_IR1), 0xFFFF8000u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 0x200 + GTE_R33), 0u);
    gte_write_ctrl(&cpu, 0x100 + GTE_DQA, 0x8000);
    EXPECT_EQ(gte_read_ctrl(&cpu, GTE_DQA), 0xFFFF8000u);

    // Marks register 0, which a mask of five bits would make out of number 32. The comparison of
    // the whole record then shows that nothing was touched.
    cpu.gte_data[0] = 0x11111111;
    CPUState before = cpu;
    gte_write_data(&cpu, 32, 0xFFFFFFFF);
    gte_write_ctrl(&cpu, 255, 0xFFFFFFFF);
    EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);
    EXPECT_EQ(gte_read_data(&cpu, 40), 0u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 32), 0u);
}

TEST_F(GteRegs, RestoreCanonicalisesAndDropsPrecisionShadows) {
    pgxp_set_enabled(1);
    // Seeds a precise copy for SXY2 whose packed value equals the word stored below. A check by
    // value would accept it, so only an explicit drop can make it invalid.
    pgxp_test_seed_gte_sxy(2, 0x00100010, 0x100000, 0x100000, 0, 1);
    const u32 gen = pgxp_test_generation();
    cpu.gte_data[GTE_OTZ] = 0xABCD0001;
    cpu.gte_data[GTE_SXYP] = 0;
    cpu.gte_data[GTE_SXY2] = 0x00100010;
    cpu.gte_ctrl[GTE_L33] = 0xFFFF0001;
    gte_canonicalize_cpu_state(&cpu);
    EXPECT_EQ(cpu.gte_data[GTE_OTZ], 1u);
    EXPECT_EQ(cpu.gte_data[GTE_SXYP], 0x00100010u);
    EXPECT_EQ(cpu.gte_ctrl[GTE_L33], 1u);
    EXPECT_NE(pgxp_test_generation(), gen);
    // Starts at 1, so the query itself has to report the entry as invalid.
    int valid = 1;
    pgxp_test_get_gte_sxy(2, nullptr, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(valid, 0);
    // This switch is not part of the CPU record, so it must be turned off by hand or later tests
    // would run with it on.
    pgxp_set_enabled(0);
}

TEST(GteLatency, TableEntriesPerOpcode) {
    struct {
        u32 op, cycles;
    } cases[] = {
        {0x00, 14}, {GTE_OP_RTPS, 14}, {GTE_OP_NCLIP, 7}, {GTE_OP_OP, 5}, {GTE_OP_DPCS, 7},
        {GTE_OP_INTPL, 7}, {GTE_OP_MVMVA, 7}, {GTE_OP_NCDS, 18}, {GTE_OP_CDP, 12}, {GTE_OP_NCDT, 43},
        {0x1A, 7}, {GTE_OP_NCCS, 16}, {GTE_OP_CC, 10}, {GTE_OP_NCS, 13}, {GTE_OP_NCT, 29},
        {GTE_OP_SQR, 4}, {GTE_OP_DPCL, 7}, {GTE_OP_DPCT, 16}, {GTE_OP_AVSZ3, 4},
        {GTE_OP_AVSZ4, 4},  // published count minus two
        {GTE_OP_RTPT, 22}, {GTE_OP_GPF, 4}, {GTE_OP_GPL, 4}, {GTE_OP_NCCT, 38},
        {0x02, 0}, {0x3C, 0},
    };
    int nonzero = 0;
    for (u32 op = 0; op < 64; ++op) nonzero += PSX_GTE_LAT_M1[op] != 0;
    // The 22 real commands plus opcodes 0x00 and 0x1A, which have a latency here although
    // gte_execute rejects them. The table above lists all 24, so no other opcode can have one.
    EXPECT_EQ(nonzero, 24);
    for (const auto& c : cases) {
        EXPECT_EQ(psx_gte_cmd_latency(c.op), c.cycles) << "opcode " << c.op;
        // Sets bits 6 to 24, so a lookup that fails to mask the command word down to its low six
        // bits gives itself away.
        EXPECT_EQ(psx_gte_cmd_latency(c.op | 0x01FFFFC0u), c.cycles) << "only the opcode bits count";
    }
}

TEST(GteLatency, CommandsMarkTheGteBusyForTheirLatency) {
    CPUState cpu{};
    gte_execute(&cpu, GTE_OP_NCLIP);
    // Only lower bounds are checked. NCLIP takes 7 cycles from a zeroed record, and RTPT must add
    // its 22 to the end of that and not to the time it was issued.
    const u64 first = cpu.gte_busy_until;
    EXPECT_GE(first, 7u);
    gte_execute(&cpu, GTE_OP_RTPT | GTE_CMD_SF);
    EXPECT_GE(cpu.gte_busy_until, first + 22) << "a command waits for the previous one";
}

}  // namespace
