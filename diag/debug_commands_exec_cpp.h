// The handlers of the command families that look at how guest code runs:
// threads and function traces, the interpreter and BIOS records, guest-memory
// watches and write traces, freeze checks and context rings, the frame
// history and pictures, the GPU and GTE histories, dispatch and interpreter
// controls, and the overlay loader. Same contract as debug_commands_cpp.h.
#ifndef PSX_DIAG_DEBUG_COMMANDS_EXEC_CPP_H
#define PSX_DIAG_DEBUG_COMMANDS_EXEC_CPP_H

#include "diag/debug_server_cpp.h"

namespace psx_diag {

// True once the server's start has set up its trace stores (the frame
// history is the first of them). The write-trace and function-trace stores
// that nothing in this build fills are kept as that fact alone.
bool trace_stores_started();

// Length of the reply text written since `start` (a reply_length() taken
// before the Reply was made) including what the writer still holds.
size_t reply_text_since(size_t start, const psx::JsonWriter& w);

// Threads, registers, probes and function traces.
void cmd_restore_trace(int id, const char* line);
void cmd_restore_trace_window(int id, const char* line);
void cmd_thread_trace(int id, const char* line);
void cmd_thread_ctx_ring(int id, const char* line);
void cmd_sreg_trace_dump(int id, const char* line);
void cmd_sreg_trace_find(int id, const char* line);
void cmd_sreg_trace_stats(int id, const char* line);
void cmd_probe_trace(int id, const char* line);
void cmd_fntrace_arm(int id, const char* line);
void cmd_fntrace_arm_clear(int id, const char* line);
void cmd_fntrace_armed(int id, const char* line);
void cmd_fntrace_clear(int id, const char* line);
void cmd_fntrace_dump(int id, const char* line);
// Commands that change nothing and report nothing further.
void cmd_plain_ok(int id, const char* line);

// Interpreter, dispatch and BIOS records.
void cmd_dirty_ram_stats(int id, const char* line);
void cmd_dirty_ram_unsupported(int id, const char* line);
void cmd_dirty_block_log(int id, const char* line);
void cmd_dirty_flow_log(int id, const char* line);
void cmd_dirty_insn_log(int id, const char* line);
void cmd_dirty_insn_dump_file(int id, const char* line);
void cmd_dirty_block_dump_file(int id, const char* line);
void cmd_unknown_dispatch_log(int id, const char* line);
void cmd_bioscall_dump(int id, const char* line);
void cmd_bios_info(int id, const char* line);
void cmd_hle_dump(int id, const char* line);
void cmd_evcb_snapshot(int id, const char* line);
void cmd_evcb_walk_dump(int id, const char* line);
void cmd_evcb_walk_stats(int id, const char* line);

// Watchpoints and write traces.
void cmd_watch(int id, const char* line);
void cmd_unwatch(int id, const char* line);
void cmd_wtrace_add(int id, const char* line);
void cmd_wtrace_del(int id, const char* line);
void cmd_wtrace_disarm_all(int id, const char* line);
void cmd_wtrace_range(int id, const char* line);
void cmd_wtrace_ranges(int id, const char* line);
void cmd_wtrace_reset(int id, const char* line);
void cmd_wtrace_dump(int id, const char* line);
void cmd_wtrace_stats(int id, const char* line);
void cmd_wtrace_boot_dump(int id, const char* line);
void cmd_wtrace_boot_summary(int id, const char* line);
void cmd_wtrace_boot_stats(int id, const char* line);
void cmd_wtrace_all_dump(int id, const char* line);
void cmd_wtrace_all_stats(int id, const char* line);
void cmd_wtrace_trans_dump(int id, const char* line);
void cmd_wtrace_trans_stats(int id, const char* line);
void cmd_call_focus_dump(int id, const char* line);
void cmd_call_focus_stats(int id, const char* line);

// Freeze check, context rings and the cycle watch.
void cmd_freeze_check(int id, const char* line);
void cmd_d44_ring(int id, const char* line);
void cmd_irqctx_ring(int id, const char* line);
void cmd_sp_ring(int id, const char* line);
void cmd_disp_ring(int id, const char* line);
void cmd_cyc_watch(int id, const char* line);
void cmd_cyc_watch_dump(int id, const char* line);
void cmd_cyc_watch_clear(int id, const char* line);
void cmd_cdrom_timing_dump(int id, const char* line);

// GPU and GTE histories.
void cmd_gpu_opcodes(int id, const char* line);
void cmd_gpu_ring_stats(int id, const char* line);
void cmd_gpu_frame_dump(int id, const char* line);
void cmd_a0_history(int id, const char* line);
void cmd_c0_history(int id, const char* line);
void cmd_capture_quads(int id, const char* line);
void cmd_get_quads(int id, const char* line);
void cmd_gte_state(int id, const char* line);
void cmd_gte_ring_dump(int id, const char* line);
void cmd_gte_intpl_dump(int id, const char* line);
void cmd_gte_frame_stats(int id, const char* line);
void cmd_gte_latch_dump(int id, const char* line);

// Dispatch statistics, function entry/exit traces, interpreter controls.
void cmd_dispatch_stats(int id, const char* line);
void cmd_dispatch_check(int id, const char* line);
void cmd_dispatch_tail(int id, const char* line);
void cmd_card_mgr_trace(int id, const char* line);
void cmd_fn_filter(int id, const char* line);
void cmd_fn_disable(int id, const char* line);
void cmd_fn_clear(int id, const char* line);
void cmd_fn_stats(int id, const char* line);
void cmd_fn_entry_dump(int id, const char* line);
void cmd_fn_entry_tail(int id, const char* line);
void cmd_fn_exit_dump(int id, const char* line);
void cmd_dirty_insn_gate(int id, const char* line);
void cmd_insn_freeze(int id, const char* line);
void cmd_insn_freeze_status(int id, const char* line);
void cmd_insn_freeze_target(int id, const char* line);
void cmd_s3_smear_watch(int id, const char* line);
void cmd_callret_watch(int id, const char* line);
void cmd_insn_freeze_snapshot(int id, const char* line);
void cmd_ra_load_watch(int id, const char* line);

// Frame history and pictures.
void cmd_history(int id, const char* line);
void cmd_get_frame(int id, const char* line);
void cmd_frame_range(int id, const char* line);
void cmd_frame_timeseries(int id, const char* line);
void cmd_first_failure(int id, const char* line);
void cmd_read_frame_ram(int id, const char* line);
void cmd_set_snapshot(int id, const char* line);
void cmd_get_snapshots(int id, const char* line);
void cmd_screenshot_file(int id, const char* line);
void cmd_display_ring_stats(int id, const char* line);
void cmd_display_ring_get(int id, const char* line);
void cmd_dump_buffer(int id, const char* line);
void cmd_screenshot(int id, const char* line);
void cmd_screenshot_hires(int id, const char* line);
void cmd_display_ring_aux(int id, const char* line);
void cmd_wide_full(int id, const char* line);
void cmd_wide_shot(int id, const char* line);

// Overlay regions and event granularity.
void cmd_overlay_dump(int id, const char* line);
void cmd_overlay_native_event_granularity(int id, const char* line);

}  // namespace psx_diag

#endif
