// The fallback dispatcher: admission, stretches, the instruction guard,
// unsupported words, statistics, the call contract and the recursion guard.
#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

#include "interp_test_util.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/machine.h"

using namespace itest;

namespace {

constexpr u32 kDirty = 0x800A0000u;   // above the overlay floor: dirty by definition
constexpr u32 kCleanText = 0x80020000u;  // inside the game's text window, unchanged
constexpr u32 kKernelClean = 0x80001000u;

class InterpDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        reset_cpu(&cpu);
        memory_bind_cpu_slots(&cpu);
        std::memset(ram() + 0x1000, 0, 0x1000);
        std::memset(ram() + 0x20000, 0, 0x1000);
        std::memset(ram() + 0xA0000, 0, 0x1000);
        psx_machine_attach_devices();
        psx_cycles_reset_for_boot();
        g_psx_call_bail = 0;
        g_psx_dispatch_depth = 0;
        cpu.gpr[sp] = 0x801FFF00u;
    }
    CPUState cpu;
};

TEST_F(InterpDispatch, KernelAreaIsRefusedCleanGameTextIsInterpreted) {
    load_program(kKernelClean, {addiu(t0, zero, 5)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kKernelClean, 0), 0);
    EXPECT_EQ(cpu.gpr[t0], 0u);

    // A clean word of the game's text without a compiled function: one
    // instruction, then back to the dispatcher at the next clean word.
    load_program(kCleanText, {addiu(t0, zero, 5), addiu(t1, zero, 6)});
    u64 blocks = g_dirty_ram_blocks_run;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCleanText, 0), 1);
    EXPECT_EQ(cpu.gpr[t0], 5u);
    EXPECT_EQ(cpu.gpr[t1], 0u);
    EXPECT_EQ(cpu.pc, kCleanText + 4);
    EXPECT_EQ(g_dirty_ram_blocks_run, blocks + 1);
    EXPECT_EQ(g_dirty_interp_chain_target, kCleanText + 4);
}

TEST_F(InterpDispatch, DirtyLoopRunsInOneStretchAndKeepsStatistics) {
    // t0 = 3 * 10 by a loop; then return to a kernel address.
    load_program(kDirty, {
        addiu(t0, zero, 0),
        addiu(t1, zero, 10),
        addiu(t0, t0, 3),        // loop:
        addiu(t1, t1, 0xFFFF),
        bne(t1, zero, -3),
        NOP,
        jr(ra),
        NOP,
    });
    cpu.gpr[ra] = kKernelClean;
    u64 insns = g_dirty_ram_insns_run;
    u64 blocks = g_dirty_ram_blocks_run;
    g_exec_phase = 0;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kDirty, 0), 1);
    EXPECT_EQ(cpu.gpr[t0], 30u);
    EXPECT_EQ(cpu.pc, kKernelClean);
    EXPECT_EQ(g_dirty_ram_insns_run - insns, 2u + 10u * 4u + 2u);
    EXPECT_EQ(g_dirty_ram_blocks_run, blocks + 1);
    EXPECT_EQ(g_dirty_interp_active, 0);  // restored
    EXPECT_EQ(g_exec_phase, 0);

    const DirtyRamPcRecord* rec = dirty_ram_pc_lookup(kDirty);
    ASSERT_NE(rec, nullptr);
    EXPECT_GE(rec->dispatches, 1u);
    EXPECT_GE(rec->insns, 32u);  // top-level instructions of the stretch
    const u32 p = kDirty & 0x1FFFFFu;
    EXPECT_TRUE(g_dirty_ram_dispatch_pc_bitmap[p >> 7] & (1u << ((p >> 2) & 31u)));
    const u32 slot = p + 0x14;  // the delay slot of BNE ran too
    EXPECT_TRUE(g_dirty_ram_exec_pc_bitmap[slot >> 7] & (1u << ((slot >> 2) & 31u)));
    EXPECT_TRUE(g_dirty_ram_exec_page_bitmap[p >> 17] & (1u << ((p >> 12) & 31u)));
}

TEST_F(InterpDispatch, UnsupportedFirstWordIsDeclinedLaterOneEndsTheStretch) {
    u64 midblock = g_dirty_ram_unsupported_midblock;
    load_program(kDirty, {0xFC000000u});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kDirty, 0), 0);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, midblock);

    load_program(kDirty, {addiu(t0, zero, 1), addiu(t0, t0, 1), 0xFC000000u, addiu(t0, t0, 1)});
    cpu.gpr[ra] = 0x80012345u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kDirty, 0), 1);
    EXPECT_EQ(cpu.gpr[t0], 2u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, midblock + 1);
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, kDirty + 8);
    EXPECT_EQ(g_dirty_ram_last_unsupported_insn, 0xFC000000u);
    EXPECT_EQ(g_dirty_ram_last_unsupported_entry, kDirty);
    EXPECT_EQ(g_dirty_ram_last_unsupported_entry_ra, 0x80012345u);
    EXPECT_EQ(g_dirty_ram_last_unsupported_insns, 2u);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "primary opcode");
}

TEST_F(InterpDispatch, ReturnToAddressEndsTheStretch) {
    load_program(kDirty, {addiu(t0, zero, 1), addiu(t0, t0, 1), addiu(t0, t0, 1)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kDirty, kDirty + 8), 1);
    EXPECT_EQ(cpu.gpr[t0], 2u);
    EXPECT_EQ(cpu.pc, kDirty + 8);
    EXPECT_EQ(g_dirty_interp_chain_target, kDirty + 8);
}

TEST_F(InterpDispatch, EndlessLoopYieldsAfterOneMillionInstructionsAndResumes) {
    load_program(kDirty, {addiu(t0, t0, 1), beq(zero, zero, -2), NOP});
    u64 yields = g_dirty_ram_guard_yields;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kDirty, 0), 1);
    EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
    EXPECT_EQ(cpu.gpr[t0], 500000u);  // half of the instructions are the ADDIU
    EXPECT_EQ(cpu.pc, kDirty);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
    EXPECT_EQ(g_dirty_interp_chain_target, kDirty);

    // The next dispatch of the same address is a chained (not fresh) entry.
    const DirtyRamPcRecord* rec = dirty_ram_pc_lookup(kDirty);
    ASSERT_NE(rec, nullptr);
    u64 fresh = rec->fresh;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, cpu.pc, 0), 1);
    EXPECT_EQ(cpu.gpr[t0], 1000000u);
    EXPECT_EQ(rec->fresh, fresh);
}

TEST_F(InterpDispatch, CallContract) {
    const u32 ret = 0x800A0108u, sp0 = 0x801FFF00u;
    cpu.gpr[sp] = sp0;
    cpu.gpr[ra] = 0x000A0108u;  // only the low 29 bits are compared
    EXPECT_EQ(psx_call_contract(&cpu, ret, sp0), 0);
    EXPECT_EQ(g_psx_call_bail, 0);

    // A callee that came back with another stack pointer starts an unwind.
    u64 first = g_psx_bail_first;
    cpu.gpr[sp] = sp0 - 16;
    cpu.gpr[ra] = 0x800A0200u;
    EXPECT_EQ(psx_call_contract(&cpu, ret, sp0), 1);
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(cpu.pc, 0x800A0200u);

    // The unwind resolves at the frame whose return address and stack match.
    u64 resolved = g_psx_bail_resolved;
    cpu.pc = ret;
    cpu.gpr[sp] = sp0;
    EXPECT_EQ(psx_call_contract(&cpu, ret, sp0), 0);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_bail_resolved, resolved + 1);
}

TEST_F(InterpDispatch, LoadDelayFlushAndDiscard) {
    cpu.gpr[t0] = 1;
    poke(0x800B0000u, 77);
    cpu.gpr[a0] = 0x800B0000u;
    u32 next;
    exec_one_fetched(&cpu, kKernelClean, lw(t0, a0, 0), &next);
    ASSERT_EQ(dirty_ram_ld_delay_peek(nullptr, nullptr, nullptr), 1);
    dirty_ram_ld_delay_flush(&cpu);
    EXPECT_EQ(cpu.gpr[t0], 77u);

    cpu.gpr[t0] = 1;
    exec_one_fetched(&cpu, kKernelClean, lw(t0, a0, 0), &next);
    dirty_ram_ld_delay_discard();
    exec_one_fetched(&cpu, kKernelClean + 4, NOP, &next);
    exec_one_fetched(&cpu, kKernelClean + 8, NOP, &next);
    EXPECT_EQ(cpu.gpr[t0], 1u);  // a discarded load never lands
}

TEST_F(InterpDispatch, SliceReturnsAtOnceWhenNothingIsDue) {
    g_psx_precise_slice = 1;
    cpu.pc = 0x1234;
    // Nothing deliverable and the next event beyond the block: run natively.
    const u32 to_next = cycles_to_next_event();
    ASSERT_GT(to_next, 1u);
    u64 fired = g_slice_fired;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kCleanText, to_next - 1, 0), 0);
    EXPECT_EQ(cpu.pc, 0x1234u);
    EXPECT_EQ(g_slice_fired, fired);
    g_psx_precise_slice = 0;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kCleanText, 1, 1), 0);  // slicing off
}

TEST_F(InterpDispatch, ForcedSliceInterpretsUntilTheBlockLeavesTheText) {
    g_psx_precise_slice = 1;
    // Clean text: two ALU words then a jump out of the text window.
    load_program(kCleanText, {addiu(t0, zero, 4), addiu(t1, zero, 5), j(0x000A0000), NOP});
    u64 fired = g_slice_fired;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kCleanText, 4, 1), 1);
    g_psx_precise_slice = 0;
    EXPECT_EQ(g_slice_fired, fired + 1);
    EXPECT_EQ(cpu.gpr[t0], 4u);
    EXPECT_EQ(cpu.gpr[t1], 5u);
    EXPECT_EQ(cpu.pc, kDirty);  // dirty: dispatchable
    EXPECT_EQ(g_slice_exit_reason, PSX_SLICE_EXIT_LEFT_BLOCK);
    EXPECT_EQ(g_slice_exit_dispatchable, 1u);
    EXPECT_EQ(g_precise_mode, 0);
}

void run_recursion_guard(const char* limit, i32 depth) {
    if (limit)
        setenv("PSX_RECURSION_LIMIT", limit, 1);
    else
        unsetenv("PSX_RECURSION_LIMIT");
    char dir[] = "/tmp/psx_interp_guard_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0)
        std::exit(3);
    CPUState cpu;
    reset_cpu(&cpu);
    g_psx_dispatch_depth = depth;
    dirty_ram_dispatch(&cpu, 0x80001000u, 0);  // a clean kernel word: refused
    std::exit(0);
}

TEST(InterpRecursionGuard, LimitFromTheEnvironment) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const char* msg = "dispatch recursion guard tripped";
    // Below 33 becomes 32; the limit itself does not trip.
    EXPECT_EXIT(run_recursion_guard("5", 32), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_recursion_guard("5", 33), ::testing::ExitedWithCode(1), msg);
    // Unset: 256.
    EXPECT_EXIT(run_recursion_guard(nullptr, 256), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_recursion_guard(nullptr, 257), ::testing::ExitedWithCode(1), msg);
    EXPECT_EXIT(run_recursion_guard("100", 101), ::testing::ExitedWithCode(1), msg);
}

}  // namespace
