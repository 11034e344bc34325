/* Placeholder declaration of the mod vblank hook, until mods/mod_runtime.h
 * lands. */
#ifndef PSX_MODS_PLACEHOLDER_GPU_H
#define PSX_MODS_PLACEHOLDER_GPU_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
void mod_runtime_on_vblank(void);
PSX_EXTERN_C_END

#endif
