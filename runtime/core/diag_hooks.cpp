// The diagnostics' hook table and its no-op defaults.
#include "runtime/core/diag_hooks.h"

#include "runtime/core/hooks.h"

namespace {

void no_event(int, u8, u32) {}
void no_trace_note(i32, i32) {}
void nothing(void) {}
void no_restore_event(int, u32, int) {}
void no_thread_event(int, CPUState*, u32, u32, u32) {}
void no_unknown_dispatch(u32, u32, u32, u32, u32) {}
void no_report(const char*) {}
void no_ram_store(u32, u32, u32, u32, u32) {}
void no_scratchpad_store(u32, u32, u32, u32) {}
void no_mmio(u32, u32, int) {}
void no_dispatch_trace(u32) {}
void no_parity_record(u32, u32, u32, u32, u32, PsxDiagReadWordFn, void*) {}
void no_read_watch(u32, u32) {}

// A hook added to PsxDiagHooks needs an entry here too. A member left out of this initializer
// would be null, and calling it before an install would crash.
const PsxDiagHooks k_defaults = {
    .event_ring_record_aux = no_event,
    .device_trace_note = no_trace_note,
    .starvation_watchdog_check = nothing,
    .starvation_ring_pc_sample = nothing,
    .debug_server_poll = nothing,
    .debug_server_wait_if_paused = nothing,
    .debug_server_log_restore_event = no_restore_event,
    .debug_server_log_thread_event = no_thread_event,
    .psx_unknown_dispatch_record = no_unknown_dispatch,
    .psx_crash_trace_dump = no_report,
    .ram_store = no_ram_store,
    .scratchpad_store = no_scratchpad_store,
    .mmio_read = no_mmio,
    .mmio_write = no_mmio,
    .debug_server_trace_dispatch = no_dispatch_trace,
    .parity_trace_record = no_parity_record,
    .debug_server_trace_ram_read_watch = no_read_watch,
};
// Storage handed to psx_hooks_install for the installed table. It is static, so a pointer to it
// stays valid for the whole run.
PsxDiagHooks s_installed;

}  // namespace

extern "C" {

u32 g_psx_diag_watch = 0;
// Initialized with a constant address, so hooks can be called even from static constructors that
// run before any install.
const PsxDiagHooks* g_psx_diag_hooks = &k_defaults;

void psx_diag_hooks_install(const PsxDiagHooks* hooks) {
    g_psx_diag_hooks = static_cast<const PsxDiagHooks*>(
        psx_hooks_install(&s_installed, hooks, &k_defaults, g_psx_diag_hooks, sizeof s_installed));
}

}  // extern "C"
