/* Stand-ins for the interrupt check points and handler escapes until the
 * guest exception entry lands in interrupts.h (then delete this file and its
 * .cpp). Neutral: no interrupt is ever delivered, no handler ever runs. */
#ifndef PSX_CORE_PLACEHOLDER_EXEC_H
#define PSX_CORE_PLACEHOLDER_EXEC_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"

PSX_EXTERN_C_BEGIN

void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, u32 resume_pc);
void psx_check_interrupts_dispatch_entry(CPUState* cpu, u32 address);
void psx_rfe_escape_check(CPUState* cpu);
void psx_irq_arm_compiled_resume_pc(u32 pc);
PSX_NORETURN void psx_exception_longjmp(void);

PSX_EXTERN_C_END

#endif
