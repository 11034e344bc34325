/* Stand-in declaration until the cycle core provides the GTE busy-time
 * setter. Delete together with placeholder_gte.cpp when psx_cycles.h lands. */
#ifndef PSX_CORE_PLACEHOLDER_GTE_H
#define PSX_CORE_PLACEHOLDER_GTE_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"

PSX_EXTERN_C_BEGIN

u64 psx_gte_set(CPUState* cpu, u32 latency);

PSX_EXTERN_C_END

#endif
