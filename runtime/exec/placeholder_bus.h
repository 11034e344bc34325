/* Placeholder (helper "bus"): the code-execution names the guest machine core
 * reads. Everything it stood in for has landed; this header only forwards to
 * the owners' headers until its includers name them directly. */
#ifndef PSX_EXEC_PLACEHOLDER_BUS_H
#define PSX_EXEC_PLACEHOLDER_BUS_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/dirty_ram_interp.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/lockstep.h"

#endif
