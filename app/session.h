/* Start-up and session services the guest machine calls at fixed points: the
 * netplay front. This build has no netplay transport or rollback engine, so
 * these answer as when no netplay session runs. */
#ifndef PSX_APP_SESSION_H
#define PSX_APP_SESSION_H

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

PSX_EXTERN_C_END

#endif
