// The run loop: what it dispatches, its escapes and the ways it ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exec_test_util.h"
#include "fixture_layers.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/scheduler.h"
#include "runtime/exec/traps.h"

using namespace exectest;

namespace {

std::vector<u32> trace() { return std::vector<u32>(fix_trace, fix_trace + fix_trace_len); }

constexpr u32 kSlot = 0x80000200u;   // current-thread slot
constexpr u32 kTable = 0x80001000u;  // TCB table, 4 entries
constexpr u32 kTcbA = kTable, kTcbB = kTable + 192;

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override { reset(cpu); }
    void threads(u32 current) {
        ram_poke(PSX_TCB_CUR_PTR, kSlot);
        ram_poke(PSX_TCB_TABLE, kTable);
        ram_poke(PSX_TCB_TABLE_SIZE, 4 * 192);
        ram_poke(kSlot, current);
    }
    void tcb(u32 t, u32 resume, u32 status = PSX_TCB_IN_USE) {
        ram_poke(t, status);
        ram_poke(t + PSX_TCB_OFF_PC, resume);
        ram_poke(t + PSX_TCB_OFF_REGS + 4 * 29, 0x801F0000u);
        ram_poke(t + PSX_TCB_OFF_REGS + 4 * 4, 0xA4A4u);  // a0
        ram_poke(t + PSX_TCB_OFF_SR, 0x10u);             // saved (pushed) SR
    }
    CPUState cpu;
};

TEST_F(Scheduler, WithoutThreadTableItDispatchesPcAndFinishes) {
    cpu.pc = FIX_A;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(trace(), (std::vector<u32>{M_A_ENTRY, M_K_ENTRY, M_D, M_K_RESUME, M_A_RESUME}));
    EXPECT_EQ(g_sched_escape.kind, (u32)PSX_SCHED_ESC_RUN_FINISHED);
    EXPECT_EQ(g_in_scheduler_run, 0);
}

TEST_F(Scheduler, ValidCurrentThreadIsResumedFromItsControlBlock) {
    threads(kTcbA);
    tcb(kTcbA, FIX_D);
    cpu.pc = FIX_A;  // ignored: the thread's context wins
    cpu.gpr[31] = 0x1234;
    psx_scheduler_run(&cpu);
    ASSERT_FALSE(trace().empty());
    EXPECT_EQ(trace().front(), (u32)M_D);
    EXPECT_EQ(cpu.gpr[4], 0xA4A4u);
    EXPECT_EQ(cpu.gpr[26], FIX_D);  // k0 holds the resume PC, as the kernel leaves it
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x14u);  // the saved SR, popped as RFE pops it
}

TEST_F(Scheduler, FinishedSwitchTargetSwitchesBackToTheThreadThatLeft) {
    // Thread B ran (current) after A switched to it; when B's run ends the
    // loop makes A current again and resumes it.
    threads(kTcbB);
    tcb(kTcbB, FIX_D);
    tcb(kTcbA, FIX_RESUMED);
    ram_poke(kTcbB + PSX_TCB_OFF_REGS + 4 * 31, 0);  // B's ra: returns to nothing
    ram_poke(kTcbA + PSX_TCB_OFF_REGS + 4 * 31, 0);
    g_sched_return_tcb = kTcbA;
    const u64 ring = g_sched_escape_seq;
    // Make A's resume end the run: after A finishes, nothing to return to.
    psx_scheduler_run(&cpu);
    std::vector<u32> t = trace();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0], (u32)M_D);
    EXPECT_EQ(t[1], (u32)M_RESUMED);
    EXPECT_EQ(ram_read(kSlot), kTcbA);
    EXPECT_EQ(g_sched_return_tcb, 0u);
    ASSERT_EQ(g_sched_escape_seq - ring, 1u);
    const u32* rec = g_sched_escape_ring[ring % PSX_SCHED_ESCAPE_RING_ENTRIES];
    EXPECT_EQ(rec[2], 1u);
    EXPECT_EQ(rec[3], kTcbA);  // from: the current TCB after the write
    EXPECT_EQ(rec[4], kTcbA);
}

TEST_F(Scheduler, ResumeAtFromDeepNestingRestartsAtTopLevel) {
    // F -> nested F3 -> nested DEEP, which resumes the guest at RESUMED.
    fix_resume_target = FIX_RESUMED;
    cpu.gpr[9] = FIX_DEEP;
    cpu.pc = FIX_F;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(trace(), (std::vector<u32>{M_F, M_F3, M_RESUMED}));
    EXPECT_EQ(fix_seen_depth, 1);  // inside the fresh outermost dispatch only
    EXPECT_EQ(fix_seen_bail, 0);
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    psx_scheduler_top_level_resume_clear();
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 0);
    EXPECT_EQ(g_sched_escape.kind, (u32)PSX_SCHED_ESC_RUN_FINISHED);
}

TEST_F(Scheduler, ReturnToLobbyOutsideTheLoopOnlySetsTheRequest) {
    psx_request_return_to_lobby();
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    psx_clear_return_to_lobby();
    EXPECT_EQ(psx_return_to_lobby_requested(), 0);
}

void lobby_from_guest(CPUState*) { psx_request_return_to_lobby(); }

TEST_F(Scheduler, ReturnToLobbyInsideTheLoopEndsTheRun) {
    // Escape from inside guest execution through the native call hook.
    g_psx_bios_hle_hook = [](CPUState* c, u32 t) -> i32 {
        if (t == (FIX_D & 0x1FFFFFFFu)) lobby_from_guest(c);
        return 0;
    };
    cpu.pc = FIX_A;
    psx_scheduler_run(&cpu);
    g_psx_bios_hle_hook = nullptr;
    EXPECT_EQ(trace(), (std::vector<u32>{M_A_ENTRY, M_K_ENTRY}));
    EXPECT_EQ(g_sched_escape.kind, (u32)PSX_SCHED_ESC_RETURN_TO_LOBBY);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_in_scheduler_run, 0);
    psx_clear_return_to_lobby();
}

TEST(SchedulerDeath, Stops) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    struct Case {
        const char* name;
        void (*run)();
        const char* message;
    } cases[] = {
        {"resume at 0",
         [] {
             CPUState cpu;
             reset(cpu);
             fix_resume_target = 0;
             cpu.pc = FIX_DEEP;
             psx_scheduler_run(&cpu);
         },
         "savestate restore: non-dispatchable resume PC 0x00000000"},
        {"resume at the sentinel",
         [] {
             CPUState cpu;
             reset(cpu);
             fix_resume_target = PSX_EXC_SENTINEL;
             cpu.pc = FIX_DEEP;
             psx_scheduler_run(&cpu);
         },
         "savestate restore: non-dispatchable resume PC 0x80000048"},
        {"thread with resume PC 0",
         [] {
             CPUState cpu;
             reset(cpu);
             ram_poke(PSX_TCB_CUR_PTR, kSlot);
             ram_poke(PSX_TCB_TABLE, kTable);
             ram_poke(PSX_TCB_TABLE_SIZE, 192);
             ram_poke(kSlot, kTcbA);
             psx_scheduler_run(&cpu);
         },
         "scheduler: TCB 0x80001000 has non-dispatchable resume PC 0x00000000"},
        {"structured fatal",
         [] {
             CPUState cpu;
             reset(cpu);
             g_psx_bios_hle_hook = [](CPUState*, u32) -> i32 {
                 g_sched_escape.kind = PSX_SCHED_ESC_STRUCTURED_FATAL;
                 longjmp(g_scheduler_jmpbuf, 1);
             };
             cpu.pc = FIX_D;
             psx_scheduler_run(&cpu);
         },
         "scheduler: structured FATAL escape"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                enter_temp_dir();
                c.run();
            },
            ::testing::ExitedWithCode(1), c.message)
            << c.name;
    }
}

TEST(SchedulerDeath, StopWritesTheCrashFile) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The death test's child re-runs this body and must write where the
    // parent looks: the parent makes the directory and hands its name down.
    constexpr const char* kDirVar = "EXEC_TEST_CRASH_DIR";
    const char* inherited = std::getenv(kDirVar);
    const std::filesystem::path old_cwd = std::filesystem::current_path();
    std::string dir = inherited ? inherited : enter_temp_dir();
    ASSERT_FALSE(dir.empty());
    if (!inherited) setenv(kDirVar, dir.c_str(), 1);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EXIT(
        {
            CPUState cpu;
            reset(cpu);
            fix_resume_target = 0;
            cpu.pc = FIX_DEEP;
            psx_scheduler_run(&cpu);
        },
        ::testing::ExitedWithCode(1), "non-dispatchable");
    EXPECT_EQ(read_file(dir + "/psx_crash.txt"),
              "savestate restore: non-dispatchable resume PC 0x00000000\n");
    unsetenv(kDirVar);
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
}

TEST(Scheduler_, Dispatchable) {
    EXPECT_FALSE(psx_is_dispatchable(0));
    EXPECT_FALSE(psx_is_dispatchable(PSX_EXC_SENTINEL));
    EXPECT_TRUE(psx_is_dispatchable(0x80000040u));
    EXPECT_TRUE(psx_is_dispatchable(0xBFC00000u));
}

}  // namespace
