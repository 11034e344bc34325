// The PsxStateNetplayHooks table and its defaults: not the host, no request taken.
#include "state/state_netplay_hooks.h"

#include "runtime/core/hooks.h"

namespace {

int no_session_host(void) { return 0; }
int no_synced_request(u32) { return 0; }

const PsxStateNetplayHooks k_defaults = {
    .session_host = no_session_host,
    .request_synced_save = no_synced_request,
    .request_synced_load = no_synced_request,
};
PsxStateNetplayHooks s_installed;

}  // namespace

extern "C" {

const PsxStateNetplayHooks* g_psx_state_netplay_hooks = &k_defaults;

void psx_state_netplay_hooks_install(const PsxStateNetplayHooks* hooks) {
    g_psx_state_netplay_hooks = static_cast<const PsxStateNetplayHooks*>(psx_hooks_install(
        &s_installed, hooks, &k_defaults, g_psx_state_netplay_hooks, sizeof s_installed));
}

}  // extern "C"
