// The diagnostics' hooks into the layers below, and the watch bits that gate
// the hot-path ones.
#include "diag/debug_server.h"
#include "diag/diag_watch_cpp.h"
#include "diag/frame_recorder.h"
#include "diag/telemetry.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/input/sio_hooks.h"

namespace {

int debug_server_listening(int* port) {
    int listening = 0;
    debug_server_get_status(&listening, port, nullptr);
    return listening;
}

// A guest RAM store: the debug server's write watch, the parity trace's
// writer record, the memory-card data-write watch.
void ram_store(u32 ram_offset, u32 old_value, u32 new_value, u32 width, u32 writer_pc) {
    debug_server_trace_write_check(ram_offset, old_value, new_value, (int)width);
    parity_trace_note_write(ram_offset, width, writer_pc);
    card_data_writes_check(ram_offset, new_value, (int)width);
}

void scratchpad_store(u32 address, u32 old_value, u32 new_value, u32 width) {
    debug_server_trace_write_check(address, old_value, new_value, (int)width);
}

const PsxFatalHooks k_fatal = {
    .write_reports = psx_crash_trace_write_fatal_reports,
    .debug_server_listening = debug_server_listening,
    .debug_server_poll = debug_server_poll,
};

const PsxDiagHooks k_diag = {
    .event_ring_record_aux = event_ring_record_aux,
    .device_trace_note = device_trace_note,
    .starvation_watchdog_check = starvation_watchdog_check,
    .starvation_ring_pc_sample = starvation_ring_pc_sample,
    .debug_server_poll = debug_server_poll,
    .debug_server_wait_if_paused = debug_server_wait_if_paused,
    .debug_server_log_restore_event = debug_server_log_restore_event,
    .debug_server_log_thread_event = debug_server_log_thread_event,
    .psx_unknown_dispatch_record = psx_unknown_dispatch_record,
    .psx_crash_trace_dump = psx_crash_trace_dump,
    .ram_store = ram_store,
    .scratchpad_store = scratchpad_store,
    .mmio_read = debug_server_trace_mmio_read,
    .mmio_write = debug_server_trace_mmio_write,
    .debug_server_trace_dispatch = debug_server_trace_dispatch,
    .parity_trace_record = parity_trace_record,
    .debug_server_trace_ram_read_watch = debug_server_trace_ram_read_watch,
};

void log_sio_write(u32 address) { debug_server_log_sio_write(address); }

const PsxSioHooks k_sio = {
    debug_server_poll, log_sio_write,         event_ring_record_aux,
    starvation_ring_record, card_data_writes_arm, card_read_summary_record,
};

}  // namespace

// The debug server's write, I/O and dispatch traces are not kept in this
// build, so only the parity trace and the card data-write watch count.
void diag_watch_refresh() {
    u32 bits = 0;
    if (parity_trace_is_armed()) bits |= PSX_DIAG_WATCH_STORES | PSX_DIAG_WATCH_PARITY;
    if (card_data_writes_is_armed()) bits |= PSX_DIAG_WATCH_STORES;
    g_psx_diag_watch = bits;
}

extern "C" void psx_diag_attach(void) {
    psx_fatal_hooks_install(&k_fatal);
    psx_diag_hooks_install(&k_diag);
    psx_sio_hooks_install(&k_sio);
    diag_watch_refresh();
}
