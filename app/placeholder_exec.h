/* Stand-in for the netplay front's null-address recovery until its owner lands it (then delete this file and its .cpp). */
#ifndef PSX_PLACEHOLDER_EXEC_APP_H
#define PSX_PLACEHOLDER_EXEC_APP_H
#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"
PSX_EXTERN_C_BEGIN
int psx_netplay_rb_recover_null_pc(CPUState* cpu, u32* out_pc);
PSX_EXTERN_C_END
#endif
