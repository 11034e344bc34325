/* The ordered teardown of the runtime, shared by the guest's normal end, the
 * quit paths of the frame work and the netplay soft exit. */
#ifndef PSX_APP_SHUTDOWN_H
#define PSX_APP_SHUTDOWN_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Flushes the memory cards and stops what the session started; releases
 * only what exists, so any of its callers may reach it, more than once. */
void shutdown_runtime(void);

PSX_EXTERN_C_END

#endif
