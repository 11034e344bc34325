/* Mod runtime hooks on guest dispatch, on interpreted function entries, on
 * vblank and on disc sector reads. */
#ifndef PSX_MOD_RUNTIME_H
#define PSX_MOD_RUNTIME_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* Called first for every dispatched guest target; applies a committed mod
 * plan when the game's entry point is first dispatched. */
void mod_runtime_on_dispatch(u32 target);
/* Calls every registered function-entry hook for address, in registration
 * order; nothing for a null record. */
void psx_mod_function_entry(struct CPUState* cpu, u32 address);
/* Calls each active plan plugin's vblank callback, in plan order. */
void mod_runtime_on_vblank(void);
/* Applies the plan's patches to a sector the disc reader has just read; raw
 * is 0 for a 2048-byte user-data buffer, 1 for a 2352-byte sector. */
void mod_runtime_patch_disc_sector(u32 lba, int raw, u8* buffer, u32 size);

/* Installs these hooks into the machine (runtime/core/mod_hooks.h). */
void psx_mods_attach(void);

PSX_EXTERN_C_END

#endif
