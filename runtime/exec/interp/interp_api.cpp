// The stand-alone interpreter is not part of this build; its interface
// links and answers that nothing ran, no breakpoint exists and no trace was
// kept.
#include "runtime/exec/interp/interp_api.h"

extern "C" {

void interp_init(CPUState*) {}
int interp_step(CPUState*) { return 0; }
int interp_run(CPUState*, u32) { return 0; }
int interp_hit_breakpoint(void) { return 0; }
u32 interp_break_add(u32) { return INTERP_NO_BREAKPOINT; }
int interp_break_remove(u32) { return 0; }
void interp_break_clear_all(void) {}
void interp_trace_enable(int) {}
u32 interp_trace_count(void) { return 0; }
const InterpTraceEntry* interp_trace_get(u32) { return nullptr; }

}  // extern "C"
