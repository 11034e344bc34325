/* Placeholder (helper "interp"): the guest exception entry's check points and
 * escapes that the interpreter calls, until they land in interrupts.h. The
 * definitions in placeholder_interp.cpp are weak and neutral (no interrupt is
 * ever delivered); delete both files once the real ones have landed. */
#ifndef PSX_CORE_PLACEHOLDER_INTERP_H
#define PSX_CORE_PLACEHOLDER_INTERP_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"

PSX_EXTERN_C_BEGIN

extern i32 g_rfe_escape_pending;
extern i32 g_exc_escape_reason;
void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, u32 resume_pc);
i32 psx_interrupts_checked_at_current_cycle(u32 pc);
PSX_NORETURN void psx_exception_longjmp(void);
void psx_rfe_escape_check(CPUState* cpu);
void psx_rfe_mark_escape(void);

PSX_EXTERN_C_END

#endif
