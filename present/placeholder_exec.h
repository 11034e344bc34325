/* Stand-in for the presenter's host frame counter until its owner lands it (then delete this file and its .cpp). */
#ifndef PSX_PLACEHOLDER_EXEC_PRESENT_H
#define PSX_PLACEHOLDER_EXEC_PRESENT_H
#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"
PSX_EXTERN_C_BEGIN
extern u64 s_frame_count;
PSX_EXTERN_C_END
#endif
