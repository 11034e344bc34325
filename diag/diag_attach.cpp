// The diagnostics' hooks into the layers below.
#include "diag/debug_server.h"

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

}  // namespace

extern "C" void psx_diag_attach(void) { psx_fatal_hooks_install(&k_fatal); }
