/* Placeholder (helper "bus"): the host frame counter the guest machine core
 * stamps its rings with, until the presenter provides it. Delete when it
 * lands. */
#ifndef PSX_PRESENT_PLACEHOLDER_BUS_H
#define PSX_PRESENT_PLACEHOLDER_BUS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
extern u64 s_frame_count;
PSX_EXTERN_C_END

#endif
