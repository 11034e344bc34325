// Neutral stand-in: no interpreter, so nothing is ever handled here.
#include "runtime/exec/placeholder_exec.h"
extern "C" {
i32 g_psx_precise_slice = 0;
i32 g_exec_phase = 0;
i32 g_insn_log_frozen = 0;
u32 g_dirty_safe_resume_pc = 0;
u32 g_cosim_dirty_pump_site = 0;
i32 g_dirty_interp_active = 0;
int dirty_ram_dispatch(CPUState*, u32, u32) { return 0; }
int psx_slice_block_impl(CPUState*, u32, u32, int) { return 0; }
void ls_note_exception_entry(void) {}
}
