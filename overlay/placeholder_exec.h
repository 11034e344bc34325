/* Stand-in for the overlay loader's escape clean-up until its owner lands it (then delete this file and its .cpp). */
#ifndef PSX_PLACEHOLDER_EXEC_OVERLAY_H
#define PSX_PLACEHOLDER_EXEC_OVERLAY_H
#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"
PSX_EXTERN_C_BEGIN
extern i32 g_call_unit_depth;
void overlay_loader_shadow_scheduler_escape_fixup(void);
PSX_EXTERN_C_END
#endif
