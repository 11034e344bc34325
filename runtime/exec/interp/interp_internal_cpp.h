// State shared between the interpreter's source files (not part of its
// public interface).
#ifndef PSX_INTERP_INTERNAL_CPP_H
#define PSX_INTERP_INTERNAL_CPP_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

namespace psx_interp {

// The load-delay slot: a kernel/ROM load whose value lands one instruction
// late. A value-initialised slot is the empty one.
struct LoadDelaySlot {
    u8 armed = 0;
    u8 age = 0;  // 1 once the delay-slot instruction has executed
    u32 reg = 0;
    u32 value = 0;
};
extern LoadDelaySlot g_ld;
// Set when an instruction raised an address-error exception.
extern int g_exc_raised;
// Set when the instruction just executed (not its delay slot) was not
// supported; the caller clears it before each instruction.
extern int g_unsupported_now;
// Outcome code of the last dispatch_nonlocal_call (11, 12, 13 + 256 x result).
extern u32 g_interp_nonlocal_code;

const u8* ram_base();
// Writes a pending load into its register (r0 stays 0) and clears the slot.
void ld_write_pending(CPUState* cpu);
void report_unsupported(u32 pc, u32 word, const char* reason);

}  // namespace psx_interp

#endif
