/* Stand-in declaration until the diagnostics module provides the fatal stop.
 * Delete together with placeholder_gte.cpp when diag/debug_server.h lands. */
#ifndef PSX_DIAG_PLACEHOLDER_GTE_H
#define PSX_DIAG_PLACEHOLDER_GTE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

PSX_NORETURN void psx_fatal_halt(const char* reason);

PSX_EXTERN_C_END

#endif
