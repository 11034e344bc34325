// The neutral netplay transport of a build without one: no session runs,
// a start is refused and the lobby takes no request.
#include "app/netplay_transport.h"

#include "runtime/core/hooks.h"

namespace {

int no_session(void) { return 0; }
int not_started(const PsxNetConfig*) { return -1; }
void nothing(void) {}
// Slots count from 0, so "none" needs a negative number.
int no_local_slot(void) { return -1; }
u32 no_tick(void) { return 0; }
int no_sample_needed(void) { return 0; }
void pad_dropped(const PsxNetPad*) {}
// The entry asks whether the peer is gone, so 0 means still there, however short the timeout.
int peer_connected(u32) { return 0; }
int admitted_at_once(void) { return 1; }
int request_not_taken(u32) { return 0; }
int lobby_refuses(const char*) { return -1; }

// Every entry is filled, because the session and lobby functions call through the table without a
// null check.
const PsxNetplayTransport k_neutral = {
    .active = no_session,
    .is_host = no_session,
    .start = not_started,
    .shutdown = nothing,
    .local_slot = no_local_slot,
    .sim_tick = no_tick,
    .needs_local_sample = no_sample_needed,
    .stage_local = pad_dropped,
    .peer_disconnected = peer_connected,
    .poll_admit = admitted_at_once,
    .request_save = request_not_taken,
    .request_load = request_not_taken,
    .lobby_set_ready = lobby_refuses,
    .lobby_clear_launch_pending = nothing,
    .lobby_disconnect = nothing,
};
// Static storage for the table that an install builds.
PsxNetplayTransport s_installed;

}  // namespace

extern "C" {

// Starts at the neutral table, so queries made before any install are answered too.
const PsxNetplayTransport* g_psx_netplay_transport = &k_neutral;

// The current table is passed along with the neutral one because null entries keep what is
// installed now.
void psx_netplay_transport_install(const PsxNetplayTransport* transport) {
    g_psx_netplay_transport = static_cast<const PsxNetplayTransport*>(psx_hooks_install(
        &s_installed, transport, &k_neutral, g_psx_netplay_transport, sizeof s_installed));
}

}  // extern "C"
