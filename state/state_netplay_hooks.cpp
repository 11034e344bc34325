// The PsxStateNetplayHooks table and its defaults (not the host, no request
// taken), and the routing of the user's save and load requests through it.
#include "state/state_netplay_hooks.h"

#include "runtime/core/hooks.h"
#include "runtime/core/netplay_hooks.h"
#include "state/savestate.h"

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

SavestateRequestOutcome savestate_request_user(int save, int slot) {
    int taken = 0;
    if (psx_netplay_active_if_armed()) {
        const PsxStateNetplayHooks* session = g_psx_state_netplay_hooks;
        if (!session->session_host()) return SAVESTATE_REQUEST_GUEST;
        taken = save ? session->request_synced_save((u32)slot) : session->request_synced_load((u32)slot);
    } else {
        taken = save ? savestate_request_save(slot) : savestate_request_load(slot);
    }
    return taken ? SAVESTATE_REQUEST_TAKEN : SAVESTATE_REQUEST_REFUSED;
}

}  // extern "C"
