/* The mod runtime's C hooks: the committed plan takes effect through them at
 * fixed moments of the emulation. Executable writes are applied when the
 * game first dispatches its entry address (behind their guards), disc writes
 * and overlays on every sector read once disc patching is on, and the plan's
 * plugins run at activation and at every vblank. The session that commits
 * the plan is mods/mod_session.h. Main thread only. */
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
/* After a machine snapshot was restored: checks the executable guards again
 * (tolerating the plan's own bytes) and applies the writes again. */
void mod_runtime_on_savestate_loaded(void);
/* Calls each active plan plugin's activation callback, in plan order. */
void mod_runtime_activate_plugins(void);
/* Turns sector patching on for the session (start-up, just before the
 * CD-ROM starts reading). */
void mod_runtime_enable_disc_patches(void);

/* Installs these hooks into the machine (runtime/core/mod_hooks.h). */
void psx_mods_attach(void);

PSX_EXTERN_C_END

#endif
