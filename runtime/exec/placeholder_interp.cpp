// Placeholder (helper "interp"): a weak, neutral SYSCALL until the trap
// module defines it: nothing is entered, execution goes on after the word.
#include "runtime/exec/placeholder_interp.h"

extern "C" __attribute__((weak)) int psx_syscall(CPUState* cpu, u32) {
    cpu->pc = 0;
    return 0;
}
