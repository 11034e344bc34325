/* Placeholder declarations of execution-state globals the GPU reads and
 * writes, until they land in their own headers. */
#ifndef PSX_EXEC_PLACEHOLDER_GPU_H
#define PSX_EXEC_PLACEHOLDER_GPU_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/dirty_ram_interp.h"

PSX_EXTERN_C_BEGIN
extern u32 g_debug_last_store_pc;
extern u32 g_debug_current_func_addr;
PSX_EXTERN_C_END

#endif
