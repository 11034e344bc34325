/* Placeholder for the runtime teardown until the start-up module provides it. */
#ifndef PSX_APP_PLACEHOLDER_PRESENT_H
#define PSX_APP_PLACEHOLDER_PRESENT_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
void shutdown_runtime(void);
PSX_EXTERN_C_END

#endif
