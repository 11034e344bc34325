// The return of every diagnostic to its start state that lets many tests
// share one process: whatever was armed, recorded or changed is gone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "../support/debug_exec.h"
#include "diag/debug_server.h"
#include "diag/frame_recorder.h"
#include "diag/telemetry.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/run_state.h"

namespace {

// With exceptions off, a reply that is not JSON gives a discarded value instead of a throw.
nlohmann::json J(const std::string& line) { return nlohmann::json::parse(debug_reply(line), nullptr, false); }

u32 read_zero(void*, u32) { return 0; }

// Moves each recorder away from its start state, so that a reset which misses one leaves a trace
// in the checks below.
TEST(DiagReset, ArmedAndRecordedStateIsGone) {
    psx_diag_attach();
    device_trace_arm(1);
    device_trace_note(2, 1);
    parity_trace_arm(1);
    parity_trace_record(0, 0x80010000, 0, 0, 0x80010000, read_zero, nullptr);
    card_data_writes_arm(0x5A, 1, 2, 0);
    event_ring_record(EVR_DMA_KICK, 2);
    psx_bioscall_record(0xA0, 3, 0, 0, 0, 0, 0, 0);
    psx_unknown_dispatch_record(0x80100000, 0x100000, 0, 0, 0);
    latency_ring_frame_begin();
    frame_recorder_allocate_stores();
    frame_record_arm(4);
    frame_read_watch_set(0x100, 0x200);
    cycle_watch_arm(0x80030000, 0, 3);
    pc_probe_add(0x80010000);
    // The start table has ranges of its own. Emptying it first means that the 22 at the end can
    // only come from the reset loading it again.
    J(R"({"cmd":"wtrace_disarm_all"})");
    ASSERT_EQ(J(R"({"cmd":"wtrace_stats"})")["ranges"], 0);
    ASSERT_NE(g_psx_diag_watch, 0u);

    psx_diag_reset_for_test();

    EXPECT_FALSE(device_trace_is_armed());
    DeviceTraceEvent ev[2];
    EXPECT_EQ(device_trace_get(ev, 2), 0u);
    EXPECT_FALSE(parity_trace_is_armed());
    EXPECT_EQ(parity_trace_total(), 0u);
    // The value 0x5A is the one armed above, so only the disarming can make this return 0.
    EXPECT_EQ(card_data_writes_check(0x10, 0x5A, 1), 0);  // disarmed
    EXPECT_EQ(g_psx_diag_watch, 0u);
    EXPECT_EQ(event_ring_total(), 0u);
    EXPECT_EQ(psx_bioscall_seq_get(), 0u);
    EXPECT_EQ(crash_trace_unknown_seq_get(), 0u);
    // Starts at 1, so a 0 afterwards shows that the call wrote it.
    u32 distinct = 1;
    crash_trace_unknown_tally(&distinct);
    EXPECT_EQ(distinct, 0u);
    EXPECT_EQ(latency_ring_frames(), 0u);
    // This pointer is null after a reset, so one fetched earlier must not be kept across it.
    EXPECT_EQ(frame_history(), nullptr);  // freed: the server's start allocates it again
    EXPECT_EQ(frame_record_target(), -1);
    EXPECT_EQ(g_ram_read_watch_active, 0);
    EXPECT_EQ(debug_cycle_watch()->armed, 0);
    EXPECT_EQ(pc_probe_table()->count, 0);
    EXPECT_EQ(J(R"({"cmd":"wtrace_stats"})")["ranges"], 22);  // the start table
}

}  // namespace
