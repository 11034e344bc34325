// Placeholder (helper "quorvane"): neutral stand-in for the handler escape
// generated code calls after the guest's restore-state routine, until the
// guest exception entry lands. Weak: the real definition wins.
#include "runtime/exec/placeholder_quorvane.h"

extern "C" {
__attribute__((weak)) void psx_restore_state_escape(void) {}
}
