// The services the interpreter calls, from their owners' headers (and, while
// one is not in the tree yet, from the neutral stand-in beside it).
#ifndef PSX_DIRTY_RAM_INTERP_DEPS_CPP_H
#define PSX_DIRTY_RAM_INTERP_DEPS_CPP_H

#include "runtime/exec/cpu_state.h"

#include "runtime/core/code_guard.h"
#include "runtime/gte/gte.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/precision/pgxp.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/dma.h"

#include "runtime/exec/bios_backend.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/traps.h"

// The asynchronous-return address kept by the trap code.
extern "C" u32 g_async_rfe_resume_pc;

#include "diag/debug_server.h"
#include "runtime/gpu/ws_sites.h"

#include "mods/mod_runtime.h"
#include "overlay/overlay_loader.h"
#include "present/host_present.h"

#endif
