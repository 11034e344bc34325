// The diagnostics' hooks into the layers below.
#include "diag/debug_server.h"
#include "runtime/exec/dispatch.h"
#include "runtime/input/sio_hooks.h"

namespace {

int debug_server_listening(int* port) {
    int listening = 0;
    debug_server_get_status(&listening, port, nullptr);
    return listening;
}

const PsxFatalHooks k_fatal = {
    psx_crash_trace_write_fatal_reports,
    debug_server_listening,
    debug_server_poll,
};

void log_sio_write(u32 address) { debug_server_log_sio_write(address); }
u32 current_function() { return g_debug_current_func_addr; }
u32 last_store_pc() { return g_debug_last_store_pc; }

// The card read summary is not kept in this build: its entry stays the default.
const PsxSioHooks k_sio = {
    debug_server_poll,    log_sio_write, event_ring_record_aux, starvation_ring_record,
    card_data_writes_arm, nullptr,       current_function,      last_store_pc,
};

}  // namespace

extern "C" void psx_diag_attach(void) {
    psx_fatal_hooks_install(&k_fatal);
    psx_sio_hooks_install(&k_sio);
}
