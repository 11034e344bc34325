// The services the interpreter calls: those of the layers below from their
// owners' headers, those of the modules above through the core's hook tables.
#ifndef PSX_INTERP_DEPS_CPP_H
#define PSX_INTERP_DEPS_CPP_H

#include "runtime/core/cpu_state.h"

#include "runtime/core/code_guard.h"
#include "runtime/gte/gte.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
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

#include "runtime/core/diag_hooks.h"
#include "runtime/core/fatal.h"
#include "runtime/core/mod_hooks.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/gpu/ws_sites.h"

#endif
