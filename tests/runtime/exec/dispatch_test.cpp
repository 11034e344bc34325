// The trampoline dispatcher over hand-written code in the generated forms.
#include <gtest/gtest.h>

#include <vector>

#include "exec_test_util.h"
#include "fixture_layers.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/dispatch.h"

using namespace exectest;

namespace {

std::vector<u32> trace() { return std::vector<u32>(fix_trace, fix_trace + fix_trace_len); }

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override { reset(cpu); }
    CPUState cpu;
};

TEST_F(Dispatch, KeyMappingFoldsSegmentsMirrorsKernelCopyAndShell) {
    struct Case {
        u32 address, key;
    } cases[] = {
        {0xBFC00000u, 0x1FC00000u}, {0x9FC00000u, 0x1FC00000u}, {0x1FC00000u, 0x1FC00000u},
        {0x80000540u, 0x540u},      {0x00200540u, 0x540u},      {0xA0600540u, 0x540u},
        {0xBFC1E51Cu, 0x548u},      {0x9FC1E4D4u, 0x500u},      {0xBFC1E4D0u, 0x1FC1E4D0u},
        {0xBFC22B74u, 0x1FC22B74u},  // one past the kernel copy stays a ROM key
        {0x80030000u, 0x1FC0A500u}, {0x00043D40u, 0x1FC1E240u}, {0x80043D44u, 0x43D44u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_bios_dispatch_key(c.address), c.key) << std::hex << c.address;
}

TEST_F(Dispatch, CallAndReturnChainThroughPcAndResumeStubs) {
    // A calls the kernel routine K, K calls D; each return re-enters its
    // caller through a _cont_ stub (K's under its ROM resume address).
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, FIX_A);
    EXPECT_EQ(trace(), (std::vector<u32>{M_A_ENTRY, M_K_ENTRY, M_D, M_K_RESUME, M_A_RESUME}));
    EXPECT_EQ(cpu.gpr[2], 42u);
    EXPECT_EQ(cpu.gpr[3], 43u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_debug_current_func_addr, 0x1FC00110u);  // A's resume stub ran last
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(Dispatch, SegmentsAndMirrorsReachTheSameFunction) {
    for (u32 a : {0xBFC00200u, 0x9FC00200u, 0x1FC00200u}) {
        fix_trace_reset();
        cpu.gpr[31] = 0;
        psx_dispatch(&cpu, a);
        EXPECT_EQ(trace(), std::vector<u32>{M_D}) << std::hex << a;
    }
}

TEST_F(Dispatch, ResumeValueEntersAtItsLabelAndUnknownValueRunsFromEntry) {
    // A resume stub sets pc and enters its function at that label.
    cpu.gpr[2] = 10;
    cpu.gpr[16] = 0;
    cpu.pc = 0;
    OpenBIOS_func_1FC00100_cont_BFC00110(&cpu);
    EXPECT_EQ(trace(), std::vector<u32>{M_A_RESUME});
    EXPECT_EQ(cpu.gpr[3], 11u);
    // Any other non-zero pc runs the function from its entry (pc cleared).
    fix_trace_reset();
    cpu.pc = 0xBFC00104u;
    cpu.gpr[31] = 0x1234;
    OpenBIOS_func_1FC00100(&cpu);
    EXPECT_EQ(trace(), std::vector<u32>{M_A_ENTRY});
    EXPECT_EQ(cpu.pc, FIX_K);
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00100u);
}

TEST_F(Dispatch, ShellRamAddressIsKeyedAsItsRomFunctionBeforeGameStart) {
    g_obs.text_native_ok = 0;  // the shell, not the game's text, lies there
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, FIX_SHELL_RAM);
    EXPECT_EQ(trace(), std::vector<u32>{M_SHELL});
    EXPECT_EQ(cpu.gpr[2], 0x5E11u);
    EXPECT_TRUE(g_obs.interp_targets.empty());
}

TEST_F(Dispatch, ShellWindowGoesToTheInterpreterFirstOnceTheGameOwnsIt) {
    // Game text unchanged over the shell window, or the game started: the
    // interpreter is asked first. (It declines here: the word at 0x30000 is
    // not one it runs, so the translated shell still runs.)
    ram_poke(FIX_SHELL_RAM & 0x1FFFFFu, 0xFFFFFFFFu);
    g_obs.text_native_ok = 1;
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, FIX_SHELL_RAM);
    EXPECT_EQ(g_obs.interp_targets, std::vector<u32>{FIX_SHELL_RAM});

    reset(cpu);
    g_obs.text_native_ok = 0;
    fntrace_set_game_range(0x80012100u, 0);
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, 0x80012100u);  // the game's entry: the game has started
    ASSERT_TRUE(fntrace_is_game_started());
    g_obs.interp_targets.clear();
    ram_poke(FIX_SHELL_RAM & 0x1FFFFFu, 0xFFFFFFFFu);
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, FIX_SHELL_RAM);
    EXPECT_EQ(g_obs.interp_targets, std::vector<u32>{FIX_SHELL_RAM});
}

TEST_F(Dispatch, ChangedGameTextIsOfferedToTheInterpreterBeforeTheTables) {
    // A RAM jump stub in the game's text: ADDIU t2, r0, 0 / JR t2 (ends).
    ram_poke(0x20000, 0x240A0000u);
    ram_poke(0x20004, 0x01400008u);
    for (bool dirty : {false, true}) {
        reset(cpu);
        ram_poke(0x20000, 0x240A0000u);
        ram_poke(0x20004, 0x01400008u);
        g_obs.text_dirty = dirty;
        cpu.gpr[31] = 0;
        psx_dispatch(&cpu, 0x80020000u);
        // Changed text: the interpreter is asked first and runs the stub in
        // one stretch. Unchanged text without a row: asked after the table
        // miss, it hands each clean word back to the dispatcher.
        const std::vector<u32> expect =
            dirty ? std::vector<u32>{0x80020000u} : std::vector<u32>{0x80020000u, 0x80020004u};
        EXPECT_EQ(g_obs.interp_targets, expect);
        EXPECT_EQ(cpu.pc, 0u);
    }
}

TEST_F(Dispatch, CallVectorStubRunsTheNamedFunctionWithoutATableRow) {
    for (u32 vec : {0xA0u, 0xB0u, 0xC0u}) {
        reset(cpu);
        ram_poke(vec + 0, 0x3C08BFC0u);  // lui t0, 0xBFC0
        ram_poke(vec + 4, 0x25080300u);  // addiu t0, t0, 0x300
        ram_poke(vec + 8, 0x01000008u);  // jr t0
        ram_poke(vec + 12, 0);           // nop
        cpu.gpr[9] = 21;
        cpu.gpr[31] = 0;
        const u64 before = psx_get_cycle_count();
        psx_dispatch(&cpu, vec);
        EXPECT_EQ(trace(), std::vector<u32>{M_E}) << std::hex << vec;
        EXPECT_EQ(cpu.gpr[8], FIX_E);
        EXPECT_EQ(cpu.gpr[2], 42u);
        EXPECT_GE(psx_get_cycle_count() - before, 4u);  // the four stub instructions
    }
}

TEST_F(Dispatch, OtherContentsAtACallVectorAreDispatchedLikeAnyAddress) {
    // LUI/ADDIU/JR with a non-empty delay slot: not the emulated stub. The
    // address has no row, so the unknown-dispatch trap follows it as a
    // jump stub, which leaves t0 alone.
    ram_poke(0xB0, 0x3C08BFC0u);
    ram_poke(0xB4, 0x25080300u);
    ram_poke(0xB8, 0x01000008u);
    ram_poke(0xBC, 0x24090005u);
    cpu.gpr[8] = 0x5555;
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, 0xB0u);
    EXPECT_EQ(trace(), std::vector<u32>{M_E});
    EXPECT_EQ(cpu.gpr[8], 0x5555u);
}

TEST_F(Dispatch, NestedCallReturnsToItsCallerWithPcClear) {
    cpu.gpr[8] = FIX_D;  // F calls D
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, FIX_F);
    EXPECT_EQ(trace(), (std::vector<u32>{M_F, M_D, M_F_AFTER}));
    EXPECT_EQ(fix_after_nested_pc, 0u);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(Dispatch, NestedCallThatReachesReturnToWithAnotherStackKeepsRunning) {
    // G moves sp and jumps to return_to: that is not the return, so the
    // nested loop runs the code at return_to (H), which restores sp and
    // comes back to return_to, now with the caller's stack.
    const u32 sp = cpu.gpr[29];
    cpu.gpr[31] = FIX_H;
    psx_dispatch_call(&cpu, FIX_G, FIX_H);
    EXPECT_EQ(trace(), (std::vector<u32>{M_G, M_H}));
    EXPECT_EQ(cpu.gpr[29], sp);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(Dispatch, UnwindTravelsOutUntilTheLevelExpectingThatReturn) {
    // F (level 1, return FIX_F_RET) calls F3 (level 2, return FIX_F3_RET),
    // which calls U; U ends with ra = FIX_F_RET: level 2 cannot resolve it,
    // passes it out, level 1 resolves it.
    cpu.gpr[31] = 0;
    const u64 first = g_psx_bail_first, resolved = g_psx_bail_resolved;
    psx_dispatch(&cpu, FIX_F);
    EXPECT_EQ(trace(), (std::vector<u32>{M_F, M_F3, M_U, M_F_AFTER}));
    EXPECT_EQ(g_psx_bail_first - first, 1u);
    EXPECT_EQ(g_psx_bail_resolved - resolved, 1u);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(Dispatch, UnwindReachingTheOutermostLevelIsFlattened) {
    // F's nested call of U ends with ra naming code that nobody expects:
    // level 1 passes the unwind out, F leaves, and the outermost loop drops
    // the request and carries on there.
    const u64 flat = g_psx_bail_flattened, first = g_psx_bail_first,
              resolved = g_psx_bail_resolved;
    fix_wild_ra = FIX_RESUMED;
    cpu.gpr[8] = FIX_U;
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, FIX_F);
    EXPECT_EQ(trace(), (std::vector<u32>{M_F, M_U, M_RESUMED}));
    EXPECT_EQ(g_psx_bail_first - first, 1u);
    EXPECT_EQ(g_psx_bail_resolved - resolved, 0u);
    EXPECT_EQ(g_psx_bail_flattened - flat, 1u);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// ---- game form, through the interpreter's compiled route ----

void run_game(CPUState& cpu, u32 address) {
    for (int guard = 0; address != 0 && guard < 32; ++guard) {
        ASSERT_EQ(psx_dispatch_game_compiled(&cpu, address), 1) << std::hex << address;
        address = cpu.pc;
    }
}

TEST_F(Dispatch, GameCallReturnsThroughItsResumeRow) {
    cpu.gpr[16] = 0;  // the function returns to s0
    run_game(cpu, FIX_GAME_FN);
    EXPECT_EQ(trace(), (std::vector<u32>{M_G_ENTRY, M_CALLEE, M_G_R10, M_G_R20}));
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_obs.entry_checks, 3u);  // one check per compiled entry
}

TEST_F(Dispatch, GameResumeRowsEnterTheirLabels) {
    struct Case {
        u32 address;
        std::vector<u32> marks;
    } cases[] = {
        {FIX_GAME_R10, {M_G_R10, M_G_R20}},
        {FIX_GAME_R20, {M_G_R20}},
        {FIX_GAME_INNER, {M_ALIAS_18, M_G_R20}},  // inner entry through its wrapper
    };
    for (const Case& c : cases) {
        fix_trace_reset();
        cpu.gpr[16] = 0;
        run_game(cpu, c.address);
        EXPECT_EQ(trace(), c.marks) << std::hex << c.address;
    }
    EXPECT_EQ(g_psx_last_fn_entry, FIX_GAME_INNER);
}

TEST_F(Dispatch, SharedBodyWithUnknownEntryRunsNothing) {
    cpu.pc = 0;
    psx_alias_body_80012000(&cpu, 0x80012004u);
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(cpu.pc, 0u);
    // A resume value that is not a resume point runs the function from its
    // entry label.
    cpu.pc = 0x80012008u;
    cpu.gpr[16] = 0;
    func_80012000(&cpu);
    EXPECT_EQ(trace(), std::vector<u32>{M_G_ENTRY});
    EXPECT_EQ(cpu.pc, FIX_GAME_CALLEE);
}

TEST_F(Dispatch, GuardedFallThroughCallsTheNextFunctionDirectly) {
    cpu.gpr[31] = 0;
    run_game(cpu, FIX_GAME_FALL_A);
    EXPECT_EQ(trace(), (std::vector<u32>{M_FALL_A, M_FALL_B}));
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_obs.entry_checks, 1u);  // no check at the fall-through
}

TEST_F(Dispatch, GuardedFallThroughIntoChangedTextLeavesItToTheDispatcher) {
    cpu.gpr[31] = 0;
    cpu.pc = 0;
    func_80012100(&cpu);  // entered directly, then its successor's text changes
    EXPECT_EQ(trace(), (std::vector<u32>{M_FALL_A, M_FALL_B}));
    reset(cpu);
    g_obs.ranges_ok = 0;
    func_80012100(&cpu);
    EXPECT_EQ(trace(), std::vector<u32>{M_FALL_A});
    EXPECT_EQ(cpu.pc, FIX_GAME_FALL_B);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, FIX_GAME_FALL_B), 0);  // changed: not native
}

TEST_F(Dispatch, GameRowWithoutRangesNeverRunsNatively) {
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, FIX_GAME_NEVER), 0);
    EXPECT_EQ(psx_game_text_native_ok(FIX_GAME_NEVER), 0);
    EXPECT_TRUE(trace().empty());
}

TEST_F(Dispatch, GameTableLookups) {
    struct Case {
        u32 address;
        int entry;
    } cases[] = {
        {0x80012000u, 1}, {0x00012000u, 1}, {0xA0012020u, 1}, {0x80012200u, 1},
        {0x80011FFCu, 0}, {0x80012004u, 0}, {0x80012204u, 0}, {0x80000000u, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_game_is_function_entry(c.address), c.entry) << std::hex << c.address;
    EXPECT_TRUE(psx_game_address_in_text(0x80010000u));
    EXPECT_TRUE(psx_game_address_in_text(0x800A67FFu));
    EXPECT_FALSE(psx_game_address_in_text(0x800A6800u));
    EXPECT_FALSE(psx_game_address_in_text(0x8000FFFFu));
}

TEST_F(Dispatch, GameCodeReachedFromTheTrampolineGoesThroughTheFallback) {
    cpu.gpr[16] = 0;
    psx_dispatch(&cpu, FIX_GAME_FN);
    EXPECT_EQ(trace(), (std::vector<u32>{M_G_ENTRY, M_CALLEE, M_G_R10, M_G_R20}));
    EXPECT_EQ(g_obs.interp_targets,
              (std::vector<u32>{FIX_GAME_FN, FIX_GAME_CALLEE, FIX_GAME_R10}));
}

}  // namespace
