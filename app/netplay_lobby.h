/* The netplay input scheduler and the lobby client of a build without a
 * transport: the scheduler keeps the simulation tick as the wire tick and
 * admits nothing by itself; the lobby refuses every request and reports no
 * connection, no rooms and no members. */
#ifndef PSX_APP_NETPLAY_LOBBY_H
#define PSX_APP_NETPLAY_LOBBY_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* ---- Input scheduler ---------------------------------------------------- */

u32 np_sched_wire_for_sim(u32 tick); /* the tick unchanged */
int np_sched_real_delay_enabled(void); /* 1 */
/* Sets *reason to "stub" when reason is given; returns 1. */
int np_sched_on_remote_miss(u32 tick, u32 wire, u32 local_tick, u32 remote_tick, u32 lead, const char** reason);
int np_sched_pre_admit(void);            /* 0 */
const char* np_sched_admit_stall_tag(void); /* "" */
void np_sched_bind(void);
void np_sched_reset_session(void);
void np_sched_sync_delay_from_session(void);
void np_sched_note_remote_hit(u32 tick);
void np_sched_post_admit(u32 tick);
void np_sched_set_admit_stall(const char* tag);
void np_sched_clear_admit_stall(void);
void np_sched_note_mispredict(u32 tick);
void np_sched_note_episode_boundary(u32 tick);
void psx_netplay_timesync_on_episode_boundary(void);
void np_sched_arm_absurd_invent_catchup(void);

/* ---- Lobby client --------------------------------------------------------- */

typedef struct PsxLobbyJoinInfo {
    char room[64];
    char host[64];
    i32 slot;
    u32 session_id;
} PsxLobbyJoinInfo;
typedef struct PsxLobbyMatchCaps {
    i32 max_slots;
    i32 rollback;
    char game_id[32];
    char version[16];
} PsxLobbyMatchCaps;
typedef struct PsxLobbyTurnCredentials {
    char url[128];
    char user[64];
    char password[64];
} PsxLobbyTurnCredentials;
typedef struct PsxLobbyBiosOffer {
    char kind[16];
    u32 crc32;
} PsxLobbyBiosOffer;
typedef struct PsxLobbyEntry {
    char id[64];
    char name[64];
    i32 members;
} PsxLobbyEntry;

/* PSX_NET_LOBBY_URL when set and not empty, else the built-in address
 * (scheme "ws", port 8765). */
const char* psx_lobby_default_url(void);
int psx_lobby_connect(const char* url);      /* -1 */
int psx_lobby_create(const char* name);      /* -1 */
int psx_lobby_join(const char* id);          /* -1 */
int psx_lobby_leave(void);                   /* -1 */
int psx_lobby_kick(const char* player);      /* -1 */
int psx_lobby_move_member(const char* player, int slot); /* -1 */
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps); /* -1 */
int psx_lobby_member_latency_ms(int index);  /* -1 */
int psx_lobby_send_signal(const char* to, const char* text); /* -1 */
int psx_lobby_request_turn_credentials(void); /* -1 */
int psx_lobby_request_start(void);           /* -1 */
int psx_lobby_set_ready(const char* state);  /* -1 */
int psx_lobby_connected(void);               /* 0 */
int psx_lobby_connecting(void);              /* 0 */
int psx_lobby_list_count(void);              /* 0 */
int psx_lobby_in_lobby(void);                /* 0 */
int psx_lobby_is_host(void);                 /* 0 */
int psx_lobby_member_count(void);            /* 0 */
int psx_lobby_member_is_host(int index);     /* 0 */
int psx_lobby_poll_signal(char* buf, size_t size); /* 0 */
int psx_lobby_local_ready(void);             /* 0 */
int psx_lobby_all_ready(void);               /* 0 */
int psx_lobby_launch_pending(void);          /* 0 */
const PsxLobbyEntry* psx_lobby_list_get(int index);   /* null */
const PsxLobbyEntry* psx_lobby_member_get(int index); /* null */
const char* psx_lobby_display_name(void);    /* "" */
const char* psx_lobby_player_id(void);       /* "" */
const char* psx_lobby_host_player_id(void);  /* "" */
const char* psx_lobby_disc_fp(void);         /* "" */
const char* psx_lobby_game_version(void);    /* "0.1.0" */
const PsxLobbyJoinInfo* psx_lobby_join_info(void);            /* all zero */
const PsxLobbyMatchCaps* psx_lobby_match_caps(void);          /* all zero */
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void); /* all zero */
const PsxLobbyBiosOffer* psx_lobby_bios_offer(void);          /* all zero */
/* -1 when buf is null or size below 9; else "openbios" into buf and 0: a
 * session always settles on the built-in BIOS. */
int psx_lobby_settle_session_bios(char* buf, size_t size, const PsxLobbyBiosOffer* offer);
void psx_lobby_disconnect(void);
void psx_lobby_set_display_name(const char* name);
void psx_lobby_pump(void);
void psx_lobby_request_list(void);
void psx_lobby_set_game_identity(const char* id, const char* version);
void psx_lobby_set_disc_fp(const char* fingerprint);
void psx_lobby_set_max_slots(int slots);
void psx_lobby_resume_waiting_room_rtt(void);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(int on);
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer* offer);
void psx_lobby_clear_launch_pending(void);

PSX_EXTERN_C_END

#endif
