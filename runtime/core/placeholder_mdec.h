/* Placeholder for guest time until the cycle core lands: the neutral
 * behaviour only (time stands still unless a test moves psx_cycle_count).
 * Weak definitions, so the real ones replace them. Delete when the cycle
 * core's header provides these (runtime/core/psx_cycles.h; the MDEC and its
 * tests then include that header instead of this one). */
#ifndef PSX_PLACEHOLDER_MDEC_H
#define PSX_PLACEHOLDER_MDEC_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
extern u64 psx_cycle_count;
u64 psx_get_cycle_count(void);
PSX_EXTERN_C_END

#endif
