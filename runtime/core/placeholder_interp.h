/* Placeholder (helper "interp"): the parts of the guest exception entry that
 * the interpreter calls and that no header offers yet (the check points
 * themselves stand in runtime/core/placeholder_exec.h). The definitions in
 * placeholder_interp.cpp are weak and neutral; delete both files once the
 * exception entry lands in interrupts.h. */
#ifndef PSX_CORE_PLACEHOLDER_INTERP_H
#define PSX_CORE_PLACEHOLDER_INTERP_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"

PSX_EXTERN_C_BEGIN

extern i32 g_rfe_escape_pending;
extern i32 g_exc_escape_reason;
i32 psx_interrupts_checked_at_current_cycle(u32 pc);
void psx_rfe_mark_escape(void);

PSX_EXTERN_C_END

#endif
