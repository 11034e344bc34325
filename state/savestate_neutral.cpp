// No save-state slots: nothing is ever queued, so the poll has nothing to do.
#include "state/savestate.h"

extern "C" void savestate_poll(struct CPUState* cpu, u32 pc) {
    (void)cpu;
    (void)pc;
}
