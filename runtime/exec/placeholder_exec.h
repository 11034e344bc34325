/* Stand-in for the fallback interpreter's entry points and state until the
 * interpreter lands (then delete this file and its .cpp). It interprets
 * nothing: every address handed to it is reported as not handled, and no
 * interpreter pump is ever active. */
#ifndef PSX_EXEC_PLACEHOLDER_EXEC_H
#define PSX_EXEC_PLACEHOLDER_EXEC_H
#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"
PSX_EXTERN_C_BEGIN
extern i32 g_psx_precise_slice;
extern i32 g_exec_phase;
extern u32 g_dirty_safe_resume_pc;
extern u32 g_cosim_dirty_pump_site;
extern i32 g_dirty_interp_active;
int dirty_ram_dispatch(CPUState* cpu, u32 target, u32 return_to);
int psx_slice_block_impl(CPUState* cpu, u32 block_pc, u32 cost, int force);
void ls_note_exception_entry(void);
PSX_EXTERN_C_END
#endif
