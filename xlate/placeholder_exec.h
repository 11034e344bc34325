/* Stand-in for the text translation's dispatch hook until its owner lands it (then delete this file and its .cpp). */
#ifndef PSX_PLACEHOLDER_EXEC_XLATE_H
#define PSX_PLACEHOLDER_EXEC_XLATE_H
#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"
PSX_EXTERN_C_BEGIN
void text_xlate_on_dispatch(CPUState* cpu, u32 target);
PSX_EXTERN_C_END
#endif
