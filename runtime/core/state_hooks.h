/* Save states, rewind, the self-check and the boot-state capture, as the
 * interrupt check point and the cycle core reach them. The state module
 * installs the table; the defaults do nothing. The self-check query on the
 * idle detector's path is asked only while g_psx_selfcheck_armed is set. */
#ifndef PSX_STATE_HOOKS_H
#define PSX_STATE_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* Non-zero while the self-check may run. */
extern i32 g_psx_selfcheck_armed;

typedef struct PsxStateHooks {
    /* Polls at the interrupt check point: a pending save or load, rewind
     * history and loads, the self-check's snapshots. */
    void (*savestate_poll)(struct CPUState* cpu, u32 pc);
    void (*psx_rewind_poll)(struct CPUState* cpu, u32 pc);
    void (*psx_selfcheck_poll)(struct CPUState* cpu, u32 pc);
    /* 1 while the self-check runs. */
    i32 (*psx_selfcheck_enabled)(void);
    /* Writes the armed boot-state capture when the game starts. */
    void (*boot_state_trigger_capture)(struct CPUState* cpu);
} PsxStateHooks;

extern const PsxStateHooks* g_psx_state_hooks;            /* never null */
void psx_state_hooks_install(const PsxStateHooks* hooks); /* null restores the no-op defaults */

/* psx_selfcheck_enabled as the hot paths ask it: through the hook only while armed. */
static inline i32 psx_selfcheck_enabled_if_armed(void) {
    return g_psx_selfcheck_armed && g_psx_state_hooks->psx_selfcheck_enabled();
}

PSX_EXTERN_C_END

#endif
