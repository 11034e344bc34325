/* Text translation's hooks in the machine. The translation module installs
 * the table; the defaults change nothing. The per-dispatch hook is called only
 * while g_psx_xlate_armed is set, which the module sets while a language is
 * loaded. */
#ifndef PSX_XLATE_HOOKS_H
#define PSX_XLATE_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* Non-zero while a translation language is loaded. */
extern i32 g_psx_xlate_armed;

typedef struct PsxXlateHooks {
    /* Every dispatched guest target. */
    void (*text_xlate_on_dispatch)(struct CPUState* cpu, u32 target);
    /* Every CPU-to-VRAM upload, after it landed. */
    void (*text_xlate_vram_upload)(int x, int y, int w, int h);
} PsxXlateHooks;

extern const PsxXlateHooks* g_psx_xlate_hooks;            /* never null */
void psx_xlate_hooks_install(const PsxXlateHooks* hooks); /* null restores the no-op defaults */

PSX_EXTERN_C_END

#endif
