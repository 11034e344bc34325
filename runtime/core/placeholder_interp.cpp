// Placeholder (helper "interp"): weak, neutral check points of the guest
// exception entry until they land (no interrupt is ever delivered here).
#include "runtime/core/placeholder_interp.h"

#include "diag/debug_server.h"

#define PSX_WEAK __attribute__((weak))

extern "C" {
PSX_WEAK i32 g_rfe_escape_pending = 0;
PSX_WEAK i32 g_exc_escape_reason = 0;
PSX_WEAK void psx_check_interrupts(CPUState*) {}
PSX_WEAK void psx_check_interrupts_at(CPUState*, u32) {}
PSX_WEAK i32 psx_interrupts_checked_at_current_cycle(u32) { return 0; }
PSX_WEAK void psx_exception_longjmp(void) { psx_fatal_halt("exception escape without a handler"); }
PSX_WEAK void psx_rfe_escape_check(CPUState*) {}
PSX_WEAK void psx_rfe_mark_escape(void) {}
}
