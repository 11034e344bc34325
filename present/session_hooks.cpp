// The session hooks of the frame work and their no-op default.
#include "present/host_present.h"
#include "runtime/core/hooks.h"

namespace {
void no_shutdown(void) {}
const PsxSessionHooks k_defaults = {.shutdown_runtime = no_shutdown};
PsxSessionHooks s_installed;
}  // namespace

extern "C" {

const PsxSessionHooks* g_psx_session_hooks = &k_defaults;

void psx_session_hooks_install(const PsxSessionHooks* hooks) {
    g_psx_session_hooks = static_cast<const PsxSessionHooks*>(
        psx_hooks_install(&s_installed, hooks, &k_defaults, g_psx_session_hooks, sizeof s_installed));
}

}  // extern "C"
