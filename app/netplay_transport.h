/* The netplay transport as the session start, the admit barrier, the return
 * to the lobby and the save-state requests reach it: the members of the
 * session (app/netplay.h) and of the lobby client (app/netplay_lobby.h) whose
 * answers change once a transport runs. Their psx_netplay_* and psx_lobby_*
 * functions ask the installed table; the neutral table answers as this
 * build, which has no transport, always does (no session, a start refused,
 * admission at once). A transport, or a test standing in for one, installs
 * its own entries. */
#ifndef PSX_APP_NETPLAY_TRANSPORT_H
#define PSX_APP_NETPLAY_TRANSPORT_H

#include "app/netplay_config.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct PsxNetPad;

typedef struct PsxNetplayTransport {
    /* Session. */
    int (*active)(void);
    int (*is_host)(void);
    int (*start)(const PsxNetConfig* cfg);
    void (*shutdown)(void);
    int (*local_slot)(void);
    u32 (*sim_tick)(void);
    /* Admission: whether the tick wants the local pad, and the pad it gets. */
    int (*needs_local_sample)(void);
    void (*stage_local)(const struct PsxNetPad* pad);
    int (*peer_disconnected)(u32 timeout_ms);
    int (*poll_admit)(void);
    int (*request_save)(u32 slot);
    int (*request_load)(u32 slot);
    /* Lobby client. */
    int (*lobby_set_ready)(const char* state);
    void (*lobby_clear_launch_pending)(void);
    void (*lobby_disconnect)(void);
} PsxNetplayTransport;

extern const PsxNetplayTransport* g_psx_netplay_transport;              /* never null */
/* Non-null entries replace the installed ones; null restores the neutral table. */
void psx_netplay_transport_install(const PsxNetplayTransport* transport);

PSX_EXTERN_C_END

#endif
