/* Neutral stand-in: netplay queries the CD-ROM's bisect log needs
 * until the session front provides them. */
#ifndef PSX_APP_NETPLAY_BISECT_NEUTRAL_H
#define PSX_APP_NETPLAY_BISECT_NEUTRAL_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

u32 psx_netplay_sim_tick(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_cd_bisect_active(void);

PSX_EXTERN_C_END

#endif
