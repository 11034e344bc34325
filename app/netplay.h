/* The netplay front: the session and rollback queries the runtime asks at
 * fixed points. This build has no netplay transport or rollback engine, so
 * these answer as when no netplay session runs. The runtime below start-up
 * reaches them through runtime/core/netplay_hooks.h. */
#ifndef PSX_APP_NETPLAY_H
#define PSX_APP_NETPLAY_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* 1 while a netplay session runs. */
int psx_netplay_active(void);
/* Netplay snapshot poll at the interrupt check point. */
void psx_netplay_poll_snap(struct CPUState* cpu, u32 pc);
/* Rollback recovery of a run that ended without a next guest address:
 * non-zero with *out_pc set when it recovered one. */
int psx_netplay_rb_recover_null_pc(struct CPUState* cpu, u32* out_pc);
/* The rollback engine's sticky block resume address (0 when none). */
u32 psx_netplay_rb_sticky_bb_pc(void);
/* The simulation tick, whether a re-simulation runs and whether the CD-ROM
 * bisect log is on (the CD-ROM's netplay bisect log and the crash report). */
u32 psx_netplay_sim_tick(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_cd_bisect_active(void);

/* Installs the front's queries into the machine. */
void psx_netplay_attach(void);

PSX_EXTERN_C_END

#endif
