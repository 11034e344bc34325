// Determinism self-check that never runs.
#include "state/savestate.h"

extern "C" {

void psx_selfcheck_poll(struct CPUState* cpu, u32 pc) {
    (void)cpu;
    (void)pc;
}

i32 psx_selfcheck_enabled(void) { return 0; }

}  // extern "C"
