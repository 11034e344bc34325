// Input scheduler and lobby client of a build without a transport. The
// members a session start and a return to the lobby use ask the installed
// transport table.
#include "app/netplay_lobby.h"
#include "app/netplay_transport.h"
#include "runtime/core/env_switch.h"

#include <cstdlib>
#include <cstring>

namespace {

// The lobby server's address when PSX_NET_LOBBY_URL names none.
constexpr const char* kBuiltinLobbyUrl = "ws://localhost:8765";
// The sizeof a literal counts its closing zero, so this is 8 letters plus 1, or 9: both the
// smallest buffer psx_lobby_settle_session_bios accepts and the number of bytes it copies.
constexpr size_t kBiosNameBytes = sizeof "openbios";

// The empty braces zero every member, so numbers read 0 and the char arrays read as empty strings.
// The getters below hand out the addresses of these four records, which stay valid for the whole
// run and must not be written or freed.
const PsxLobbyJoinInfo k_join_info{};
const PsxLobbyMatchCaps k_match_caps{};
const PsxLobbyTurnCredentials k_turn_credentials{};
const PsxLobbyBiosOffer k_bios_offer{};

}  // namespace

extern "C" {

// No delay is added on the way: simulation tick 120 is wire tick 120.
u32 np_sched_wire_for_sim(u32 tick) { return tick; }
int np_sched_real_delay_enabled(void) { return 1; }
// The tick arguments are ignored, so each miss gets the same answer. The reason points to a
// literal, which the caller must not free.
int np_sched_on_remote_miss(u32, u32, u32, u32, u32, const char** reason) {
    if (reason) *reason = "stub";
    return 1;
}
int np_sched_pre_admit(void) { return 0; }
const char* np_sched_admit_stall_tag(void) { return ""; }
// The scheduler keeps no state here, so these calls may come in any order and leave the stall tag
// empty.
void np_sched_bind(void) {}
void np_sched_reset_session(void) {}
void np_sched_sync_delay_from_session(void) {}
void np_sched_note_remote_hit(u32) {}
void np_sched_post_admit(u32) {}
void np_sched_set_admit_stall(const char*) {}
void np_sched_clear_admit_stall(void) {}
void np_sched_note_mispredict(u32) {}
void np_sched_note_episode_boundary(u32) {}
void psx_netplay_timesync_on_episode_boundary(void) {}
void np_sched_arm_absurd_invent_catchup(void) {}

const char* psx_lobby_default_url(void) {
    return psx_env_given(ENV_PSX_NET_LOBBY_URL) ? psx_env_text(ENV_PSX_NET_LOBBY_URL) : kBuiltinLobbyUrl;
}
// Requests fail with -1 and never read their arguments, while the state questions further down
// answer 0.
int psx_lobby_connect(const char*) { return -1; }
int psx_lobby_create(const char*) { return -1; }
int psx_lobby_join(const char*) { return -1; }
int psx_lobby_leave(void) { return -1; }
int psx_lobby_kick(const char*) { return -1; }
int psx_lobby_move_member(const char*, int) { return -1; }
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps*) { return -1; }
// A 0 here would read as a real latency of no milliseconds.
int psx_lobby_member_latency_ms(int) { return -1; }
int psx_lobby_send_signal(const char*, const char*) { return -1; }
int psx_lobby_request_turn_credentials(void) { return -1; }
int psx_lobby_request_start(void) { return -1; }
// The installed table decides; its neutral entry refuses with -1.
int psx_lobby_set_ready(const char* state) { return g_psx_netplay_transport->lobby_set_ready(state); }
int psx_lobby_connected(void) { return 0; }
int psx_lobby_connecting(void) { return 0; }
int psx_lobby_list_count(void) { return 0; }
int psx_lobby_in_lobby(void) { return 0; }
int psx_lobby_is_host(void) { return 0; }
int psx_lobby_member_count(void) { return 0; }
int psx_lobby_member_is_host(int) { return 0; }
// The buffer is left untouched, so its content means nothing after the 0.
int psx_lobby_poll_signal(char*, size_t) { return 0; }
int psx_lobby_local_ready(void) { return 0; }
int psx_lobby_all_ready(void) { return 0; }
int psx_lobby_launch_pending(void) { return 0; }
// Every index gives null, in step with the counts of 0: a loop bounded by the count never gets
// here, and a direct call has to check the result.
const PsxLobbyEntry* psx_lobby_list_get(int) { return nullptr; }
const PsxLobbyEntry* psx_lobby_member_get(int) { return nullptr; }
const char* psx_lobby_display_name(void) { return ""; }
const char* psx_lobby_player_id(void) { return ""; }
const char* psx_lobby_host_player_id(void) { return ""; }
const char* psx_lobby_disc_fp(void) { return ""; }
const char* psx_lobby_game_version(void) { return "0.1.0"; }
const PsxLobbyJoinInfo* psx_lobby_join_info(void) { return &k_join_info; }
const PsxLobbyMatchCaps* psx_lobby_match_caps(void) { return &k_match_caps; }
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void) { return &k_turn_credentials; }
const PsxLobbyBiosOffer* psx_lobby_bios_offer(void) { return &k_bios_offer; }

// The offer is not read and may be null. A size of 9 succeeds; a size of 8 returns -1 and leaves
// the buffer as it was, so a cut-off name is never stored.
int psx_lobby_settle_session_bios(char* buf, size_t size, const PsxLobbyBiosOffer*) {
    if (!buf || size < kBiosNameBytes) return -1;
    std::memcpy(buf, "openbios", kBiosNameBytes);
    return 0;
}

// Goes to the installed transport, as clearing the pending launch does; with the neutral table
// both do nothing.
void psx_lobby_disconnect(void) { g_psx_netplay_transport->lobby_disconnect(); }
void psx_lobby_set_display_name(const char*) {}
void psx_lobby_pump(void) {}
void psx_lobby_request_list(void) {}
void psx_lobby_set_game_identity(const char*, const char*) {}
void psx_lobby_set_disc_fp(const char*) {}
void psx_lobby_set_max_slots(int) {}
void psx_lobby_resume_waiting_room_rtt(void) {}
void psx_lobby_clear_signals(void) {}
void psx_lobby_set_ice_signal_accept(int) {}
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer*) {}
void psx_lobby_clear_launch_pending(void) { g_psx_netplay_transport->lobby_clear_launch_pending(); }

}  // extern "C"
