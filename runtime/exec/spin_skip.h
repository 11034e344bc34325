/* Spin loops of generated code: a loop that only computes registers from
 * unchanged inputs and reads RAM (the translator marks such loops) repeats
 * each pass exactly until an interrupt, a device event or a maintenance poll
 * changes something. Once two passes in a row have left the CPU as they found
 * it, whole passes are skipped: their cycles and their quiet interrupt checks
 * are counted at once, ending before the next device service and before the
 * next maintenance poll, so everything afterwards happens at the same cycle
 * and check as without the skip. */
#ifndef PSX_SPIN_SKIP_H
#define PSX_SPIN_SKIP_H

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Head of the spin loop whose passes are being compared; generated code
 * clears it wherever flow leaves a spin loop. */
extern u32 g_psx_spin_head;

/* Called by generated code at the back edge of a spin loop, after its
 * interrupt check point. */
void psx_spin_pass(CPUState *cpu, u32 head);

/* Passes skipped so far (diagnostics and tests). */
u64 psx_spin_skipped_passes(void);
/* Tests: 0 turns the skip off (passes still run one by one), 1 on again. */
void psx_spin_skip_set_enabled(int on);

PSX_EXTERN_C_END

#endif
