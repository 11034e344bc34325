// Each diagnostics file's return to its state at process start: every ring
// and store it allocated freed, every watch disarmed, every table and switch
// back to its first value. psx_diag_reset_for_test calls them all; nothing in
// the program does.
#ifndef PSX_DIAG_RESET_CPP_H
#define PSX_DIAG_RESET_CPP_H

namespace psx_diag {

void reset_device_trace();
void reset_parity_trace();
void reset_card_data_writes();
void reset_event_ring();
void reset_latency_ring();
void reset_dispatch_records();
void reset_frame_recorder();
void reset_pc_probes();
void reset_debug_overrides();
void reset_watch_commands();
void reset_probe_commands();
void reset_interp_commands();
void reset_freeze_commands();
void reset_phase_sampler();

}  // namespace psx_diag

#endif
