/* The netplay front's queries, as the runtime below start-up asks them. The
 * front installs the table (psx_app_attach); the defaults answer as when no
 * session runs. The queries on hot paths (every interrupt check) are asked
 * only while g_psx_netplay_armed is set, which the front sets while a session
 * may run. */
#ifndef PSX_NETPLAY_HOOKS_H
#define PSX_NETPLAY_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* Non-zero while a netplay session may run. */
extern i32 g_psx_netplay_armed;

typedef struct PsxNetplayHooks {
    /* 1 while a netplay session runs. */
    int (*psx_netplay_active)(void);
    /* Netplay snapshot poll at the interrupt check point. */
    void (*psx_netplay_poll_snap)(struct CPUState* cpu, u32 pc);
    /* Rollback recovery of a run that ended without a next guest address. */
    int (*psx_netplay_rb_recover_null_pc)(struct CPUState* cpu, u32* out_pc);
    /* The rollback engine's sticky block resume address (0 when none). */
    u32 (*psx_netplay_rb_sticky_bb_pc)(void);
    /* Simulation tick, re-simulation and CD-ROM bisect state (CD-ROM log). */
    u32 (*psx_netplay_sim_tick)(void);
    int (*psx_netplay_is_resimulating)(void);
    int (*psx_netplay_cd_bisect_active)(void);
} PsxNetplayHooks;

extern const PsxNetplayHooks* g_psx_netplay_hooks;            /* never null */
void psx_netplay_hooks_install(const PsxNetplayHooks* hooks); /* null restores the no-op defaults */

/* psx_netplay_active as the hot paths ask it: through the hook only while armed. */
static inline int psx_netplay_active_if_armed(void) {
    return g_psx_netplay_armed && g_psx_netplay_hooks->psx_netplay_active();
}

PSX_EXTERN_C_END

#endif
