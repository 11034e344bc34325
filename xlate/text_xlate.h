/* Text translation hooks: on every dispatched guest call and after every
 * CPU-to-VRAM upload. */
#ifndef PSX_TEXT_XLATE_H
#define PSX_TEXT_XLATE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* Replaces the game's text in guest RAM and VRAM at the translation hooks. */
void text_xlate_on_dispatch(struct CPUState* cpu, u32 target);
/* Applies the loaded VRAM patches inside the uploaded rectangle whose current
 * pixels equal the patch source; nothing when none are loaded or armed. */
void text_xlate_vram_upload(int x, int y, int w, int h);

/* Installs these hooks into the machine (runtime/core/xlate_hooks.h). */
void psx_xlate_attach(void);

PSX_EXTERN_C_END

#endif
