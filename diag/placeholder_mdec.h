/* Placeholder for the program stop until the debug server lands: the neutral
 * behaviour only (print the reason, exit with status 1). Weak, so the real
 * definition replaces it. Delete when diag/debug_server.h provides it. */
#ifndef PSX_DIAG_PLACEHOLDER_MDEC_H
#define PSX_DIAG_PLACEHOLDER_MDEC_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
PSX_NORETURN void psx_fatal_halt(const char* reason);
PSX_EXTERN_C_END

#endif
