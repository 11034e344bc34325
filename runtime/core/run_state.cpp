// The run-state variables; see the header for their writers.
#include "runtime/core/run_state.h"

#include "runtime/core/cpu_state.h"

extern "C" {

u64 s_frame_count = 0;

u32 g_debug_last_store_pc = 0;
u32 g_debug_current_func_addr = 0;
i32 g_exec_phase = 0;
// Null until a CPU record is registered, so both accessors below test it on each call.
struct CPUState* debug_cpu_ptr = nullptr;
// By MIPS convention gpr[31] holds the return address and gpr[29] the stack pointer; 0 stands for
// either while no record exists.
u32 debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
u32 debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

u8 in_exception = 0;
i32 psx_get_in_exception(void) { return in_exception; }

i32 g_psx_call_bail = 0;
i32 g_precise_mode = 0;

i32 g_ls_mode = 0;
i32 g_ls_replay_active = 0;
i32 g_ls_suppress_record = 0;

i32 g_ds_recording = 0;

i32 g_ram_read_watch_active = 0;
i32 g_plp_cycle_diag = 0;

}  // extern "C"
