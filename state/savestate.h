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

/* Queues a save or a load of a slot (0..11) for the next interrupt check
 * point; 0 when refused (no slots configured, a bad slot, or a load the run
 * cannot take). */
int savestate_request_save(int slot);
int savestate_request_load(int slot);
/* The request status as JSON members without braces: "generation",
 * "pending", "last_ok", "last_op" ("save" or "load"), "last_slot". */
void savestate_status_json(char* buffer, size_t size);

/* Installs the polls, the self-check query and the boot-state capture into
 * the machine (runtime/core/state_hooks.h). */
void psx_state_attach(void);

PSX_EXTERN_C_END

#endif
