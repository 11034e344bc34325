/* Save states, rewind and the determinism self-check as the interrupt check
 * point and the cycle core use them: their polls and the self-check's state. */
#ifndef PSX_SAVESTATE_H
#define PSX_SAVESTATE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* At the interrupt check point: performs a pending save or load. A load
 * leaves guest execution through the scheduler's resume escape. */
void savestate_poll(struct CPUState* cpu, u32 pc);
/* At the interrupt check point: captures rewind history, performs a
 * requested rewind load. */
void psx_rewind_poll(struct CPUState* cpu, u32 pc);
/* At the interrupt check point: takes or replays the self-check's snapshots. */
void psx_selfcheck_poll(struct CPUState* cpu, u32 pc);
/* 1 while the self-check runs (disables the idle skip, selects same-thread
 * restore mode 3). */
i32 psx_selfcheck_enabled(void);

/* Installs the polls, the self-check query and the boot-state capture into
 * the machine (runtime/core/state_hooks.h). */
void psx_state_attach(void);

PSX_EXTERN_C_END

#endif
