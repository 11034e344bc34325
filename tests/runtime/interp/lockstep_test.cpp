// Lockstep trace: the bus hooks, the shadow record/replay protocol and a
// replay of an interpreted stretch that reads from the trace and writes
// nothing.
#include <gtest/gtest.h>

#include "interp_test_util.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/interp/lockstep.h"
#include "present/host_present.h"

#include <string>

using namespace itest;

namespace {

class Lockstep : public ::testing::Test {
protected:
    void SetUp() override { ls_shadow_abort(); }
    void TearDown() override { ls_shadow_abort(); }
};

TEST_F(Lockstep, RecordHoldsExactly65536Accesses) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    for (u32 k = 0; k < PSX_LS_TRACE_ENTRIES; k++)
        ls_write_hook(0x1000 + 4 * k, 4, k);
    i32 entries = 0;
    int exc = -1;
    EXPECT_EQ(ls_shadow_record_end(&entries, &exc), 1);
    EXPECT_EQ(entries, (i32)PSX_LS_TRACE_ENTRIES);
    EXPECT_EQ(exc, 0);

    ASSERT_EQ(ls_shadow_record_begin(), 1);
    for (u32 k = 0; k <= PSX_LS_TRACE_ENTRIES; k++)
        ls_read_hook(0x1000, 2, k);
    EXPECT_EQ(ls_shadow_record_end(&entries, &exc), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);  // an overflowed trace is not replayed
}

TEST_F(Lockstep, ReplayAnswersReadsAndComparesWrites) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_read_hook(0x80010000u, 4, 0x11223344u), 0x11223344u);
    ls_write_hook(0x80010004u, 2, 0xBEEF);
    ls_write_hook(0x80010008u, 1, 0x7F);
    ASSERT_EQ(ls_shadow_record_end(nullptr, nullptr), 1);

    // Same accesses in the same order, one different written value: kind 3,
    // and the replay still advances.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(g_ls_replay_active, 1);
    ls_set_replay_pc(0x800A0010u);
    EXPECT_EQ(ls_read_hook(0x80010000u, 4, 0), 0x11223344u);
    ls_write_hook(0x80010004u, 2, 0xBEEE);
    ls_write_hook(0x80010008u, 1, 0x7F);
    i32 index = -1, kind = -1;
    u32 pc = 0, addr = 0, expected = 0, actual = 0;
    EXPECT_EQ(ls_shadow_replay_end(&index, &kind, &pc, &addr, &expected, &actual), 0);
    EXPECT_EQ(g_ls_replay_active, 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(kind, PSX_LS_MISMATCH_WRITE_VALUE);
    EXPECT_EQ(pc, 0x800A0010u);
    EXPECT_EQ(addr, 0x80010004u);
    EXPECT_EQ(expected, 0xBEEEu);
    EXPECT_EQ(actual, 0xBEEFu);

    // A read of another address: kind 1; nothing advances.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(ls_read_hook(0x80010010u, 4, 0), 0u);
    EXPECT_EQ(ls_shadow_replay_end(&index, &kind, &pc, &addr, &expected, &actual), 0);
    EXPECT_EQ(kind, PSX_LS_MISMATCH_READ_ADDR);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(expected, 0x80010010u);
    EXPECT_EQ(actual, 0x80010000u);

    // Leftover entries: not a success, but no mismatch either.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    ls_read_hook(0x80010000u, 4, 0);
    EXPECT_EQ(ls_shadow_replay_end(&index, &kind, &pc, &addr, &expected, &actual), 0);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(index, 1);

    // Running off the end reads zeros and fails.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    ls_read_hook(0x80010000u, 4, 0);
    ls_write_hook(0x80010004u, 2, 0xBEEF);
    ls_write_hook(0x80010008u, 1, 0x7F);
    EXPECT_EQ(ls_read_hook(0x80010000u, 4, 0), 0u);
    EXPECT_EQ(ls_shadow_replay_end(&index, &kind, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(kind, 0);
}

TEST_F(Lockstep, OwnershipAndExceptionReport) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ls_note_exception_entry();
    int exc = 0;
    EXPECT_EQ(ls_shadow_record_end(nullptr, &exc), 1);
    EXPECT_EQ(exc, 1);
    EXPECT_EQ(ls_shadow_record_end(nullptr, &exc), 0);  // not the recorder any more

    g_ls_suppress_record = 0;
    ls_suppress_begin();
    ls_suppress_begin();
    EXPECT_EQ(g_ls_suppress_record, 2);
    ls_suppress_end();
    ls_suppress_end();
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
}

TEST_F(Lockstep, InterpretedStretchReplaysWithoutSideEffects) {
    // Load a word, add to it, store it back, through the real bus.
    constexpr u32 kCode = 0x800A0400u, kVar = 0x800B0100u;
    CPUState cpu;
    reset_cpu(&cpu);
    memory_bind_cpu_slots(&cpu);
    cpu.gpr[a0] = kVar;
    load_program(kCode, {lw(t0, a0, 0), addiu(t0, t0, 5), sw(t0, a0, 0), sw(t0, a0, 4)});
    poke(kVar, 100);
    CPUState start = cpu;

    ASSERT_EQ(ls_shadow_record_begin(), 1);
    run_until(&cpu, kCode, kCode + 16);
    i32 entries = 0;
    ASSERT_EQ(ls_shadow_record_end(&entries, nullptr), 1);
    EXPECT_EQ(entries, 3);
    EXPECT_EQ(peek(kVar), 105u);

    // The replay sees the recorded 100, not the 105 now in RAM, and leaves
    // RAM alone.
    poke(kVar + 4, 0);
    CPUState again = start;
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    run_until(&again, kCode, kCode + 16);
    i32 kind = -1;
    EXPECT_EQ(ls_shadow_replay_end(nullptr, &kind, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(again.gpr[t0], 105u);
    EXPECT_EQ(peek(kVar), 105u);
    EXPECT_EQ(peek(kVar + 4), 0u);
}

constexpr u32 kBlockA = 0x800A0400u, kVarL = 0x800B0200u;
const std::vector<u32> kBlockWords = {lw(t0, a0, 0), addiu(t0, t0, 5), sw(t0, a0, 0),
                                      addu(s0, t0, zero), jr(ra), NOP};

void lockstep_cpu(CPUState* cpu) {
    reset_cpu(cpu);
    memory_bind_cpu_slots(cpu);
    cpu->gpr[a0] = kVarL;
    cpu->gpr[ra] = 0x800A0800u;
    load_program(kBlockA, kBlockWords);
    poke(kVarL, 10);
}

std::string func_json() {
    std::string s(8192, '\0');
    s.resize((size_t)ls_get_func_json(s.data(), s.size()));
    return s;
}

TEST_F(Lockstep, FunctionLockstepReplaysAWholeCallAndFindsARegisterDivergence) {
    s_frame_count = 5;
    ls_func_set_window(1, 100);
    CPUState cpu;

    // The "compiled" run (here the interpreter itself) is recorded from the
    // function's first block leader and replayed at its exit.
    lockstep_cpu(&cpu);
    ls_func_enter(kBlockA, 0);
    CPUState snap = cpu;
    ls_at_leader(kBlockA, &snap);
    EXPECT_EQ(g_ls_mode, PSX_LS_RECORD);
    EXPECT_EQ(run_until(&cpu, kBlockA, 0x800A0800u), 0x800A0800u);
    cpu.pc = 0x800A0800u;
    ls_func_exit(kBlockA, &cpu, 1);
    EXPECT_EQ(g_ls_mode, PSX_LS_OFF);
    std::string j = func_json();
    EXPECT_NE(j.find("\"found\":0,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"segments_checked\":1,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"trace_ops\":2,\"replay_ops\":2,\"steps\":5,"), std::string::npos) << j;
    EXPECT_EQ(peek(kVarL), 15u);  // the replay wrote nothing

    // The native result differs in s0: the first differing register is
    // reported with both values.
    lockstep_cpu(&cpu);
    ls_func_enter(kBlockA, 0);
    snap = cpu;
    ls_at_leader(kBlockA, &snap);
    run_until(&cpu, kBlockA, 0x800A0800u);
    cpu.pc = 0x800A0800u;
    cpu.gpr[s0] += 1;
    ls_func_exit(kBlockA, &cpu, 1);
    j = func_json();
    EXPECT_NE(j.find("{\"found\":1,\"kind\":\"gpr\",\"frame\":5,\"entry\":\"0x800A0400\""),
              std::string::npos) << j;
    EXPECT_NE(j.find("\"interp_expected\":\"0x0000000F\",\"compiled_actual\":\"0x00000010\","
                     "\"reg\":16,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"trace\":[\"R4:800B0200=0000000A\",\"W4:800B0200=0000000F\"]}"),
              std::string::npos) << j;

    // A found divergence stops further checking; calls outside the window
    // are counted as skipped.
    s_frame_count = 500;
    ls_func_set_window(1, 100);
    ls_func_enter(kBlockA, 0);
    EXPECT_NE(func_json().find("\"skipped_disabled\":0,"), std::string::npos);
    ls_func_set_window(0, 0);
}

TEST_F(Lockstep, FrameLockstepReplaysEachRecordedBlock) {
    s_frame_count = 7;
    ls_set_window(1, 100);
    CPUState cpu;
    lockstep_cpu(&cpu);
    CPUState snap = cpu;
    ls_at_leader(kBlockA, &snap);
    ASSERT_EQ(g_ls_mode, PSX_LS_RECORD);
    EXPECT_EQ(ls_shadow_record_begin(), 0);  // a pending block owns the trace
    run_until(&cpu, kBlockA, kBlockA + 12);
    snap = cpu;
    ls_at_leader(kBlockA + 12, &snap);  // replays A, records the next block
    std::string s(4096, '\0');
    s.resize((size_t)ls_get_diverge_json(s.data(), s.size()));
    EXPECT_NE(s.find("\"found\":0,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"blocks_checked\":1,"), std::string::npos) << s;

    // A compiled block that stores another value than its guest code does.
    s_frame_count = 500;  // outside the window: recording stops
    ls_at_leader(kBlockA, &snap);
    EXPECT_EQ(g_ls_mode, PSX_LS_OFF);
    s_frame_count = 8;
    lockstep_cpu(&cpu);
    snap = cpu;
    ls_at_leader(kBlockA, &snap);
    u32 next;
    exec_one_fetched(&cpu, kBlockA, kBlockWords[0], &next);
    exec_one_fetched(&cpu, kBlockA + 4, addiu(t0, t0, 6), &next);
    exec_one_fetched(&cpu, kBlockA + 8, kBlockWords[2], &next);
    snap = cpu;
    ls_at_leader(kBlockA + 12, &snap);
    s.assign(4096, '\0');
    s.resize((size_t)ls_get_diverge_json(s.data(), s.size()));
    EXPECT_NE(s.find("{\"found\":1,\"kind\":\"write-val\",\"frame\":8,\"block\":\"0x800A0400\","
                     "\"pc\":\"0x800A0408\",\"addr\":\"0x800B0200\",\"interp_expected\":\"0x0000000F\","
                     "\"compiled_actual\":\"0x00000010\""), std::string::npos) << s;
    ls_set_window(0, 0);
    EXPECT_EQ(g_ls_mode, PSX_LS_OFF);
}

TEST_F(Lockstep, DivergenceJsonStaysInsideItsBuffer) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    size_t n = ls_get_func_json(buf, 40);
    EXPECT_LT(n, 40u);
    EXPECT_EQ(buf[n], '\0');
    EXPECT_EQ(buf[41], 'x');
    char big[4096];
    n = ls_get_diverge_json(big, sizeof big);
    EXPECT_EQ(std::string(big, n).rfind("{\"found\":", 0), 0u);
    EXPECT_EQ(std::string(big, n).substr(n - 2), "]}");
}

}  // namespace
