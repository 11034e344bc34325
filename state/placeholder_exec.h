/* Stand-in for the boot-state capture until its owner lands it (then delete this file and its .cpp). */
#ifndef PSX_PLACEHOLDER_EXEC_STATE_H
#define PSX_PLACEHOLDER_EXEC_STATE_H
#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"
PSX_EXTERN_C_BEGIN
void boot_state_trigger_capture(CPUState* cpu);
PSX_EXTERN_C_END
#endif
