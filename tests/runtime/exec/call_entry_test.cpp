// Call-entry hook: game-start detection, the dispatch rings and trace arming.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "exec_test_util.h"
#include "fixture_layers.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/dispatch.h"

using namespace exectest;

namespace {

// Feeds guest call targets to fntrace_record, the hook run at call entry, and checks what it
// leaves behind: the game-start flag and its actions, the dispatch tail, the stack-domain ring and
// the armed function trace. All of that state is global. SetUp therefore clears the arm list and
// the freeze flag, and tests either clear the trace or count from a saved sequence number. A game
// range must be set before a start can be detected.
class CallEntry : public ::testing::Test {
protected:
    void SetUp() override {
        reset(cpu);
        fntrace_arm_clear();
        g_insn_log_frozen = 0;
    }
    CPUState cpu;
};

// Compared as a whole vector, so the order of the actions is checked as well as their presence.
const std::vector<std::string> kStartActions = {"baseline", "scratch", "cdrom", "capture"};

TEST_F(CallEntry, GameStartsOnceAtItsEntryInAnySegment) {
    // One physical address, 0x10000, seen through the cached, user and uncached segments.
    for (u32 hit : {0x80010000u, 0x00010000u, 0xA0010000u}) {
        reset(cpu);
        fntrace_set_game_range(0x80010000u, 0xDEAD);
        fntrace_record(&cpu, 0x80010004u);
        EXPECT_FALSE(fntrace_is_game_started());
        fntrace_record(&cpu, hit);
        EXPECT_TRUE(fntrace_is_game_started()) << std::hex << hit;
        EXPECT_EQ(g_obs.start_actions, kStartActions);
        fntrace_record(&cpu, hit);
        EXPECT_EQ(g_obs.start_actions.size(), 4u);  // the actions run once
    }
    fntrace_set_game_range(0x80010000u, 0);  // a new range clears the flag
    EXPECT_FALSE(fntrace_is_game_started());
}

TEST_F(CallEntry, WithoutAnEntryNothingStarts) {
    fntrace_set_game_range(0, 0);
    fntrace_record(&cpu, 0x80010000u);
    // An entry of 0 means none is set, so even a dispatch to address 0 must not match it.
    fntrace_record(&cpu, 0);
    EXPECT_FALSE(fntrace_is_game_started());
    EXPECT_TRUE(g_obs.start_actions.empty());
}

// The second way to start: a call into native game text counts even when it is not the entry
// address. It needs a registered text image and a target that can run natively.
TEST_F(CallEntry, DispatchIntoValidNativeGameTextStartsTheGame) {
    fntrace_set_game_range(0x80010000u, 0);
    g_obs.text_image_registered = false;
    fntrace_record(&cpu, FIX_GAME_CALLEE);  // no text image: not yet
    EXPECT_FALSE(fntrace_is_game_started());
    g_obs.text_image_registered = true;
    fntrace_record(&cpu, FIX_GAME_NEVER);  // a row that never runs natively
    EXPECT_FALSE(fntrace_is_game_started());
    fntrace_record(&cpu, FIX_GAME_CALLEE);
    EXPECT_TRUE(fntrace_is_game_started());
    EXPECT_EQ(g_obs.start_actions, kStartActions);
}

TEST_F(CallEntry, DispatchTailAndStackDomainRing) {
    const u64 tail0 = g_disp_tail_seq;
    cpu.gpr[31] = 0x80001234u;
    cpu.gpr[29] = 0x801FFF00u;
    fntrace_record(&cpu, 0x80012000u);
    // Read only after the first dispatch, because that one may itself log a change from whatever
    // sp came before.
    const u64 dom0 = g_spdom_seq;
    cpu.gpr[29] = 0x801FF000u;  // differs only in the low 16 bits: no entry
    fntrace_record(&cpu, 0x80012004u);
    EXPECT_EQ(g_spdom_seq, dom0);
    cpu.gpr[29] = 0x1F8003F0u;  // moved to the scratchpad
    fntrace_record(&cpu, 0x80012008u);
    EXPECT_EQ(g_disp_tail_seq - tail0, 3u);
    // The sequence counts entries written, so the newest sits at seq - 1, wrapped to the ring
    // size.
    const PsxDispTailEntry& t = g_disp_tail[(g_disp_tail_seq - 1) % PSX_DISP_TAIL_ENTRIES];
    EXPECT_EQ(t.target, 0x80012008u);
    EXPECT_EQ(t.ra, 0x80001234u);
    EXPECT_EQ(t.sp, 0x1F8003F0u);
    ASSERT_EQ(g_spdom_seq - dom0, 1u);
    const PsxSpdomEntry& e = g_spdom_ring[dom0 % PSX_SPDOM_ENTRIES];
    EXPECT_EQ(e.seq, dom0);
    // The sp kept from the earlier domain, not the 0x801FF000 of the dispatch just before: a move
    // within a domain does not update it.
    EXPECT_EQ(e.prev_sp, 0x801FFF00u);
    EXPECT_EQ(e.new_sp, 0x1F8003F0u);
    EXPECT_EQ(e.target, 0x80012008u);
    EXPECT_EQ(e.ra, 0x80001234u);
}

TEST_F(CallEntry, LowDispatchFreezesTheInstructionLogAfterItsOwnTraceEntry) {
    // -1 arms record-all, so both dispatches below are traced without being listed.
    fntrace_arm(-1);
    fntrace_clear();
    fntrace_record(&cpu, 0x80000040u);  // past the first 64 bytes: no freeze
    EXPECT_EQ(g_insn_log_frozen, 0);
    fntrace_record(&cpu, 0x00000020u);
    EXPECT_EQ(g_insn_log_frozen, 1);
    ASSERT_EQ(g_fntrace_seq, 2u);  // the freezing dispatch is still traced
    EXPECT_EQ(g_fntrace_ring[1].w[1], 0x00000020u);
    fntrace_record(&cpu, 0x80012000u);
    EXPECT_EQ(g_fntrace_seq, 2u);  // frozen: nothing more
    fntrace_arm_clear();
}

TEST_F(CallEntry, ArmingFromTheEnvironment) {
    setenv("PSX_FNTRACE_ARM", "0x80012000, all", 1);
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    // "all" is a mode, not a list element: the count stays 1, and reading past it gives 0.
    EXPECT_EQ(fntrace_arm_count(), 1u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80012000u);
    EXPECT_EQ(fntrace_arm_get(1), 0u);
    fntrace_clear();
    fntrace_record(&cpu, 0x80055550u);  // record-all: traced
    EXPECT_EQ(g_fntrace_seq, 1u);

    // A value of 0 disarms everything, the record-all mode set above included.
    setenv("PSX_FNTRACE_ARM", "0", 1);
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    EXPECT_EQ(fntrace_arm_count(), 0u);
    fntrace_clear();
    fntrace_record(&cpu, 0x80055550u);
    EXPECT_EQ(g_fntrace_seq, 0u);

    std::string many;
    // Written in decimal: 4096, 8192 and so on up to 33 * 4096. The list holds 32, so 0x20000 is
    // the last one kept and 0x21000 is dropped.
    for (int i = 1; i <= 33; ++i) many += std::to_string(0x1000 * i) + ";";
    many += "junk 010 4096";  // a non-number is skipped; 010 is octal 8; 4096 is a repeat
    setenv("PSX_FNTRACE_ARM", many.c_str(), 1);
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    EXPECT_EQ(fntrace_arm_count(), 32u);
    EXPECT_EQ(fntrace_arm_get(31), 0x20000u);
    fntrace_arm_clear();
    setenv("PSX_FNTRACE_ARM", "-1", 1);
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    fntrace_clear();
    fntrace_record(&cpu, 0x80055550u);
    EXPECT_EQ(g_fntrace_seq, 1u);
    fntrace_arm_clear();
    unsetenv("PSX_FNTRACE_ARM");

    // Only the switch table's variables are read.
    setenv("PSX_NOT_A_SWITCH", "0x80012000", 1);
    fntrace_arm_from_env("PSX_NOT_A_SWITCH");
    EXPECT_EQ(fntrace_arm_count(), 0u);
    unsetenv("PSX_NOT_A_SWITCH");
}

// Trace words checked here: w[1] is the target, w[3] is a0 and w[7] is r19. The unarmed neighbour
// is dispatched first, so if it were traced it would take slot 0.
TEST_F(CallEntry, ArmedTargetsAloneAreTraced) {
    fntrace_arm(0x80012000);
    fntrace_arm(0x80012000);  // no duplicates
    EXPECT_EQ(fntrace_arm_count(), 1u);
    fntrace_clear();
    cpu.gpr[4] = 0xA0;
    cpu.gpr[19] = 0x53;
    fntrace_record(&cpu, 0x80012004u);
    fntrace_record(&cpu, 0x80012000u);
    ASSERT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(g_fntrace_ring[0].w[1], 0x80012000u);
    EXPECT_EQ(g_fntrace_ring[0].w[3], 0xA0u);
    EXPECT_EQ(g_fntrace_ring[0].w[7], 0x53u);
    // Arming 0 empties the list instead of adding an address.
    fntrace_arm(0);
    EXPECT_EQ(fntrace_arm_count(), 0u);
}

}  // namespace
