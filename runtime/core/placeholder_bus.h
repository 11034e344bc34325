/* Placeholder (helper "bus"): MDEC register entry points the bus calls, until
 * the MDEC module provides them. Neutral behaviour only; delete when the real
 * definitions land. */
#ifndef PSX_CORE_PLACEHOLDER_BUS_H
#define PSX_CORE_PLACEHOLDER_BUS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
u32 mdec_read(u32 address);
void mdec_write(u32 address, u32 value);
PSX_EXTERN_C_END

#endif
