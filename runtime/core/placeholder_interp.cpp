// Placeholder (helper "interp"): weak, neutral parts of the guest exception
// entry until it lands (no handler ever runs here).
#include "runtime/core/placeholder_interp.h"

#define PSX_WEAK __attribute__((weak))

extern "C" {
PSX_WEAK i32 g_rfe_escape_pending = 0;
PSX_WEAK i32 g_exc_escape_reason = 0;
PSX_WEAK i32 psx_interrupts_checked_at_current_cycle(u32) { return 0; }
PSX_WEAK void psx_rfe_mark_escape(void) {}
}
