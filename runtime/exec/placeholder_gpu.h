/* Placeholder declarations of execution-state globals the GPU reads and
 * writes, until they land in their own headers. */
#ifndef PSX_EXEC_PLACEHOLDER_GPU_H
#define PSX_EXEC_PLACEHOLDER_GPU_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/dispatch.h" /* g_debug_last_store_pc, g_debug_current_func_addr */

PSX_EXTERN_C_BEGIN
extern i32 g_exec_phase;
PSX_EXTERN_C_END

#endif
