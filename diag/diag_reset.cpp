// The diagnostics' return to their state at process start, for tests that
// run many cases in one process.
#include "diag/debug_server.h"
#include "diag/diag_reset_cpp.h"
#include "diag/diag_watch_cpp.h"
#include "diag/telemetry.h"
#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu_events.h"
#include "runtime/gpu/gpu.h"

extern "C" void psx_diag_reset_for_test(void) {
    psx_diag::reset_device_trace();
    psx_diag::reset_parity_trace();
    psx_diag::reset_card_data_writes();
    card_read_summary_reset();
    psx_diag::reset_event_ring();
    psx_diag::reset_latency_ring();
    psx_diag::reset_dispatch_records();
    psx_diag::reset_frame_recorder();
    psx_diag::reset_pc_probes();
    psx_diag::reset_debug_overrides();
    psx_diag::reset_watch_commands();
    psx_diag::reset_probe_commands();
    psx_diag::reset_interp_commands();
    psx_diag::reset_freeze_commands();
    psx_diag::reset_phase_sampler();
    spu_event_arm(0);  // the debug server's start arms them
    audio_trace_arm(0);
    gpu_gp0_ring_arm(0);  // stops recording; gpu_diag_reset_for_test frees it
    diag_watch_refresh();
}
