// Interpreter status and diagnostics: re-entry statistics, the
// cross-boundary probe and the call/return ring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "interp_test_util.h"
#include "present/host_present.h"
#include "runtime/exec/call_entry.h"

using namespace itest;

namespace {

// A frame's count is closed only by the first note of a later frame; nothing is pushed when the
// frame counter itself changes.
TEST(InterpDiag, ReentryHistoryPushesOnTheNextFrame) {
    ReentryStats& r = g_reentry_stats[PSX_REENTRY_DISPATCH_6264];
    // The statistics are global, so they are set to known values first. Two notes in frame 10 then
    // give a count of 2, and the note in frame 11 pushes {10, 2} as history[0] and starts again at
    // 1.
    r = ReentryStats{{}, 0, 0, 0xFFFFFFFFu, 0};
    s_frame_count = 10;
    dirty_ram_reentry_note(PSX_REENTRY_DISPATCH_6264);
    dirty_ram_reentry_note(PSX_REENTRY_DISPATCH_6264);
    EXPECT_EQ(r.seq, 0u);  // the first frame is still open
    EXPECT_EQ(r.cur_frame, 10u);
    EXPECT_EQ(r.cur_count, 2u);
    s_frame_count = 11;
    dirty_ram_reentry_note(PSX_REENTRY_DISPATCH_6264);
    ASSERT_EQ(r.seq, 1u);
    EXPECT_EQ(r.history[0].frame, 10u);
    EXPECT_EQ(r.history[0].count, 2u);
    EXPECT_EQ(r.max_per_frame, 2u);
    EXPECT_EQ(r.cur_count, 1u);

    char buf[2048];
    int n = dirty_ram_re954_json(buf, sizeof buf);
    std::string s(buf, (size_t)n);
    EXPECT_NE(s.find("\"dispatch_80046264\": {\"max_per_frame\":2,\"cur_frame\":11,\"cur_count\":1,"
                     "\"history\":[{\"f\":10,\"n\":2,"),
              std::string::npos)
        << s;
    // The text is a fragment for a larger JSON object: it starts with an indented key and has no
    // opening brace.
    EXPECT_EQ(s.find("  \"reentry_interp_8001A954\""), 0u);
    // Bounded by the buffer.
    n = dirty_ram_re954_json(buf, 50);
    // The result is the length really written, not the length a full text would need, so it stays
    // below the buffer size and matches strlen().
    EXPECT_LT(n, 50);
    EXPECT_EQ(std::strlen(buf), (size_t)n);
}

TEST(InterpDiag, XprobeWatchListParsing) {
    // Commas, spaces and semicolons all separate entries. Addresses are stored without their
    // segment bits, so 0x80010000 comes back as 0x00010000.
    dirty_ram_xprobe_watch_set("0x80010000, 0x8001A954;");
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 2);
    u32 a = 0;
    ASSERT_EQ(dirty_ram_xprobe_watch_get(0, &a), 1);
    EXPECT_EQ(a, 0x00010000u);
    ASSERT_EQ(dirty_ram_xprobe_watch_get(1, &a), 1);
    EXPECT_EQ(a, 0x0001A954u);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(2, &a), 0);
    // The prefix picks the base, so 010 is 8. Parsing ends at zz, which leaves 16 and 8 in the
    // list and never reaches the 5.
    dirty_ram_xprobe_watch_set("16 010 zz 5");  // decimal, octal, then stop
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 2);
    dirty_ram_xprobe_watch_get(1, &a);
    EXPECT_EQ(a, 8u);
    dirty_ram_xprobe_watch_set("");
}

// Body of a death test, run in a child process. It exits with 0 if the probe stays quiet and 3 if
// the temporary directory cannot be set up; a trip ends the process with 1 before the last line.
void run_xprobe_crossings(int n) {
    // The limits come from the environment, so they are set before the first call into the probe.
    setenv("PSX_XPROBE_FRAME_TRIP", "10", 1);
    setenv("PSX_XPROBE_WARMUP", "0", 1);
    char dir[] = "/tmp/psx_interp_xprobe_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0)
        std::exit(3);
    dirty_ram_xprobe_watch_set("0x8001A954");
    CPUState cpu;
    reset_cpu(&cpu);
    // The frame number stays fixed so that all n crossings count towards the same frame.
    s_frame_count = 3;
    for (int k = 0; k < n; k++)
        dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x800A0000u, 1);
    // With n = 10 this is the eleventh call in the frame, yet the process must still exit with 0.
    // That shows addresses off the watch list are not counted.
    dirty_ram_xprobe_call_note(&cpu, 0x80022222u, 0x800A0000u, 1);  // not watched
    std::exit(0);
}

TEST(InterpDiag, XprobeTripsOnTheEleventhCrossingOfAFrame) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // A limit of 10 allows ten crossings; the trip needs a count above it. The threadsafe style
    // runs the test binary afresh for each child, so no count carries over from one to the other.
    EXPECT_EXIT(run_xprobe_crossings(10), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_xprobe_crossings(11), ::testing::ExitedWithCode(1),
                "xprobe: interp<->compiled boundary onset trip");
}

TEST(InterpDiag, XprobeNewFrameResetsMixedDepthAndReports) {
    dirty_ram_xprobe_arm(0, 0, 0);
    dirty_ram_xprobe_watch_set("0x80046264");
    CPUState cpu;
    reset_cpu(&cpu);
    cpu.gpr[a0] = 0xA0;
    s_frame_count = 1000;
    // A stale depth is planted, and the first crossing seen in frame 1000 must clear it to 0.
    g_mixed_depth = 3;
    dirty_ram_xprobe_call_note(&cpu, 0x80046264u, 0x800A0000u, 0);
    EXPECT_EQ(g_mixed_depth, 0);
    dirty_ram_xprobe_call_note(&cpu, 0x80046264u, 0x800A0000u, 0);
    std::string s(16384, '\0');
    int n = dirty_ram_xprobe_json(s.data(), s.size());
    s.resize((size_t)n);
    // trip_frame is filled with the current frame even though nothing has tripped, so only the
    // tripped field tells whether a trip happened.
    EXPECT_EQ(s.rfind("{\n    \"tripped\": 0,\n    \"trip_frame\": 1000,", 0), 0u) << s;
    // The ds value is the caller's a0, set to 0xA0 above.
    EXPECT_NE(s.find("\"tgt\":\"0x80046264\",\"ds\":\"0x000000A0\""), std::string::npos) << s;
    EXPECT_NE(s.find("\"op\":\"RES\",\"site\":20"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 5), "]\n  }");
    dirty_ram_xprobe_watch_set("");
}

TEST(InterpDiag, CallRetRingRecordsOnlyInsideItsWindow) {
    constexpr u32 kCode = 0x800A0800u;
    CPUState cpu;
    reset_cpu(&cpu);
    cpu.gpr[t1] = kCode + 0x40;
    load_program(kCode, {jalr(ra, t1), NOP});
    // With both bounds 0 the ring is not armed: the call still executes, but the sequence number
    // must not move.
    g_callret_lo = g_callret_hi = 0;
    EXPECT_EQ(callret_armed(), 0);
    u64 seq = g_callret_seq;
    step(&cpu, kCode);
    EXPECT_EQ(g_callret_seq, seq);

    g_callret_lo = kCode;
    g_callret_hi = kCode + 4;
    EXPECT_EQ(callret_armed(), 1);
    cpu.gpr[sp] = 0x801FF000u;
    EXPECT_EQ(step(&cpu, kCode), kCode + 0x40);  // followed into dirty RAM
    ASSERT_EQ(g_callret_seq, seq + 1);
    // The sequence number counts all entries ever written, so the new entry sits at its old value
    // modulo the ring size.
    const CallRetEntry& e = g_callret_ring[seq % PSX_CALLRET_RING_SIZE];
    EXPECT_EQ(e.jalr_pc, kCode);
    EXPECT_EQ(e.target, kCode + 0x40);
    EXPECT_EQ(e.outcome, 14u);
    EXPECT_EQ(e.pc_after, kCode + 0x40);
    // The return address skips the JALR and its delay slot, hence kCode + 8.
    EXPECT_EQ(e.r31_after, kCode + 8);
    EXPECT_EQ(e.r29_after, 0x801FF000u);
    // The window is global and would keep recording calls in later tests if it stayed open.
    g_callret_lo = g_callret_hi = 0;
}

// Each change of the variable takes effect only through the init call. "1yes" switches slicing on
// because of its leading 1, and an unset variable switches it off again.
TEST(InterpDiag, PreciseSliceSwitchReadsItsFirstCharacter) {
    setenv("PSX_PRECISE_SLICE", "1yes", 1);
    psx_precise_slice_init_from_env();
    EXPECT_EQ(g_psx_precise_slice, 1);
    setenv("PSX_PRECISE_SLICE", "0", 1);
    psx_precise_slice_init_from_env();
    EXPECT_EQ(g_psx_precise_slice, 0);
    unsetenv("PSX_PRECISE_SLICE");
    psx_precise_slice_init_from_env();
    EXPECT_EQ(g_psx_precise_slice, 0);
}

TEST(InterpDiag, StatusGettersAndLogMarker) {
    g_exec_phase = PSX_PHASE_GP0;
    EXPECT_EQ(psx_exec_phase(), 4u);
    g_exec_phase = 0;
    g_dirty_interp_active = 1;
    EXPECT_EQ(dirty_ram_interp_is_active(), 1);
    g_dirty_interp_active = 0;

    u64 seq = g_dirty_ram_insn_log_seq;
    s_frame_count = 77;
    dirty_ram_log_marker(0x800A0000u, 5, 3);
    EXPECT_EQ(g_dirty_ram_insn_log.seq, seq + 1);
    EXPECT_EQ(g_dirty_ram_insn_log.pc, 0x800A0000u);
    EXPECT_EQ(g_dirty_ram_insn_log.frame, 77u);
    EXPECT_EQ(g_dirty_ram_insn_log.insn, 5u);
    // The third argument is stored with 200 added, so 3 becomes 203.
    EXPECT_EQ(g_dirty_ram_insn_log.transferred, 203u);
    // While the log is frozen a marker is dropped, so the entry still shows the earlier address.
    // The flag is global and has to be cleared again afterwards.
    g_insn_log_frozen = 1;
    dirty_ram_log_marker(0x800A0004u, 6, 3);
    EXPECT_EQ(g_dirty_ram_insn_log.pc, 0x800A0000u);
    g_insn_log_frozen = 0;
}

}  // namespace
