/* Placeholder declarations of the netplay front's queries, until
 * app/session.h lands. */
#ifndef PSX_APP_PLACEHOLDER_GPU_H
#define PSX_APP_PLACEHOLDER_GPU_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
int psx_netplay_active(void);
u32 psx_netplay_rb_sticky_bb_pc(void);
PSX_EXTERN_C_END

#endif
