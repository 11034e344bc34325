/* Stand-in for the mod runtime's dispatch hook until its owner lands it (then delete this file and its .cpp). */
#ifndef PSX_PLACEHOLDER_EXEC_MODS_H
#define PSX_PLACEHOLDER_EXEC_MODS_H
#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"
PSX_EXTERN_C_BEGIN
void mod_runtime_on_dispatch(u32 target);
PSX_EXTERN_C_END
#endif
