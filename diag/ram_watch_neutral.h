/* Neutral stand-in: the RAM read-watch switch the memory bus reads,
 * until the debug server provides it. Neutral behaviour only (never set);
 * delete when the real definition lands. */
#ifndef PSX_DIAG_RAM_WATCH_NEUTRAL_H
#define PSX_DIAG_RAM_WATCH_NEUTRAL_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
extern i32 g_ram_read_watch_active;
PSX_EXTERN_C_END

#endif
