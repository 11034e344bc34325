// The handlers of the debug server's command table, family by family.
// Each takes the request id and the request line and sends one reply.
#ifndef PSX_DIAG_DEBUG_COMMANDS_CPP_H
#define PSX_DIAG_DEBUG_COMMANDS_CPP_H

#include "diag/debug_server_cpp.h"

namespace psx_diag {

// A command of a family this build does not have.
void cmd_not_built(int id, const char* line);

// Liveness and dispatch-miss counters.
void cmd_ping(int id, const char* line);

// Frame, memory and GPU state.
void cmd_frame(int id, const char* line);
void cmd_frame_fingerprint(int id, const char* line);
void cmd_record_frame(int id, const char* line);
void cmd_record_frame_dump(int id, const char* line);
void cmd_record_reads_dump(int id, const char* line);
void cmd_get_registers(int id, const char* line);
void cmd_read_ram(int id, const char* line);
void cmd_write_ram(int id, const char* line);
void cmd_gpu_state(int id, const char* line);
void cmd_mem_words(int id, const char* line);
void cmd_vram_peek(int id, const char* line);
// Unlike the cmd_ functions around it, this one gets no request id and no request line, so it does
// not fit the handler signature the command table uses. It works on the caller's writer by
// reference, so whatever it adds lands in the JSON text the caller is building. It returns
// nothing, so a caller that must know whether the text fitted has to ask the writer itself, for
// example through truncated().
void gpu_state_ws_members(psx::JsonWriter& w);

// Input injection, save states, run control.
void cmd_set_input(int id, const char* line);
void cmd_press(int id, const char* line);
void cmd_pad_status(int id, const char* line);
void cmd_clear_input(int id, const char* line);
void cmd_input_route_clear(int id, const char* line);
void cmd_input_route_append(int id, const char* line);
void cmd_input_route_start(int id, const char* line);
void cmd_input_route_stop(int id, const char* line);
void cmd_input_route_status(int id, const char* line);
void cmd_savestate(int id, const char* line);
void cmd_savestate_status(int id, const char* line);
void cmd_turbo(int id, const char* line);
void cmd_turbo_state(int id, const char* line);
void cmd_pause(int id, const char* line);
void cmd_continue(int id, const char* line);
void cmd_step(int id, const char* line);
void cmd_run_to_frame(int id, const char* line);
void cmd_dirty_break_range(int id, const char* line);
void cmd_dirty_break_clear(int id, const char* line);
void cmd_dirty_break_state(int id, const char* line);
void cmd_quit(int id, const char* line);

// Profiling, verification and switches.
void cmd_phase_profile(int id, const char* line);
void cmd_starv_ring(int id, const char* line);
void cmd_data_shards(int id, const char* line);
void cmd_vsync_query_hle(int id, const char* line);
void cmd_warm_cd_route(int id, const char* line);
void cmd_phase_hot(int id, const char* line);
void cmd_idle_skip(int id, const char* line);
void cmd_lockstep(int id, const char* line);
void cmd_lockstep_func(int id, const char* line);
void cmd_xlate(int id, const char* line);
void cmd_parity_dump(int id, const char* line);
void cmd_parity_ctl(int id, const char* line);
void cmd_devtrace_dump(int id, const char* line);
void cmd_devtrace_ctl(int id, const char* line);
void cmd_latency(int id, const char* line);
void cmd_game_options(int id, const char* line);
void cmd_stack_profile(int id, const char* line);
void cmd_xprobe(int id, const char* line);
void cmd_xprobe_arm(int id, const char* line);
void cmd_xprobe_watch(int id, const char* line);
void cmd_ce_profile(int id, const char* line);

// Interrupts, timers, CD-ROM and DMA.
void cmd_irq_state(int id, const char* line);
void cmd_vblank_rate(int id, const char* line);
void cmd_cycles_to_next_event(int id, const char* line);
void cmd_timers_state(int id, const char* line);
void cmd_cdrom_state(int id, const char* line);
void cmd_cdrom_sector_dump(int id, const char* line);
void cmd_cdrom_sector_history(int id, const char* line);
void cmd_cdrom_sector_history_clear(int id, const char* line);
void cmd_cdrom_command_history(int id, const char* line);
void cmd_cdrom_command_history_clear(int id, const char* line);
void cmd_cdrom_trace_dump(int id, const char* line);
void cmd_cdrom_trace_clear(int id, const char* line);
void cmd_dma_state(int id, const char* line);
void cmd_dma_trace_dump(int id, const char* line);
void cmd_dma_trace_clear(int id, const char* line);
void cmd_dma_cdrom_history(int id, const char* line);

// Controller port, memory cards and sound.
void cmd_sio_state(int id, const char* line);
void cmd_mc_status(int id, const char* line);
void cmd_spu_status(int id, const char* line);
void cmd_spu_voices(int id, const char* line);
void cmd_spu_ram(int id, const char* line);
void cmd_spu_events(int id, const char* line);
void cmd_spu_events_reset(int id, const char* line);
void cmd_audio_stats(int id, const char* line);
void cmd_audio_wav(int id, const char* line);
void cmd_audio_events(int id, const char* line);
void cmd_card_buffer_dump(int id, const char* line);

// SIO and memory-card diagnostics.
void cmd_sio_arm_audit(int id, const char* line);
void cmd_sio_burst_stats(int id, const char* line);
void cmd_pace_state(int id, const char* line);
void cmd_chain_trace(int id, const char* line);
void cmd_sio_trace(int id, const char* line);
void cmd_sio_trace_window(int id, const char* line);
void cmd_sio_pc_trace(int id, const char* line);
void cmd_sio_pc_window(int id, const char* line);
void cmd_sio_ctrl_reg_trace(int id, const char* line);
void cmd_sio_ctrl_reg_window(int id, const char* line);
void cmd_sio_ctrl_reg_clear(int id, const char* line);
void cmd_card_trace_dump(int id, const char* line);
void cmd_card_txn_dump(int id, const char* line);
void cmd_card_read_summary(int id, const char* line);
void cmd_card_read_summary_reset(int id, const char* line);
void cmd_card_data_writes(int id, const char* line);
void cmd_card_data_writes_reset(int id, const char* line);
void cmd_sio_irq_dump(int id, const char* line);
void cmd_sio_irq_window(int id, const char* line);
void cmd_imask_trace(int id, const char* line);
void cmd_card_handoff(int id, const char* line);

// Device probes, traces and load timing.
void cmd_pc_probe_arm(int id, const char* line);
void cmd_pc_probe_dump(int id, const char* line);
void cmd_pc_probe_clear(int id, const char* line);
void cmd_mmio_dump(int id, const char* line);
void cmd_mmio_clear(int id, const char* line);
void cmd_capture_freeze(int id, const char* line);
void cmd_rtrace_dump(int id, const char* line);
void cmd_rtrace_clear(int id, const char* line);
void cmd_rtrace_arm(int id, const char* line);
void cmd_rtrace_ranges(int id, const char* line);
void cmd_rtrace_stats(int id, const char* line);
void cmd_gp1_dump(int id, const char* line);
void cmd_mdec_state(int id, const char* line);
void cmd_mdec_trace(int id, const char* line);
void cmd_mdec_trace_clear(int id, const char* line);
void cmd_event_ring_dump(int id, const char* line);
void cmd_event_ring_tail(int id, const char* line);
void cmd_event_ring_clear(int id, const char* line);
void cmd_cd_read_log(int id, const char* line);
void cmd_cdrom_instant_rate(int id, const char* line);
void cmd_cd_overwrite(int id, const char* line);
void cmd_cdrom_bursts(int id, const char* line);
void cmd_cdrom_timing(int id, const char* line);

// Geometry precision and widescreen tuning.
void cmd_geom_correction(int id, const char* line);
void cmd_pgxp(int id, const char* line);
void cmd_ws_margin(int id, const char* line);
void cmd_ws_hud_mode(int id, const char* line);
void cmd_kernel_bless(int id, const char* line);
void cmd_ws_aspect(int id, const char* line);
void cmd_ws_backdrop_margin(int id, const char* line);
void cmd_ws_far_threshold(int id, const char* line);
void cmd_ws_dome(int id, const char* line);
void cmd_ws_dome_probe(int id, const char* line);
void cmd_ws_aspect_cone_site(int id, const char* line);
void cmd_ws_backdrop_ring(int id, const char* line);
void cmd_ws_ui_groups(int id, const char* line);
void cmd_ws_census(int id, const char* line);
void cmd_qelt_freshfix(int id, const char* line);

}  // namespace psx_diag

#endif
