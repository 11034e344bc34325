/* Placeholder (helper "interp"): the diagnostics services the interpreter
 * calls, declared here only while diag/debug_server.h is not in the tree.
 * Delete once the real definitions have landed. */
#ifndef PSX_DIAG_PLACEHOLDER_INTERP_H
#define PSX_DIAG_PLACEHOLDER_INTERP_H

#include "runtime/core/psx_types.h"

#if __has_include("diag/debug_server.h")
#include "diag/debug_server.h"
#else
PSX_EXTERN_C_BEGIN
PSX_NORETURN void psx_fatal_halt(const char* reason);
void debug_server_poll(void);
void debug_server_wait_if_paused(void);
PSX_EXTERN_C_END
#endif

#endif
