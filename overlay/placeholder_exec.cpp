// Neutral stand-in: does nothing and reports nothing happened.
#include "overlay/placeholder_exec.h"
extern "C" {
i32 g_call_unit_depth = 0;
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
}
