// No rewind history: nothing is captured and no rewind load is ever requested.
#include "state/savestate.h"

extern "C" void psx_rewind_poll(struct CPUState* cpu, u32 pc) {
    (void)cpu;
    (void)pc;
}
