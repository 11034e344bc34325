// Guest exception entry: delivery, cooldowns, the RFE escape, the EPC
// substitute, check de-duplication and the deferred thread switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "exec_test_util.h"
#include "fixture_layers.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/scheduler.h"
#include "runtime/exec/traps.h"

using namespace exectest;

namespace {

std::vector<u32> trace() { return std::vector<u32>(fix_trace, fix_trace + fix_trace_len); }

class IrqEntry : public ::testing::Test {
protected:
    void SetUp() override {
        reset(cpu);
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        // Exception vector: LUI k0, 0xBFC0 / ADDIU k0, k0, 0x800 / JR k0 / NOP.
        ram_poke(0x80, 0x3C1ABFC0u);
        ram_poke(0x84, 0x275A0800u);
        ram_poke(0x88, 0x03400008u);
        ram_poke(0x8C, 0);
        cpu.cop0[PSX_COP0_SR] = 0x401;
        i_mask = 1u | (1u << PSX_IRQ_SIO);
    }
    void TearDown() override { psx_irq_set_cause_ptr(nullptr); }
    CPUState cpu;
};

TEST_F(IrqEntry, DeliveryEntersTheHandlerWithEpcCauseAndPushedSr) {
    fix_h_ack = 1;
    cpu.gpr[2] = 0x1111;
    cpu.gpr[16] = 0x2222;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    psx_check_interrupts_at(&cpu, 0x80012340u);
    EXPECT_EQ(trace(), std::vector<u32>{M_HANDLER});
    EXPECT_EQ(fix_h_epc, 0x80012340u);
    EXPECT_EQ(fix_h_cause & 0x7Cu, 0u);        // exception code 0: interrupt
    EXPECT_NE(fix_h_cause & PSX_CAUSE_IP2, 0u);  // pending bit
    EXPECT_EQ(fix_h_sr, 0x404u);               // mode stack pushed: interrupts off
    EXPECT_EQ(fix_h_k0, FIX_HANDLER);          // the vector's register holds the handler
    // RFE popped the stack once; the entry does not pop it again.
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    // The handler returned to EPC: the interrupted code keeps its registers.
    EXPECT_EQ(cpu.gpr[2], 0x1111u);
    EXPECT_EQ(cpu.gpr[16], 0x2222u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(i_stat & 1u, 0u);
    const IrqContextRecord* e = psx_irqctx_entry(g_irqctx_seq - 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->real_epc, 0x80012340u);
    EXPECT_EQ(e->exit_reason, 1u);  // left through the RFE escape
    EXPECT_EQ(e->same_thread, 1u);
    EXPECT_EQ(e->v0_exit, 0xBAD0u);
    EXPECT_EQ(e->v0_saved, 0x1111u);
    EXPECT_EQ(e->vblank, 1u);
}

TEST_F(IrqEntry, BlockedOutcomes) {
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    cpu.cop0[PSX_COP0_SR] = 0x400;  // IEc clear: the fast path, nothing delivered
    psx_check_interrupts_at(&cpu, 0x80012340u);
    EXPECT_TRUE(trace().empty());
    cpu.cop0[PSX_COP0_SR] = 0x001;  // IM2 clear
    psx_check_interrupts_at(&cpu, 0x80012340u);
    EXPECT_TRUE(trace().empty());
    i_mask = 0;  // nothing pending
    cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_check_interrupts_at(&cpu, 0x80012340u);
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(psx_irq_last_outcome(), 0);
    // A refusal the full check made stays the last outcome until a boot.
    i_mask = 1;
    post_exception_cooldown_until = psx_get_cycle_count() + 100000;
    psx_check_interrupts_at(&cpu, 0x80012340u);
    EXPECT_TRUE(trace().empty());
    EXPECT_NE(psx_irq_last_outcome(), 0);
    interrupts_init();
    EXPECT_EQ(psx_irq_last_outcome(), 0);
}

TEST_F(IrqEntry, CooldownsAfterTheHandler) {
    struct Case {
        u32 irq, ack;
        u64 cooldown;
    } cases[] = {
        {PSX_IRQ_VBLANK, 0, 8192},                 // acknowledged nothing
        {PSX_IRQ_VBLANK, 1, 128},                  // acknowledged its interrupt
        {PSX_IRQ_SIO, 1u << PSX_IRQ_SIO, 0},       // serial port: no cooldown
    };
    for (const Case& c : cases) {
        SetUp();
        fix_h_ack = c.ack;
        psx_irq_raise((i32)c.irq, 0);
        const u64 t0 = psx_get_cycle_count();
        psx_check_interrupts_at(&cpu, 0x80012340u);
        ASSERT_EQ(trace().size(), 1u) << c.irq;
        if (c.ack == 0) {
            // The handler's own exit check saw the interrupt still pending and
            // refused a second delivery inside the running handler.
            EXPECT_EQ(psx_irq_last_outcome(), 0x201);
        }
        const u64 until = post_exception_cooldown_until;
        if (c.cooldown == 0) {
            EXPECT_EQ(until, 0u) << c.irq;
        } else {
            EXPECT_GE(until, t0 + c.cooldown) << c.irq;
            EXPECT_LE(until, psx_get_cycle_count() + c.cooldown) << c.irq;
        }
        // Raise again at once: refused while the cooldown runs.
        psx_irq_raise((i32)c.irq, 0);
        fix_trace_reset();
        psx_check_interrupts_at(&cpu, 0x80012344u);
        if (c.cooldown == 0) {
            EXPECT_EQ(trace().size(), 1u) << c.irq;
        } else {
            EXPECT_TRUE(trace().empty()) << c.irq;
            EXPECT_EQ(psx_irq_last_outcome(), 0x202) << c.irq;
        }
    }
}

TEST_F(IrqEntry, UnackedInterruptIsDeliveredAgainAfterTheCooldown) {
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    psx_check_interrupts_at(&cpu, 0x80012340u);
    ASSERT_EQ(trace().size(), 1u);
    psx_advance_cycles(PSX_IRQ_COOLDOWN_UNACKED);
    fix_h_ack = 1;
    psx_check_interrupts_at(&cpu, 0x80012344u);
    EXPECT_EQ(trace().size(), 2u);
}

TEST_F(IrqEntry, UnresumableAddressUsesTheSentinelAndRestoresRegisters) {
    fix_h_ack = 1;
    ram_poke(0x48, 0x12345678u);
    cpu.gpr[2] = 0x1111;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    psx_check_interrupts_at(&cpu, 0x1F800100u);  // scratchpad: no native resume
    EXPECT_EQ(trace(), std::vector<u32>{M_HANDLER});
    EXPECT_EQ(fix_h_epc, PSX_EXC_SENTINEL);
    EXPECT_EQ(ram_read(0x48), 0u);
    EXPECT_EQ(cpu.gpr[2], 0x1111u);
    const IrqContextRecord* e = psx_irqctx_entry(g_irqctx_seq - 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->take_pc, 0x1F800100u);
    EXPECT_EQ(e->restored, 1u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(IrqEntry, StateLoadsInsideTheHandlerReDispatchAtTheRestoredPc) {
    ram_poke(0x84, 0x275A0E00u);  // the vector names the handler at FIX_HRESTORE
    fix_restore_left = 2;
    g_psx_dispatch_depth = 3;  // the check point lies inside nested dispatches
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    psx_check_interrupts_at(&cpu, 0x80012340u);
    // Entered once, then re-dispatched at the restored pc after each load,
    // each time as a fresh top-level dispatch.
    EXPECT_EQ(trace(), (std::vector<u32>{M_HRESTORE, M_HRESTORE, M_HRESTORE}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fix_restore_depths[i], 1) << i;
    const IrqContextRecord* e = psx_irqctx_entry(g_irqctx_seq - 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->restore_escapes, 2u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(exception_nest_depth, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 3);  // the interrupted nesting is back
}

TEST_F(IrqEntry, DispatchEntryCheckRunsOncePerAddressAndCycle) {
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    post_exception_cooldown_until = psx_get_cycle_count() + 1000;  // recorded, not delivered
    u64 entries0 = 0, entries1 = 0, entries2 = 0;
    psx_interrupt_check_path_diag(&entries0, nullptr, nullptr, nullptr, nullptr, nullptr);
    psx_check_interrupts_dispatch_entry(&cpu, 0x80012000u);
    psx_interrupt_check_path_diag(&entries1, nullptr, nullptr, nullptr, nullptr, nullptr);
    psx_check_interrupts_dispatch_entry(&cpu, 0x00012000u);  // same address, other segment
    psx_interrupt_check_path_diag(&entries2, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(entries1 - entries0, 1u);
    EXPECT_EQ(entries2, entries1);
    EXPECT_TRUE(psx_interrupts_checked_at_current_cycle(0x80012000u));
    psx_check_interrupts_dispatch_entry(&cpu, 0x80012004u);  // another address checks
    u64 entries3 = 0;
    psx_interrupt_check_path_diag(&entries3, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(entries3, entries2 + 1);
}

TEST_F(IrqEntry, ThreadSwitchInsideTheHandlerIsDeferredToTheNextCheck) {
    constexpr u32 kSlot = 0x80000200u, kTable = 0x80001000u, kA = kTable, kB = kTable + 192;
    ram_poke(PSX_TCB_CUR_PTR, kSlot);
    ram_poke(PSX_TCB_TABLE, kTable);
    ram_poke(PSX_TCB_TABLE_SIZE, 2 * 192);
    ram_poke(kSlot, kA);
    ram_poke(kA, PSX_TCB_IN_USE);
    ram_poke(kA + PSX_TCB_OFF_PC, FIX_CHK);
    ram_poke(kA + PSX_TCB_OFF_SR, 0x404u);  // saved (pushed) form of SR 0x401
    ram_poke(kB, PSX_TCB_IN_USE);
    ram_poke(kB + PSX_TCB_OFF_PC, FIX_RESUMED);
    fix_h_ack = 1;
    fix_h_switch_to = kB;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    psx_scheduler_run(&cpu);
    // The handler ran at the first check; the switch waited for the second.
    EXPECT_EQ(trace(), (std::vector<u32>{M_CHK1, M_HANDLER, M_CHK2, M_RESUMED}));
    EXPECT_EQ(ram_read(kSlot), kB);
    EXPECT_EQ(ram_read(kA + PSX_TCB_OFF_PC), FIX_CHK_R2);  // A resumes after its check
    EXPECT_EQ(g_sched_escape.kind, (u32)PSX_SCHED_ESC_RUN_FINISHED);
}

// Runs a check that may leave for the run loop; true when it did.
bool check_may_switch(CPUState* cpu, u32 resume_pc) {
    if (setjmp(g_scheduler_jmpbuf) != 0) return true;
    psx_check_interrupts_at(cpu, resume_pc);
    return false;
}

TEST_F(IrqEntry, NetplayFrameLoopCheckWithOnlyTheVblankLeavesADeferredSwitchWaiting) {
    constexpr u32 kSlot = 0x80000200u, kTable = 0x80001000u, kA = kTable, kB = kTable + 192;
    ram_poke(PSX_TCB_CUR_PTR, kSlot);
    ram_poke(PSX_TCB_TABLE, kTable);
    ram_poke(PSX_TCB_TABLE_SIZE, 2 * 192);
    ram_poke(kSlot, kA);
    ram_poke(kA, PSX_TCB_IN_USE);
    ram_poke(kB, PSX_TCB_IN_USE);
    fix_h_ack = 1;
    fix_h_switch_to = kB;
    g_psx_dispatch_depth = 1;  // inside a nested dispatch: the switch is deferred
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    psx_check_interrupts_at(&cpu, 0x80012340u);
    ASSERT_EQ(trace(), std::vector<u32>{M_HANDLER});
    ASSERT_EQ(ram_read(kSlot), kA);
    g_psx_dispatch_depth = 0;
    g_obs.netplay = true;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);  // only the vblank is pending
    // At the frame loop's check points the check ends at once.
    EXPECT_FALSE(check_may_switch(&cpu, PSX_NETPLAY_PRESENT_PC_A));
    EXPECT_FALSE(check_may_switch(&cpu, PSX_NETPLAY_PRESENT_PC_B));
    EXPECT_EQ(ram_read(kSlot), kA);
    // Anywhere else the waiting switch is carried out.
    EXPECT_TRUE(check_may_switch(&cpu, 0x80012350u));
    EXPECT_EQ(ram_read(kSlot), kB);
    EXPECT_EQ(ram_read(kA + PSX_TCB_OFF_PC), 0x80012350u);
}

TEST_F(IrqEntry, DeferredSwitchIsDroppedWhenTheKernelChangedThreadsMeanwhile) {
    constexpr u32 kSlot = 0x80000200u, kTable = 0x80001000u, kA = kTable, kB = kTable + 192,
                  kC = kTable + 2 * 192;
    ram_poke(PSX_TCB_CUR_PTR, kSlot);
    ram_poke(PSX_TCB_TABLE, kTable);
    ram_poke(PSX_TCB_TABLE_SIZE, 3 * 192);
    ram_poke(kSlot, kA);
    for (u32 t : {kA, kB, kC}) ram_poke(t, PSX_TCB_IN_USE);
    fix_h_ack = 1;
    fix_h_switch_to = kB;
    g_psx_dispatch_depth = 1;  // inside a nested dispatch: the switch is deferred
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    psx_check_interrupts_at(&cpu, 0x80012340u);
    ASSERT_EQ(ram_read(kSlot), kA);
    ASSERT_EQ(psx_interrupt_delivery_needed(&cpu), 1);  // the switch waits
    g_psx_dispatch_depth = 0;
    ram_poke(kSlot, kC);  // the kernel moved on to another thread itself
    EXPECT_FALSE(check_may_switch(&cpu, 0x80012350u));
    EXPECT_EQ(ram_read(kSlot), kC);
    EXPECT_EQ(ram_read(kA + PSX_TCB_OFF_PC), 0u);  // nothing saved into A
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0);  // nothing waits any more
    ram_poke(kSlot, kA);
    EXPECT_FALSE(check_may_switch(&cpu, 0x80012360u));
    EXPECT_EQ(ram_read(kSlot), kA);
}

// In a child process: the switch is read once per process.
[[noreturn]] void switch_now_child() {
    setenv("PSX_DEFER_SWITCH", "0", 1);
    CPUState cpu;
    reset(cpu);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    ram_poke(0x80, 0x3C1ABFC0u);
    ram_poke(0x84, 0x275A0800u);
    ram_poke(0x88, 0x03400008u);
    constexpr u32 kSlot = 0x80000200u, kTable = 0x80001000u, kA = kTable, kB = kTable + 192;
    ram_poke(PSX_TCB_CUR_PTR, kSlot);
    ram_poke(PSX_TCB_TABLE, kTable);
    ram_poke(PSX_TCB_TABLE_SIZE, 2 * 192);
    ram_poke(kSlot, kA);
    ram_poke(kA, PSX_TCB_IN_USE);
    ram_poke(kA + PSX_TCB_OFF_PC, FIX_CHK);
    ram_poke(kA + PSX_TCB_OFF_SR, 0x404u);
    ram_poke(kB, PSX_TCB_IN_USE);
    ram_poke(kB + PSX_TCB_OFF_PC, FIX_RESUMED);
    i_mask = 1;
    fix_h_ack = 1;
    fix_h_switch_to = kB;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    psx_scheduler_run(&cpu);
    // The switch follows the handler at once: A's code after its check
    // never runs, and A's TCB is left as the kernel's handler left it.
    const std::vector<u32> want = {M_CHK1, M_HANDLER, M_RESUMED};
    std::exit(trace() == want && ram_read(kSlot) == kB && ram_read(kA + PSX_TCB_OFF_PC) == FIX_CHK
                  ? 0
                  : 2);
}

TEST(IrqSwitch, WithoutDeferringTheSwitchFollowsTheHandlerAtOnce) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(switch_now_child(), ::testing::ExitedWithCode(0), "");
}

// The check points' inline quiet case counts exactly as the full check's
// quiet exit does, and declines (touching nothing) in every other state.
TEST_F(IrqEntry, InlineQuietCheckMatchesTheFullCheck) {
    g_psx_netplay_armed = 0;
    g_idle_skip_enabled = 0;
    i_mask = 0;
    struct Counts {
        u64 entry = 0, none = 0, checks = 0;
        i32 maintenance = 0;
        i32 suppress = 0;
        bool operator==(const Counts&) const = default;
    };
    auto counts = [] {
        Counts c;
        psx_interrupt_check_path_diag(&c.entry, nullptr, &c.none, &c.checks, nullptr, nullptr);
        c.maintenance = psx_interrupt_fast_maintenance();
        c.suppress = g_ls_suppress_record;
        return c;
    };
    const Counts c0 = counts();
    psx_check_interrupts_at(&cpu, 0x80012340u);
    const Counts c1 = counts();
    EXPECT_EQ(psx_irq_quiet_check(&cpu), 1);
    const Counts c2 = counts();
    EXPECT_EQ(c1.entry - c0.entry, 1u);
    EXPECT_EQ(c2.entry - c1.entry, 1u);
    EXPECT_EQ(c2.none - c1.none, c1.none - c0.none);
    EXPECT_EQ(c2.checks, c1.checks);
    EXPECT_EQ(c2.maintenance - c1.maintenance, c1.maintenance - c0.maintenance);

    struct Busy {
        const char* what;
        void (*arm)(CPUState&);
        void (*disarm)(CPUState&);
    };
    const Busy busy[] = {
        {"idle detector on", [](CPUState&) { g_idle_skip_enabled = 1; }, [](CPUState&) { g_idle_skip_enabled = 0; }},
        {"idle switch unread", [](CPUState&) { g_idle_skip_enabled = -1; }, [](CPUState&) { g_idle_skip_enabled = 0; }},
        {"handler running", [](CPUState&) { in_exception = 1; }, [](CPUState&) { in_exception = 0; }},
        {"switch deferred", [](CPUState&) { g_psx_defer_switch_pending = 1; }, [](CPUState&) { g_psx_defer_switch_pending = 0; }},
        {"netplay armed", [](CPUState&) { g_psx_netplay_armed = 1; }, [](CPUState&) { g_psx_netplay_armed = 0; }},
        {"cycles batched", [](CPUState&) { g_psx_cyc_batch = 3; }, [](CPUState&) { g_psx_cyc_batch = 0; }},
        {"recorder suppressed", [](CPUState&) { g_ls_suppress_record = 1; }, [](CPUState&) { g_ls_suppress_record = 0; }},
        {"interrupt pending",
         [](CPUState&) {
             i_mask = 1;
             i_stat = 1;
         },
         [](CPUState&) { i_mask = i_stat = 0; }},
        {"software interrupt",
         [](CPUState& c) {
             c.cop0[PSX_COP0_SR] |= 0x100u;
             c.cop0[PSX_COP0_CAUSE] |= 0x100u;
         },
         [](CPUState& c) {
             c.cop0[PSX_COP0_SR] &= ~0x100u;
             c.cop0[PSX_COP0_CAUSE] &= ~0x100u;
         }},
        {"maintenance due",
         [](CPUState&) { g_psx_irq_fast_maintenance = (i32)PSX_IRQ_MAINTENANCE_MASK; },
         [](CPUState&) { g_psx_irq_fast_maintenance = 0; }},
    };
    for (const Busy& b : busy) {
        b.arm(cpu);
        const Counts before = counts();
        EXPECT_EQ(psx_irq_quiet_check(&cpu), 0) << b.what;
        EXPECT_TRUE(counts() == before) << b.what;
        b.disarm(cpu);
    }
    // The maintenance check itself is the full procedure's: it runs the polls
    // and counts on from the wrap.
    g_psx_irq_fast_maintenance = (i32)PSX_IRQ_MAINTENANCE_MASK;
    psx_check_interrupts_at_point(&cpu, 0x80012340u);
    EXPECT_EQ(psx_interrupt_fast_maintenance() & (i32)PSX_IRQ_MAINTENANCE_MASK, 0);
    EXPECT_EQ(psx_irq_quiet_check(&cpu), 1);
    g_psx_netplay_armed = 1;
}

// A loop of generated code that chains to itself may leave out the check
// points of exactly the passes whose check would only commit and count: the
// next one would service the devices or run the maintenance polls. Leaving
// them out and counting them at once ends in the same state.
TEST_F(IrqEntry, QuietPassesAreThoseWhoseCheckPointsOnlyCommitAndCount) {
    g_psx_netplay_armed = 0;
    g_idle_skip_enabled = 0;
    i_mask = 0;
    const u64 start = 1000000u;
    struct Case {
        u64 to_service;  // next service this many cycles on; 0: at the next charge
        u32 maintenance, n, want;
    } cases[] = {
        {10, 0, 3, 3},       // the fourth pass reaches the service point
        {9, 0, 3, 2},        // the third lands exactly on it
        {1, 0, 3, 0},
        {0, 0, 3, 0},
        {5000, 0, 1000, 4},
        {1u << 30, PSX_IRQ_MAINTENANCE_MASK - 2, 7, 2},   // the third runs the polls
        {1u << 30, PSX_IRQ_MAINTENANCE_MASK, 7, 0},     // the next one runs them
        {1u << 30, 0, 7, PSX_IRQ_MAINTENANCE_MASK},
        {1u << 30, 5 * (PSX_IRQ_MAINTENANCE_MASK + 1), 7, PSX_IRQ_MAINTENANCE_MASK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to_service << " " << c.maintenance << " " << c.n);
        auto arm = [&] {
            psx_cycle_count = start;
            psx_next_service_cycle = c.to_service ? start + c.to_service : 0;
            g_psx_irq_fast_maintenance = (i32)c.maintenance;
            g_psx_cyc_batch = 0;
        };
        arm();
        const u32 k = psx_chain_quiet_passes(c.n);
        EXPECT_EQ(k, c.want);
        const u64 quiet0 = psx_irq_quiet_checks();
        psx_chain_passes(k, c.n);
        const u64 count = psx_cycle_count, quiet = psx_irq_quiet_checks() - quiet0;
        const i32 maintenance = g_psx_irq_fast_maintenance;

        arm();
        for (u32 p = 0; p < k; ++p) {
            g_psx_cyc_batch = c.n;
            ASSERT_EQ(psx_chain_check_point(&cpu, 0x80012340u), 1) << "pass " << p;
        }
        EXPECT_EQ(psx_cycle_count, count);
        EXPECT_EQ(g_psx_irq_fast_maintenance, maintenance);
        EXPECT_EQ(psx_irq_quiet_checks() - quiet0, quiet);
        g_psx_cyc_batch = c.n;
        EXPECT_EQ(psx_chain_check_point(&cpu, 0x80012340u), 0) << "the pass after the quiet ones";
    }
    g_psx_cyc_batch = 0;
    psx_next_service_cycle = 0;
    g_psx_netplay_armed = 1;
}

TEST_F(IrqEntry, SnapshotSafetyWithoutAnInterpreterPump) {
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80012340u), 1);
    EXPECT_EQ(psx_irq_resume_context_snapshot_site(), 0u);
}

TEST(IrqEscape, ExceptionLongjmpWithoutAHandlerStops) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            enter_temp_dir();
            psx_exception_longjmp();
        },
        ::testing::ExitedWithCode(1), "no handler running");
}

}  // namespace
