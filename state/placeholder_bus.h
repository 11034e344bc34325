/* Placeholder (helper "bus"): the self-check state the guest machine core
 * reads, until the save-state module provides it. Delete when it lands. */
#ifndef PSX_STATE_PLACEHOLDER_BUS_H
#define PSX_STATE_PLACEHOLDER_BUS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
i32 psx_selfcheck_enabled(void);
PSX_EXTERN_C_END

#endif
