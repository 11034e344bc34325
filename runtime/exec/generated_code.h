/* The one header every generated source file includes: the CPU record, the
 * static inline charging, load, fetch and unaligned-access helpers (each
 * generated file gets its own copies), and the runtime entry points that
 * generated code calls. Compiles as C11 and C++. */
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
#if __has_include("runtime/exec/dispatch.h")
#include "runtime/exec/dispatch.h"
#endif
#if __has_include("runtime/exec/traps.h")
#include "runtime/exec/traps.h"
#endif
#if __has_include("runtime/exec/psx_unaligned.h")
#include "runtime/exec/psx_unaligned.h"
#define PSX_GENERATED_HAVE_UNALIGNED 1
#endif
#include "runtime/exec/placeholder_quorvane.h"

#endif
