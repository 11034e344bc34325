// Neutral stand-ins (see placeholder_exec.h).
#include "runtime/core/placeholder_exec.h"

#include "diag/debug_server.h"

extern "C" {
void psx_check_interrupts(CPUState*) {}
void psx_check_interrupts_at(CPUState*, u32) {}
void psx_check_interrupts_dispatch_entry(CPUState*, u32) {}
void psx_rfe_escape_check(CPUState*) {}
void psx_irq_arm_compiled_resume_pc(u32) {}
// No handler ever runs here, so there is no handler frame to leave.
void psx_exception_longjmp(void) { psx_fatal_halt("exception escape with no handler running"); }
}
