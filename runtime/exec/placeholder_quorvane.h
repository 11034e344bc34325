/* Placeholder (helper "quorvane"): declarations generated code needs whose
 * owners have not put them in a header yet; the neutral definition of the
 * one still missing is in placeholder_quorvane.cpp (weak, so the real one
 * wins). Delete each line when its owner's header provides it. */
#ifndef PSX_EXEC_PLACEHOLDER_QUORVANE_H
#define PSX_EXEC_PLACEHOLDER_QUORVANE_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"

PSX_EXTERN_C_BEGIN

/* Interrupt check points and handler escapes (the guest exception entry). */
void psx_check_interrupts_at(CPUState* cpu, u32 resume_pc);
void psx_rfe_mark_escape(void);
void psx_restore_state_escape(void);

PSX_EXTERN_C_END

#endif
