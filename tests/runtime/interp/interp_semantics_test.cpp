// Instruction semantics of the fallback interpreter on small hand-encoded
// MIPS snippets.
#include <gtest/gtest.h>

#include "interp_test_util.h"

using namespace itest;

namespace {

// Game code lives above the overlay floor, where every word counts as
// dirty RAM; kernel code below 64 KiB.
constexpr u32 kGame = 0x800A0000u;
constexpr u32 kKernel = 0x80001000u;
// Just a pc value: the test bus has no ROM, and poke() would mask this address down to RAM offset
// 0x1000, the same word as kKernel. ROM instructions therefore go straight to exec_one_fetched().
constexpr u32 kRom = 0xBFC01000u;
constexpr u32 kData = 0x800B0000u;

// Gives each test a zeroed CPU on the test bus, cleared game code and data, and an empty
// unsupported-instruction report. The abort counter g_dirty_ram_aborts is not reset here, so tests
// compare it with a value read beforehand.
class InterpSemantics : public ::testing::Test {
protected:
    void SetUp() override {
        reset_cpu(&cpu);
        // Clears offsets 0x0A0000 to 0x0BFFFF, which covers kGame and kData. Kernel code at offset
        // 0x1000 is outside, so a kernel test must write every word it runs, including its NOPs.
        std::memset(ram() + 0x0A0000, 0, 0x20000);
        g_dirty_ram_unsupported = DirtyRamUnsupported{};
    }
    CPUState cpu;
};

// One instruction run on its own: rs_val is loaded into t0 and rt_val into t1, and dest is the
// index of the register compared with expect. Immediate forms have t1 as destination, so their
// rt_val is overwritten.
struct AluCase {
    const char* name;
    u32 word;
    u32 rs_val, rt_val;
    u32 dest;
    u32 expect;
};

// Worked cases: addiu turns 0xFFFF into -1, so 5 becomes 4. sltiu also sign-extends first and then
// compares unsigned, so 5 < 0xFFFFFFFF gives 1. andi, ori and xori leave the upper half of the
// immediate zero.
TEST_F(InterpSemantics, AluAndShiftsTable) {
    // rs = t0, rt = t1, results into t2 (or t1 for immediates).
    const AluCase cases[] = {
        {"addu wraps", addu(t2, t0, t1), 0xFFFFFFFFu, 2, t2, 1},
        {"add never traps", R(0x20, t0, t1, t2), 0x7FFFFFFFu, 1, t2, 0x80000000u},
        {"addi 0x7FFFFFFF+1 wraps", I(0x08, t0, t1, 1), 0x7FFFFFFFu, 0, t1, 0x80000000u},
        {"addiu sign-extends", addiu(t1, t0, 0xFFFF), 5, 0, t1, 4},
        {"sub never traps", R(0x22, t0, t1, t2), 0x80000000u, 1, t2, 0x7FFFFFFFu},
        {"and", R(0x24, t0, t1, t2), 0xF0F0u, 0xFF00u, t2, 0xF000u},
        {"or", R(0x25, t0, t1, t2), 0xF0F0u, 0x0F0Fu, t2, 0xFFFFu},
        {"xor", R(0x26, t0, t1, t2), 0xFFu, 0x0Fu, t2, 0xF0u},
        {"nor", R(0x27, t0, t1, t2), 0xFFFF0000u, 0x0000FF00u, t2, 0x000000FFu},
        {"slt signed", R(0x2A, t0, t1, t2), 0xFFFFFFFFu, 1, t2, 1},
        {"sltu unsigned", R(0x2B, t0, t1, t2), 0xFFFFFFFFu, 1, t2, 0},
        {"slti signed imm", I(0x0A, t0, t1, 0xFFFF), 0xFFFFFFFEu, 0, t1, 1},
        {"sltiu compares sign-extended imm unsigned", I(0x0B, t0, t1, 0xFFFF), 5, 0, t1, 1},
        {"andi zero-extends", I(0x0C, t0, t1, 0x8001), 0xFFFFFFFFu, 0, t1, 0x8001u},
        {"ori zero-extends", ori(t1, t0, 0x8000), 0x10000u, 0, t1, 0x18000u},
        {"xori zero-extends", I(0x0E, t0, t1, 0xFFFF), 0xFFFFFFFFu, 0, t1, 0xFFFF0000u},
        {"lui", lui(t1, 0x8001), 0, 0, t1, 0x80010000u},
        {"sll", R(0x00, 0, t1, t2, 4), 0, 0x8000000Fu, t2, 0xF0u},
        {"srl", R(0x02, 0, t1, t2, 4), 0, 0x80000000u, t2, 0x08000000u},
        {"sra", R(0x03, 0, t1, t2, 4), 0, 0x80000000u, t2, 0xF8000000u},
        {"sllv uses rs & 31", R(0x04, t0, t1, t2), 33, 1, t2, 2},
        {"srlv", R(0x06, t0, t1, t2), 31, 0x80000000u, t2, 1},
        {"srav", R(0x07, t0, t1, t2), 31, 0x80000000u, t2, 0xFFFFFFFFu},
        {"write to r0 is dropped", addu(zero, t0, t1), 1, 2, zero, 0},
        {"rd == rs reads the old value", addu(t0, t0, t0), 3, 0, t0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_cpu(&cpu);
        cpu.gpr[t0] = c.rs_val;
        cpu.gpr[t1] = c.rt_val;
        poke(kGame, c.word);
        // Starts at a value that is neither result, so the check for 0 (straight flow) fails if
        // nothing was stored.
        int r = -1;
        EXPECT_EQ(step(&cpu, kGame, &r), kGame + 4);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(cpu.gpr[c.dest], c.expect);
        // Checked after every case, because a write to r0 that sticks would corrupt later reads of
        // zero.
        EXPECT_EQ(cpu.gpr[0], 0u);
    }
}

// fn is the SPECIAL funct field. After a multiply, hi:lo is the 64-bit product; after a divide, lo
// is the quotient and hi the remainder.
struct MulDivCase {
    const char* name;
    u32 fn;
    u32 rs_val, rt_val;
    u32 hi, lo;
};

// Division by zero does not trap: hi receives the dividend, and lo is 1 for a negative signed
// dividend and all ones otherwise. 0x80000000 / -1 overflows a signed 32-bit quotient, which C++
// leaves undefined, so the expected result is the dividend with remainder 0.
TEST_F(InterpSemantics, MultiplyDivideEdgeValues) {
    const MulDivCase cases[] = {
        {"mult signed", 0x18, 0xFFFFFFFEu, 3, 0xFFFFFFFFu, 0xFFFFFFFAu},
        {"multu unsigned", 0x19, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, 1},
        {"div truncates toward zero", 0x1A, (u32)-7, 2, (u32)-1, (u32)-3},
        {"div 0x80000000 by -1", 0x1A, 0x80000000u, 0xFFFFFFFFu, 0, 0x80000000u},
        {"div -5 by 0", 0x1A, (u32)-5, 0, (u32)-5, 1},
        {"div 5 by 0", 0x1A, 5, 0, 5, 0xFFFFFFFFu},
        {"div 0 by 0", 0x1A, 0, 0, 0, 0xFFFFFFFFu},
        {"divu by 0", 0x1B, 0x80000000u, 0, 0x80000000u, 0xFFFFFFFFu},
        {"divu", 0x1B, 0xFFFFFFFFu, 16, 15, 0x0FFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_cpu(&cpu);
        cpu.gpr[t0] = c.rs_val;
        cpu.gpr[t1] = c.rt_val;
        // The moves from HI and LO follow directly, so this also covers reading the results with
        // no instructions in between.
        load_program(kGame, {R(c.fn, t0, t1, 0), R(0x10, 0, 0, t2), R(0x12, 0, 0, t3)});
        run_until(&cpu, kGame, kGame + 12);
        EXPECT_EQ(cpu.hi, c.hi);
        EXPECT_EQ(cpu.lo, c.lo);
        EXPECT_EQ(cpu.gpr[t2], c.hi);  // MFHI
        EXPECT_EQ(cpu.gpr[t3], c.lo);  // MFLO
    }
    reset_cpu(&cpu);
    cpu.gpr[t0] = 0x1234;
    load_program(kGame, {R(0x11, t0, 0, 0), R(0x13, t0, 0, 0)});  // MTHI, MTLO
    run_until(&cpu, kGame, kGame + 8);
    EXPECT_EQ(cpu.hi, 0x1234u);
    EXPECT_EQ(cpu.lo, 0x1234u);
}

struct BranchCase {
    const char* name;
    u32 word;
    u32 rs_val, rt_val;
    bool taken;
};

// Each step runs the branch and its delay slot together. The offset of 4 words counts from the
// slot address, so a taken branch goes to kGame + 4 + 16 and an untaken one to kGame + 8.
TEST_F(InterpSemantics, ConditionalBranchesRunTheirDelaySlot) {
    const BranchCase cases[] = {
        {"beq equal", beq(t0, t1, 4), 7, 7, true},
        {"beq differ", beq(t0, t1, 4), 7, 8, false},
        {"bne differ", bne(t0, t1, 4), 7, 8, true},
        {"blez zero", I(0x06, t0, 0, 4), 0, 0, true},
        {"blez positive", I(0x06, t0, 0, 4), 1, 0, false},
        {"bgtz positive", I(0x07, t0, 0, 4), 1, 0, true},
        {"bgtz negative", I(0x07, t0, 0, 4), 0x80000000u, 0, false},
        {"bltz negative", I(0x01, t0, 0, 4), 0xFFFFFFFFu, 0, true},
        {"bltz zero", I(0x01, t0, 0, 4), 0, 0, false},
        {"bgez zero", I(0x01, t0, 1, 4), 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_cpu(&cpu);
        cpu.gpr[t0] = c.rs_val;
        cpu.gpr[t1] = c.rt_val;
        // The delay slot overwrites the compared register: the branch must
        // have read its operands first.
        load_program(kGame, {c.word, addiu(t0, t0, 100)});
        int r = 0;
        u32 next = step(&cpu, kGame, &r);
        // The result is 1 even for an untaken branch, because the slot has already run and the
        // next pc is taken from cpu->pc instead of from next.
        EXPECT_EQ(r, 1);
        EXPECT_EQ(next, c.taken ? kGame + 4 + 16 : kGame + 8);
        // The slot runs on both paths. With beq 7, 7 it leaves 107 in t0; comparing after the slot
        // would see 107 against 7 and wrongly fall through.
        EXPECT_EQ(cpu.gpr[t0], c.rs_val + 100);
    }
}

TEST_F(InterpSemantics, BranchAndLinkWritesR31EvenWhenNotTaken) {
    cpu.gpr[t0] = 5;  // BLTZAL not taken
    load_program(kGame, {I(0x01, t0, 0x10, 8), NOP});
    EXPECT_EQ(step(&cpu, kGame), kGame + 8);
    EXPECT_EQ(cpu.gpr[ra], kGame + 8);

    reset_cpu(&cpu);  // BGEZAL on ra itself reads rs before linking
    // Zero makes BGEZAL taken. Linking first would put 0x800A0008 in ra, which is negative as a
    // signed value, and the branch would fall through to kGame + 8.
    cpu.gpr[ra] = 0;
    load_program(kGame, {I(0x01, ra, 0x11, 8), NOP});
    EXPECT_EQ(step(&cpu, kGame), kGame + 4 + 32);
    EXPECT_EQ(cpu.gpr[ra], kGame + 8);
}

TEST_F(InterpSemantics, JumpsAndLinks) {
    // J keeps the upper four bits of the delay-slot address.
    load_program(kGame, {j(0x000A0100), addiu(t0, zero, 1)});
    EXPECT_EQ(step(&cpu, kGame), 0x800A0100u);
    EXPECT_EQ(cpu.gpr[t0], 1u);

    // JAL into dirty RAM follows the call in the interpreter.
    reset_cpu(&cpu);
    load_program(kGame + 0x100, {NOP});
    load_program(kGame, {jal(0x000A0100), addiu(t0, zero, 2)});
    int r = 0;
    EXPECT_EQ(step(&cpu, kGame, &r), kGame + 0x100);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(cpu.gpr[ra], kGame + 8);
    EXPECT_EQ(cpu.gpr[t0], 2u);

    // JALR links into rd (r31 when rd is 0) and reads its target first.
    reset_cpu(&cpu);
    cpu.gpr[t1] = kGame + 0x100;
    // The same register is target and link. Writing the link first would jump to kGame + 8 instead
    // of kGame + 0x100.
    load_program(kGame, {jalr(t1, t1), NOP});
    EXPECT_EQ(step(&cpu, kGame), kGame + 0x100);
    EXPECT_EQ(cpu.gpr[t1], kGame + 8);
    reset_cpu(&cpu);
    cpu.gpr[t1] = kGame + 0x100;
    load_program(kGame, {jalr(0, t1), NOP});
    EXPECT_EQ(step(&cpu, kGame), kGame + 0x100);
    EXPECT_EQ(cpu.gpr[ra], kGame + 8);

    // JR.
    reset_cpu(&cpu);
    cpu.gpr[ra] = kGame + 0x40;
    load_program(kGame, {jr(ra), addiu(v0, zero, 9)});
    EXPECT_EQ(step(&cpu, kGame), kGame + 0x40);
    EXPECT_EQ(cpu.gpr[v0], 9u);
}

// The slot holds an always-true branch whose own target would be 0x800A0108. Ending at 0x800A0200
// shows that the outer jump still completes, while the report names the slot's address, not the
// jump's.
TEST_F(InterpSemantics, ControlTransferInDelaySlotIsReportedNotRun) {
    u64 aborts = g_dirty_ram_aborts;
    cpu.gpr[t0] = 1;
    load_program(kGame, {j(0x000A0200), beq(zero, zero, 0x40)});
    int r = 0;
    EXPECT_EQ(step(&cpu, kGame, &r), 0x800A0200u);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
    ASSERT_TRUE(g_dirty_ram_unsupported.seen);
    EXPECT_STREQ(g_dirty_ram_unsupported.reason, "control-transfer in delay slot");
    EXPECT_EQ(g_dirty_ram_unsupported.pc, kGame + 4);
}

TEST_F(InterpSemantics, KernelAndRomLoadsAreDelayedGameLoadsAreNot) {
    poke(kData, 0xCAFEF00Du);
    struct {
        const char* name;
        u32 base;
        bool delayed;
    } cases[] = {{"kernel RAM", kKernel, true}, {"game RAM", kGame, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_cpu(&cpu);
        cpu.gpr[a0] = kData;
        cpu.gpr[t0] = 0x1111;
        // The first addu sits in the load's delay slot and the second comes one instruction later.
        // In kernel code t1 therefore gets the old 0x1111 and t2 the loaded word; in game code
        // both get the loaded word.
        load_program(c.base, {lw(t0, a0, 0), addu(t1, t0, zero), addu(t2, t0, zero)});
        run_until(&cpu, c.base, c.base + 12);
        EXPECT_EQ(cpu.gpr[t1], c.delayed ? 0x1111u : 0xCAFEF00Du);
        EXPECT_EQ(cpu.gpr[t2], 0xCAFEF00Du);
    }

    // BIOS ROM code: the word is handed over as fetched.
    reset_cpu(&cpu);
    cpu.gpr[a0] = kData;
    cpu.gpr[t0] = 0x2222;
    u32 next;
    exec_one_fetched(&cpu, kRom, lw(t0, a0, 0), &next);
    EXPECT_EQ(cpu.gpr[t0], 0x2222u);
    exec_one_fetched(&cpu, kRom + 4, addu(t1, t0, zero), &next);
    EXPECT_EQ(cpu.gpr[t1], 0x2222u);
    // After the slot instruction the loaded value is still pending. The peek returns 1 and fills
    // in the register and value without landing the load, since the next instruction still finds
    // it.
    u32 reg = 0, value = 0, age = 0;
    ASSERT_EQ(dirty_ram_ld_delay_peek(&reg, &value, &age), 1);
    EXPECT_EQ(reg, t0);
    EXPECT_EQ(value, 0xCAFEF00Du);
    exec_one_fetched(&cpu, kRom + 8, addu(t2, t0, zero), &next);
    EXPECT_EQ(cpu.gpr[t2], 0xCAFEF00Du);  // landed after the delay slot
    // The out pointers may be null when just the pending flag is wanted; 0 means that no load is
    // waiting.
    EXPECT_EQ(dirty_ram_ld_delay_peek(nullptr, nullptr, nullptr), 0);
}

// Merging with the pending value gives 0x66552211. Merging with the stale register would give
// 0x6655AAAA, and letting the first load land late would overwrite the merge.
TEST_F(InterpSemantics, LwlInDelaySlotMergesWithThePendingLoad) {
    poke(kData, 0x44332211u);
    poke(kData + 4, 0x88776655u);
    cpu.gpr[a0] = kData;
    cpu.gpr[t0] = 0xAAAAAAAAu;
    // lw t0, 0(a0); lwl t0, 5(a0)  (kernel code)
    load_program(kKernel, {lw(t0, a0, 0), I(0x22, a0, t0, 5), NOP, NOP});
    run_until(&cpu, kKernel, kKernel + 16);
    // LWL at offset 1 keeps the low 16 bits of the loaded 0x44332211.
    EXPECT_EQ(cpu.gpr[t0], (0x88776655u << 16) | 0x2211u);
}

// Because the second load returns the value t0 already held, comparing t0 before and after cannot
// reveal that it was written. Pending loads have to be cancelled by destination register;
// otherwise 0xCAFEF00D would show up in t1, t2 or t0.
TEST_F(InterpSemantics, SecondKernelLoadIntoTheSameRegisterWins) {
    // lw t0, 0(a0); lw t0, 4(a0) in kernel code, the second load bringing
    // back the value t0 held before both: the first load must never land.
    poke(kData, 0xCAFEF00Du);
    poke(kData + 4, 0x1111u);
    cpu.gpr[a0] = kData;
    cpu.gpr[t0] = 0x1111u;
    load_program(kKernel, {lw(t0, a0, 0), lw(t0, a0, 4), addu(t1, t0, zero), addu(t2, t0, zero)});
    run_until(&cpu, kKernel, kKernel + 16);
    EXPECT_EQ(cpu.gpr[t1], 0x1111u);
    EXPECT_EQ(cpu.gpr[t2], 0x1111u);
    EXPECT_EQ(cpu.gpr[t0], 0x1111u);
    EXPECT_EQ(dirty_ram_ld_delay_peek(nullptr, nullptr, nullptr), 0);
}

// The tables are indexed by the byte offset within a little-endian word. At offset 1, lwl gives
// 0x2211BBAA, lwr 0xDD443322, swl 0x4433DDCC and swr 0xCCBBAA11. At offset 3 lwl and swl move the
// whole word, as lwr and swr do at offset 0.
TEST_F(InterpSemantics, UnalignedLoadStoreMerges) {
    const u32 mem = 0x44332211u, reg = 0xDDCCBBAAu;
    const u32 lwl[4] = {(mem << 24) | (reg & 0xFFFFFFu), (mem << 16) | (reg & 0xFFFFu),
                        (mem << 8) | (reg & 0xFFu), mem};
    const u32 lwr[4] = {mem, (mem >> 8) | (reg & 0xFF000000u), (mem >> 16) | (reg & 0xFFFF0000u),
                        (mem >> 24) | (reg & 0xFFFFFF00u)};
    const u32 swl[4] = {(mem & ~0xFFu) | (reg >> 24), (mem & ~0xFFFFu) | (reg >> 16),
                        (mem & 0xFF000000u) | (reg >> 8), reg};
    const u32 swr[4] = {reg, (mem & 0xFFu) | (reg << 8), (mem & 0xFFFFu) | (reg << 16),
                        (mem & 0xFFFFFFu) | (reg << 24)};
    for (u32 k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        struct {
            u32 op;
            bool store;
            u32 expect;
        } ops[] = {{0x22, false, lwl[k]}, {0x26, false, lwr[k]}, {0x2A, true, swl[k]},
                   {0x2E, true, swr[k]}};
        for (const auto& o : ops) {
            // Register and memory are both restored for every operation, since the previous one
            // has merged into one of them.
            reset_cpu(&cpu);
            poke(kData, mem);
            cpu.gpr[a0] = kData;
            cpu.gpr[t0] = reg;
            poke(kGame, I(o.op, a0, t0, k));
            step(&cpu, kGame);
            EXPECT_EQ(o.store ? peek(kData) : cpu.gpr[t0], o.expect) << "op " << o.op;
        }
    }
}

// The bytes in memory are 80 FF 01 80, so byte 0 is 0x80 and the half at offset 2 is 0x8001. Both
// have their top bit set, which separates the sign-extending loads from the zero-extending ones.
TEST_F(InterpSemantics, ByteAndHalfLoadsExtend) {
    poke(kData, 0x8001FF80u);
    cpu.gpr[a0] = kData;
    load_program(kGame, {I(0x20, a0, t0, 0), I(0x24, a0, t1, 0), I(0x21, a0, t2, 2),
                         I(0x25, a0, t3, 2), I(0x28, a0, t1, 4), I(0x29, a0, t2, 6)});
    run_until(&cpu, kGame, kGame + 24);
    EXPECT_EQ(cpu.gpr[t0], 0xFFFFFF80u);
    EXPECT_EQ(cpu.gpr[t1], 0x80u);
    EXPECT_EQ(cpu.gpr[t2], 0xFFFF8001u);
    EXPECT_EQ(cpu.gpr[t3], 0x8001u);
    // Byte 5 is never written and stays zero from SetUp, so a byte store that touched its
    // neighbour would show here.
    EXPECT_EQ(peek(kData + 4), 0x80010080u);  // SB then SH
    // The SH is the sixth instruction, at offset 20; the earlier SB must not remain as the last
    // store.
    EXPECT_EQ(g_debug_last_store_pc, kGame + 20);
}

// base goes into a0, and bev selects the exception vector. code is the expected Cause exception
// code: 4 for a load or jump target, 5 for a store.
struct AdErrCase {
    const char* name;
    u32 word;
    u32 base;
    bool bev;
    u32 code;
    u32 badvaddr;
};

TEST_F(InterpSemantics, AddressErrorsRaiseTheGuestException) {
    const AdErrCase cases[] = {
        {"misaligned lw", lw(t0, a0, 2), kData, false, 4, kData + 2},
        {"odd lh", I(0x21, a0, t0, 1), kData, false, 4, kData + 1},
        {"misaligned sw with BEV", sw(t0, a0, 1), kData, true, 5, kData + 1},
        {"odd sh", I(0x29, a0, t0, 3), kData, false, 5, kData + 3},
        {"jr to misaligned target", jr(a0), kData + 2, false, 4, kData + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_cpu(&cpu);
        cpu.gpr[a0] = c.base;
        cpu.gpr[t0] = 0x12345678u;
        cpu.cop0[PSX_COP0_SR] = (c.bev ? 1u << 22 : 0u) | 0x5u;  // KUc=0 IEc=1, KUp=... bits
        // Cause starts with the BD bit set and another exception code, so the handler entry has to
        // replace both rather than OR into them.
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000000u | (9u << 2);
        poke(kData, 0xAAAAAAAAu);
        poke(kGame, c.word);
        int r = 0;
        EXPECT_EQ(step(&cpu, kGame, &r), c.bev ? 0xBFC00180u : 0x80000080u);
        EXPECT_EQ(r, 1);
        EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, c.code);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x80000000u, 0u);  // BD cleared
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kGame);
        EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], c.badvaddr);
        // The six mode bits shift left by two on entry: 0x05 becomes 0x14, which leaves the
        // current pair zero and so interrupts disabled.
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3Fu, 0x14u);  // mode stack pushed
        // A faulting access must have no effect: the load target and the word in memory keep their
        // values.
        EXPECT_EQ(cpu.gpr[t0], 0x12345678u);
        EXPECT_EQ(peek(kData), 0xAAAAAAAAu);
    }
}

// EPC holds the branch address rather than kGame + 4, and BD is set to say so. Returning there
// runs the branch again, which is needed because its target would otherwise be lost.
TEST_F(InterpSemantics, AddressErrorInADelaySlotReportsTheBranch) {
    cpu.gpr[a0] = kData + 1;
    load_program(kGame, {beq(zero, zero, 8), lw(t0, a0, 0)});
    EXPECT_EQ(step(&cpu, kGame), 0x80000080u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kGame);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x80000000u, 0x80000000u);
    EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, 4u);
}

TEST_F(InterpSemantics, Cop0MovesAndRfe) {
    // Bit 0 is clear, so interrupts stay disabled while the next move sets the software interrupt
    // bits in Cause.
    cpu.gpr[t0] = 0x0000FF3Cu;
    cpu.gpr[t1] = 0xFFFFFFFFu;
    cpu.cop0[PSX_COP0_CAUSE] = 0x80000010u;
    load_program(kGame, {mtc0(t0, PSX_COP0_SR), mtc0(t1, PSX_COP0_CAUSE), mfc0(t2, PSX_COP0_SR), RFE});
    // Stops before the RFE so that the load-timing fields can be checked as MFC0 left them;
    // reset_cpu() had set ld_which to 32.
    run_until(&cpu, kGame, kGame + 12);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x80000310u);  // only bits 8-9 written
    EXPECT_EQ(cpu.gpr[t2], 0x0000FF3Cu);
    EXPECT_EQ(cpu.ld_which, t2);  // MFC0 times like a load into rt
    EXPECT_EQ(cpu.ld_absorb, 0u);
    step(&cpu, kGame + 12);
    // RFE pops the mode stack: the low nibble 0xC is replaced by bits 2 to 5, which are 0xF, while
    // bits 4 and 5 stay as they were.
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x0000FF3Fu);  // (SR & ~0xF) | ((SR >> 2) & 0xF)
}

TEST_F(InterpSemantics, SoftwareInterruptCheckKeepsTheResumeAddressScoped) {
    // Enabling a pending software interrupt checks interrupts with the
    // interrupted address pc + 4 published, and clears it afterwards.
    cpu.cop0[PSX_COP0_CAUSE] = 0x100u;
    cpu.gpr[t0] = 0x101u;  // IM0 + IEc
    poke(kGame, mtc0(t0, PSX_COP0_SR));
    u32 next = 0;
    // Calls exec_one_fetched() directly, because step() would hide which of next and cpu.pc was
    // set. Either result is accepted here, and pc is checked just for straight flow.
    int r = exec_one_fetched(&cpu, kGame, mtc0(t0, PSX_COP0_SR), &next);
    EXPECT_EQ(next, kGame + 4);
    if (r == 0) {
        EXPECT_EQ(cpu.pc, kGame + 4);
    }
    // The address is valid only during the interrupt check; a leftover value could be mistaken for
    // the resume point of a later one.
    EXPECT_EQ(g_dirty_safe_resume_pc, 0u);
}

// Data and control registers are written from t0 and t1 and read back into t2 and t3. VXY1 is then
// stored through SWC2, so the register and memory paths must agree on the same data register.
TEST_F(InterpSemantics, GteMoves) {
    poke(kData, 0x00200010u);
    cpu.gpr[a0] = kData;
    cpu.gpr[t0] = 0x00050004u;
    cpu.gpr[t1] = 0x01230456u;
    const u32 cop2 = 0x12u << 26;
    load_program(kGame, {
        cop2 | (4u << 21) | (t0 << 16) | (2u << 11),   // MTC2 t0, VXY1
        cop2 | (6u << 21) | (t1 << 16) | (0u << 11),   // CTC2 t1, R11R12
        cop2 | (0u << 21) | (t2 << 16) | (2u << 11),   // MFC2 t2, VXY1
        cop2 | (2u << 21) | (t3 << 16) | (0u << 11),   // CFC2 t3, R11R12
        I(0x32, a0, 0, 0),                             // LWC2 VXY0, 0(a0)
        I(0x3A, a0, 2, 4),                             // SWC2 VXY1, 4(a0)
    });
    run_until(&cpu, kGame, kGame + 24);
    EXPECT_EQ(cpu.gpr[t2], 0x00050004u);
    EXPECT_EQ(cpu.gpr[t3], 0x01230456u);
    EXPECT_EQ(cpu.gte_data[0], 0x00200010u);
    EXPECT_EQ(peek(kData + 4), 0x00050004u);
}

// Each case must raise the abort count by one and return 1. The report is not cleared between
// cases, so every new one has to replace the last reason and word.
TEST_F(InterpSemantics, UnsupportedWordsAreReportedAndNotExecuted) {
    struct {
        u32 word;
        const char* reason;
    } cases[] = {
        {0x11u << 26, "primary opcode"},          // COP1
        {R(0x01, t0, t1, t2), "SPECIAL funct"},   // funct 1
        {I(0x01, t0, 5, 0), "REGIMM rt"},
        {(0x10u << 26) | (8u << 21), "COP0 op"},  // BC0
        {(0x12u << 26) | (8u << 21), "COP2 op"},  // BC2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        reset_cpu(&cpu);
        // t2 is the destination field of the SPECIAL case, so a changed 77 would mean that the
        // unknown word ran as some ALU operation.
        cpu.gpr[t2] = 77;
        u64 aborts = g_dirty_ram_aborts;
        poke(kGame, c.word);
        int r = 0;
        step(&cpu, kGame, &r);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
        EXPECT_STREQ(g_dirty_ram_unsupported.reason, c.reason);
        EXPECT_EQ(g_dirty_ram_unsupported.word, c.word);
        EXPECT_EQ(cpu.gpr[t2], 77u);
    }
}

// Having a known primary opcode is not enough: SPECIAL words are also judged by funct and REGIMM
// words by rt. Funct 0x21 passes while 0x01 and 0x0F fail, and rt 0x11 passes while 2 fails.
TEST(InterpDecode, WordLooksDecodable) {
    struct {
        u32 word;
        int expect;
    } cases[] = {
        {0xFFFFFFFFu, 0}, {0xFFFFFFFDu, 0}, {addiu(t0, t0, 1), 1}, {jal(0x10000), 1},
        {addu(t0, t1, t2), 1}, {R(0x01, 0, 0, 0), 0}, {R(0x0F, 0, 0, 0), 0},
        {I(0x01, t0, 0x11, 0), 1}, {I(0x01, t0, 2, 0), 0}, {0x11u << 26, 0},
        {0x32u << 26, 1}, {0x3Bu << 26, 0}, {0x2Fu << 26, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dirty_ram_word_looks_decodable(c.word), c.expect) << std::hex << c.word;
}

// Bit n stands for register n, with sources and destination combined: addu t2, t0, t1 gives bits
// 8, 9 and 10, or 0x700. Linking instructions add bit 31 although no field names it, r0 never
// contributes, and MTC0 yields an empty mask despite reading t0.
TEST(InterpDecode, CycleStepRegisterMask) {
    EXPECT_EQ(psx_cyc_dep_res_mask(addu(t2, t0, t1)), (1u << t0) | (1u << t1) | (1u << t2));
    EXPECT_EQ(psx_cyc_dep_res_mask(jal(0x1000)), 1u << 31);
    EXPECT_EQ(psx_cyc_dep_res_mask(I(0x01, t0, 0x10, 0)), (1u << t0) | (1u << 31));  // BLTZAL
    EXPECT_EQ(psx_cyc_dep_res_mask(I(0x01, t0, 0x01, 0)), 1u << t0);               // BGEZ
    EXPECT_EQ(psx_cyc_dep_res_mask(sw(t1, zero, 0)), 1u << t1);                     // r0 excluded
    EXPECT_EQ(psx_cyc_dep_res_mask(R(0x10, 0, 0, t3)), 1u << t3);                   // MFHI
    EXPECT_EQ(psx_cyc_dep_res_mask(mtc0(t0, 12)), 0u);
}

}  // namespace
