/* The mod runtime's hooks in the machine: disc sector patches, the entry
 * apply at dispatch, interpreter function entries and the vblank hook. The
 * mods module installs the table; the defaults change nothing. The
 * per-dispatch and per-entry hooks are called only while g_psx_mod_armed is
 * set, which the mod runtime sets while a committed plan has work. */
#ifndef PSX_MOD_HOOKS_H
#define PSX_MOD_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* Non-zero while the mod runtime has per-dispatch work. */
extern i32 g_psx_mod_armed;

typedef struct PsxModHooks {
    /* Applies the plan's patches to one sector just read. */
    void (*mod_runtime_patch_disc_sector)(u32 lba, int raw, u8* buffer, u32 size);
    /* Every dispatched guest target, first thing. */
    void (*mod_runtime_on_dispatch)(u32 target);
    /* Every interpreted function entry. */
    void (*psx_mod_function_entry)(struct CPUState* cpu, u32 address);
    /* Every guest vblank. */
    void (*mod_runtime_on_vblank)(void);
} PsxModHooks;

extern const PsxModHooks* g_psx_mod_hooks;            /* never null */
void psx_mod_hooks_install(const PsxModHooks* hooks); /* null restores the no-op defaults */

PSX_EXTERN_C_END

#endif
