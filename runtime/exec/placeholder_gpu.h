/* Execution-state globals the GPU reads and writes. They have landed; this
 * header only forwards to the owners' headers until its includers name them
 * directly. */
#ifndef PSX_EXEC_PLACEHOLDER_GPU_H
#define PSX_EXEC_PLACEHOLDER_GPU_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/dirty_ram_interp.h" /* g_exec_phase */
#include "runtime/exec/dispatch.h" /* g_debug_last_store_pc, g_debug_current_func_addr */

#endif
