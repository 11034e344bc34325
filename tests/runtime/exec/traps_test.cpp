// Traps: SYSCALL (critical sections, exception entry, ChangeThread in both
// thread modes), the unknown-dispatch jump-stub follower and the stops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "exec_test_util.h"
#include "fixture_layers.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/scheduler.h"
#include "runtime/exec/traps.h"

using namespace exectest;

namespace {

// Copies the recorded markers into a vector, so that a test can compare the whole order of
// execution in one step.
std::vector<u32> trace() { return std::vector<u32>(fix_trace, fix_trace + fix_trace_len); }

constexpr u32 kSlot = 0x80000200u, kTable = 0x80001000u;
constexpr u32 kA = kTable, kB = kTable + 192, kC = kTable + 2 * 192;

// Describes the thread table in guest RAM. The current thread is found in two steps:
// PSX_TCB_CUR_PTR holds the address of kSlot, and kSlot holds the address of the TCB. The table
// size is in bytes, 192 per entry, not a count. The entries themselves must be filled with tcb().
void threads(u32 count, u32 current) {
    ram_poke(PSX_TCB_CUR_PTR, kSlot);
    ram_poke(PSX_TCB_TABLE, kTable);
    ram_poke(PSX_TCB_TABLE_SIZE, count * 192);
    ram_poke(kSlot, current);
}
void tcb(u32 t, u32 resume, u32 status = PSX_TCB_IN_USE) {
    ram_poke(t, status);
    ram_poke(t + PSX_TCB_OFF_PC, resume);
    // Restoring a thread pops the SR as RFE does, moving the interrupt bits down by two: 0x404
    // becomes 0x401.
    ram_poke(t + PSX_TCB_OFF_SR, 0x404u);  // pushed form of 0x401
}

class Traps : public ::testing::Test {
protected:
    void SetUp() override { reset(cpu); }
    CPUState cpu;
};

TEST_F(Traps, CriticalSections) {
    // Register 4 (a0) selects the service: 1 enters a critical section, 2 leaves it and 3 is
    // ChangeThread. The result comes back in register 2 (v0).
    cpu.gpr[4] = 1;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.gpr[2], 1u);  // interrupts were enabled
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x400u);
    // Register 4 is not set again, so this also relies on the first call leaving it at 1.
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.gpr[2], 0u);  // again: they were not
    cpu.gpr[4] = 2;
    cpu.cop0[PSX_COP0_SR] = 0;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.gpr[2], 0u);
    // Leaving sets both the global enable (bit 0) and the hardware interrupt mask (bit 10), even
    // when SR was 0.
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 3u);
}

TEST_F(Traps, OtherCodesEnterTheExceptionVector) {
    // BEV set: the ROM vector 0xBFC00180 (no row: followed as a jump stub
    // through the ROM bytes, which are zero, so give it a RAM vector
    // instead for the BEV-clear case).
    ram_poke(0x80, 0x3C1ABFC0u);  // lui k0, 0xBFC0
    ram_poke(0x84, 0x275A0200u);  // addiu k0, k0, 0x200 (D)
    ram_poke(0x88, 0x03400008u);  // jr k0
    ram_poke(0x8C, 0);
    cpu.gpr[4] = 0x20;
    cpu.gpr[31] = 0;
    cpu.pc = 0xBFC01234u;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    // The exception code field, bits 2 to 6, starts with all its bits set. Code 8 then gives 0x20
    // only if the old field is cleared first; ORing it in would leave 0x7C.
    cpu.cop0[PSX_COP0_CAUSE] = 0x7Cu | 0x400u;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0xBFC01234u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x420u);  // code 8, other bits kept
    // Exception entry pushes the interrupt bits up by two, so 0x401 becomes 0x404 and interrupts
    // are off in the handler.
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x404u);
    EXPECT_EQ(trace(), std::vector<u32>{M_D});  // the vector's stub reached D
}

TEST_F(Traps, ChangeThreadToTheRunningThreadOrAFreeThread) {
    threads(3, kA);
    tcb(kA, 0x80012000u);
    tcb(kB, 0x80013000u, PSX_TCB_FREE);
    // The saved value differs from the live 0x77 set below, so register 16 shows whether a context
    // was loaded.
    ram_poke(kA + PSX_TCB_OFF_REGS + 4 * 16, 0x5151u);
    cpu.gpr[4] = 3;
    cpu.gpr[5] = kA;
    cpu.gpr[16] = 0x77;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);  // to itself: nothing changes
    EXPECT_EQ(cpu.gpr[16], 0x77u);
    EXPECT_EQ(ram_read(kSlot), kA);
    // To a free TCB: no switch; the current TCB's saved context is loaded
    // and execution continues at its resume PC.
    cpu.gpr[4] = 3;
    cpu.gpr[5] = kB;
    // The result 1 tells that execution goes on at cpu.pc, while the switch to itself above
    // returned 0.
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80012000u);
    EXPECT_EQ(cpu.gpr[16], 0x5151u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(ram_read(kSlot), kA);
}

TEST_F(Traps, ContextSaveAndRestoreReportTheirThreadEvents) {
    threads(2, kA);
    cpu.gpr[16] = 0x1234u;
    cpu.cop0[PSX_COP0_SR] = 0x401u;
    psx_save_context_to_tcb(&cpu, kA, 0x80012000u);
    // Wiped so that 0x1234 can only come back from the control block.
    cpu.gpr[16] = 0;
    EXPECT_EQ(psx_restore_context_from_tcb(&cpu, kA), 0x80012000u);
    EXPECT_EQ(cpu.gpr[16], 0x1234u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(g_obs.thread_events, (std::vector<int>{1, 2}));  // saved, restored
}

TEST_F(Traps, DeterministicSwitchFromAToBAndBack) {
    threads(2, kA);
    tcb(kA, FIX_TA);
    tcb(kB, FIX_TB);
    fix_thread_target_a = kB;
    fix_thread_target_b = kA;
    fix_seen_s0_a = 0;
    psx_scheduler_run(&cpu);
    // M_SWT_AFTER is absent: in this mode a resumed thread does not go on behind the SYSCALL but
    // at the place that called the switch routine. M_TB2 comes last, because B is resumed once A's
    // run has ended.
    EXPECT_EQ(trace(), (std::vector<u32>{M_TA1, M_SWT, M_TB1, M_SWT, M_TA2, M_TB2}));
    EXPECT_EQ(fix_seen_s0_a, 0x5Au);  // A resumed with its own registers
    EXPECT_EQ(ram_read(kA + PSX_TCB_OFF_PC), FIX_TA_RET);  // resumes at the caller of ChangeThread
    EXPECT_EQ(ram_read(kB + PSX_TCB_OFF_PC), FIX_TB_RET);
    EXPECT_EQ(g_sched_escape.kind, (u32)PSX_SCHED_ESC_RUN_FINISHED);
}

// Runs in a child process: the thread mode is read once per process.
[[noreturn]] void fiber_switch_child() {
    // Must be set before the first use of the scheduler, since a later change would have no effect
    // in this process.
    setenv("PSX_HLE_SCHEDULER", "0", 1);
    setenv("PSX_FIBER_STACK_KB", "256", 1);
    CPUState cpu;
    reset(cpu);
    threads(2, kA);
    tcb(kA, FIX_TA);
    tcb(kB, FIX_TB);
    fix_thread_target_a = kB;
    fix_thread_target_b = kA;
    psx_scheduler_run(&cpu);
    // B switched back to A, whose SYSCALL returned and continued after it;
    // B stays suspended in its own ChangeThread.
    const std::vector<u32> want = {M_TA1, M_SWT, M_TB1, M_SWT, M_SWT_AFTER, M_TA2};
    // Exit code 2 marks a wrong result and stays distinct from 1, which the runtime's own stops
    // use.
    std::exit(trace() == want && ram_read(kSlot) == kA && cpu.gpr[2] == 1 ? 0 : 2);
}

TEST(TrapsFiber, SwitchRunsTheTargetOnItsOwnFiberAndComesBack) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(fiber_switch_child(), ::testing::ExitedWithCode(0), "");
}

TEST(TrapsFiber, ThirtyThirdGuestThreadStops) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Forty threads start at the same address, more than the fiber table can hold, so the run must
    // stop with a message.
    EXPECT_EXIT(
        {
            enter_temp_dir();
            setenv("PSX_HLE_SCHEDULER", "0", 1);
            setenv("PSX_FIBER_STACK_KB", "256", 1);
            CPUState cpu;
            reset(cpu);
            threads(40, kA);
            for (u32 i = 0; i < 40; ++i) tcb(kTable + 192 * i, FIX_THR);
            psx_scheduler_run(&cpu);
        },
        ::testing::ExitedWithCode(1), "BIOS thread fiber table full");
}

TEST_F(Traps, JumpStubFollower) {
    // Each stub is followed by working out its instructions. A J keeps the top address bits, so
    // 0x08004A00 at 0x80002000 leads to 0x80012800. ADDIU sign-extends: 0x80020000 + 0xF000 is
    // 0x8001F000, not 0x8002F000. The instruction after a JR is its delay slot and must still take
    // effect, which is how t1 becomes 0x3D.
    struct Case {
        const char* name;
        std::vector<u32> words;
        u32 pc;
        u32 t1;  // expected t1 (r9) afterwards
    } cases[] = {
        {"jr t2", {0x01400008u, 0}, 0x80001230u, 0},
        {"j", {0x08004A00u, 0}, 0x80012800u, 0},
        {"addiu/jr/addiu", {0x240A00B0u, 0x01400008u, 0x2409003Du}, 0xB0u, 0x3D},
        {"lui/ori/jr", {0x3C0A8001u, 0x354A2000u, 0x01400008u}, 0x80012000u, 0},
        {"lui/addiu/jr", {0x3C0A8002u, 0x254AF000u, 0x01400008u}, 0x8001F000u, 0},
        // lui t2,0x8000 / addiu t2,t2,0x3000 / sll t3,t4,2 / addu t2,t2,t3 /
        // lw t2,0x10(t2) / nop / jr t2
        {"jump table",
         {0x3C0A8000u, 0x254A3000u, 0x000C5880u, 0x014B5021u, 0x8D4A0010u, 0, 0x01400008u},
         0x80044440u, 0},
    };
    for (const Case& c : cases) {
        reset(cpu);
        cpu.gpr[10] = 0x80001230u;  // t2 for the JR case
        cpu.gpr[12] = 2;            // t4: the table index
        // The jump table case reads this word: 0x80003000 + 2 * 4 + 0x10 = 0x80003018.
        ram_poke(0x3000 + 0x10 + 4 * 2, 0x80044440u);
        for (size_t i = 0; i < c.words.size(); ++i) ram_poke(0x2000 + 4 * (u32)i, c.words[i]);
        psx_unknown_dispatch(&cpu, 0x80002000u, 0x2000u);
        EXPECT_EQ(cpu.pc, c.pc) << c.name;
        EXPECT_EQ(cpu.gpr[9], c.t1) << c.name;
    }
}

TEST_F(Traps, SentinelOutsideAHandlerContinuesAtTheAsyncResumeAddress) {
    // The counter is global and may not start at zero, so the test looks at the difference.
    const u64 fires = g_async_rfe_fire_count;
    g_async_rfe_resume_pc = 0x80012340u;
    psx_unknown_dispatch(&cpu, PSX_EXC_SENTINEL, 0x48);
    EXPECT_EQ(cpu.pc, 0x80012340u);
    EXPECT_EQ(g_async_rfe_fire_count - fires, 1u);
    g_async_rfe_resume_pc = 0;
    // A non-zero start value shows that the call itself clears pc.
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, 0, 0);  // a dispatch to 0 ends the run
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);
}

TEST(TrapsDeath, Stops) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The message is a regular expression searched for in the child's stderr, which is why the
    // parentheses in the last case are escaped.
    struct Case {
        const char* name;
        void (*run)();
        const char* message;
    } cases[] = {
        {"unknown dispatch",
         [] {
             CPUState cpu;
             reset(cpu);
             cpu.gpr[31] = 0x80001000u;
             cpu.gpr[4] = 0xA0;
             cpu.gpr[5] = 0x42;
             psx_unknown_dispatch(&cpu, 0x80002000u, 0x2000u);
         },
         "FAIL-FAST unknown dispatch: addr=0x80002000 phys=0x00002000 ra=0x80001000 "
         "a0=0x000000A0 a1=0x00000042"},
        {"misaligned target even without fail-fast",
         [] {
             // Changes the environment of the child process only, so the other cases keep their
             // setting.
             setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
             CPUState cpu;
             reset(cpu);
             psx_unknown_dispatch(&cpu, 0x80012342u, 0x12342u);
         },
         "DISPATCH FATAL: misaligned target 0x80012342"},
        {"syscall without a handler",
         [] {
             CPUState cpu;
             reset(cpu);
             // Unlike in OtherCodesEnterTheExceptionVector, no jump stub is written at 0x80, so
             // the exception has no handler to reach.
             cpu.gpr[4] = 9;
             cpu.pc = 0xBFC00400u;
             psx_syscall(&cpu, 0);
         },
         "SYSCALL 9 with no handler @ PC=0xBFC00400"},
        {"break",
         [] {
             CPUState cpu;
             reset(cpu);
             psx_break(&cpu, 0x12345, 0xBFC01000u);
         },
         "BREAK @ PC=0xBFC01000, code=0x12345"},
        {"overflow",
         [] {
             CPUState cpu;
             reset(cpu);
             cpu.pc = 0xBFC02000u;
             psx_arith_overflow(&cpu);
         },
         "OVERFLOW @ PC=0xBFC02000"},
        {"address error",
         [] {
             CPUState cpu;
             reset(cpu);
             psx_unaligned_access(&cpu, 0x80010001u, 0xBFC03000u);
         },
         "ADEL: addr=0x80010001 PC=0xBFC03000"},
        {"sentinel in a TCB",
         [] {
             CPUState cpu;
             reset(cpu);
             // The sentinel is not a dispatchable address, so a thread saved with it could never
             // be resumed. The stop comes at the save, where the cause can still be seen.
             psx_save_context_to_tcb(&cpu, kA, PSX_EXC_SENTINEL);
         },
         "fatal: exception sentinel 0x80000048 persisted in TCB 0x80001000 resume PC "
         "\\(save_context_to_tcb\\)"},
    };
    for (const Case& c : cases) {
        // A stop can write psx_crash.txt to the current directory, so the child moves to a temp
        // directory first.
        EXPECT_EXIT(
            {
                enter_temp_dir();
                c.run();
            },
            ::testing::ExitedWithCode(1), c.message)
            << c.name;
    }
}

TEST(TrapsDeath, UnknownDispatchWithFailFastOffContinues) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The same dispatch that stops in the table above now returns, with pc at 0 and reason 4, just
    // as a dispatch to 0 does.
    EXPECT_EXIT(
        {
            setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
            CPUState cpu;
            reset(cpu);
            cpu.pc = 0x1234;
            psx_unknown_dispatch(&cpu, 0x80002000u, 0x2000u);
            std::exit(cpu.pc == 0 && g_pc0_reason == 4 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Traps, BailLedgerCountsSites) {
    u64 count = 0;
    u32 unique0 = 0, unique1 = 0, site = 0, wild = 0;
    // Takes the starting number of sites, as the ledger may hold entries from before. Outputs the
    // caller doesn't want may be null.
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, nullptr, &unique0);
    psx_bail_record(0x80011110u, 0x801FFF00u, 0x80022220u, 0x801FFE00u);
    psx_bail_record(0x80011110u, 0x801FFF00u, 0x80022220u, 0x801FFE00u);
    psx_bail_record(0x80011110u, 0x801FFF00u, 0x80022220u, 0x801FFE00u);
    psx_bail_record(0x80033330u, 0x801FFF00u, 0x80044440u, 0x801FFE00u);
    psx_bail_ledger_top(&site, &wild, nullptr, nullptr, &count, &unique1);
    // Four records but two sites: the three equal ones share an entry, which also makes that site
    // the top one.
    EXPECT_EQ(unique1 - unique0, 2u);
    EXPECT_EQ(site, 0x80011110u);
    EXPECT_EQ(wild, 0x80022220u);
    EXPECT_GE(count, 3u);
}

}  // namespace
