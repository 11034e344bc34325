/* Neutral stand-in until the mod runtime lands: the disc sector-patch hook that
 * the disc reader calls after every successful sector read. */
#ifndef PSX_MODS_DISC_PATCH_NEUTRAL_H
#define PSX_MODS_DISC_PATCH_NEUTRAL_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* raw is 0 for a 2048-byte user-data buffer, 1 for a 2352-byte sector. */
void mod_runtime_patch_disc_sector(u32 lba, int raw, u8* buffer, u32 size);

PSX_EXTERN_C_END

#endif
