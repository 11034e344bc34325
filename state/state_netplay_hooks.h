/* The running netplay session, as save states and the save-state menu ask
 * it: whether this side hosts the session, and the host's requests for a
 * save or load that both sides take at the same simulation tick. The netplay
 * front installs the table (psx_netplay_attach); the defaults answer as a
 * side that hosts nothing and takes no request. Whether a session runs at
 * all is psx_netplay_active_if_armed (runtime/core/netplay_hooks.h). */
#ifndef PSX_STATE_NETPLAY_HOOKS_H
#define PSX_STATE_NETPLAY_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct PsxStateNetplayHooks {
    /* 1 when this side hosts the running session. */
    int (*session_host)(void);
    /* Asks the session for a synchronised save (load) of slot; 1 when the
     * session took the request. */
    int (*request_synced_save)(u32 slot);
    int (*request_synced_load)(u32 slot);
} PsxStateNetplayHooks;

extern const PsxStateNetplayHooks* g_psx_state_netplay_hooks;             /* never null */
void psx_state_netplay_hooks_install(const PsxStateNetplayHooks* hooks);  /* null restores the defaults */

/* What became of a save or load the user asked for. */
typedef enum SavestateRequestOutcome {
    SAVESTATE_REQUEST_REFUSED = 0,  /* the slots or the session did not take it */
    SAVESTATE_REQUEST_TAKEN = 1,
    SAVESTATE_REQUEST_GUEST = 2,    /* refused: states are the netplay host's */
} SavestateRequestOutcome;

/* A save (save != 0) or load of slot that the user asks for, sent where it
 * belongs: while a netplay session runs, the host's goes to the session's
 * synchronised request (both sides take it at the same tick) and a guest's
 * is refused; otherwise the save-state slots queue it. */
SavestateRequestOutcome savestate_request_user(int save, int slot);

PSX_EXTERN_C_END

#endif
