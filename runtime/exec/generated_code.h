/* The one header every generated source file includes: the CPU record, the
 * static inline charging, load, fetch and unaligned-access helpers (each
 * generated file gets its own copies), the dispatch-table row types and the
 * runtime entry points that generated code calls. Compiles as C11 and C++. */
#ifndef PSX_GENERATED_CODE_H
#define PSX_GENERATED_CODE_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/gte.h"
#include "runtime/core/gte_precision.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/traps.h"
#include "runtime/exec/psx_unaligned.h"
#include "runtime/exec/dirty_ram_interp.h"
#include "runtime/exec/placeholder_quorvane.h"

#endif
