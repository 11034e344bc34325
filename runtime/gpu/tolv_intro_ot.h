/* Ordering-table slots of the game's intro sequence: guest RAM addresses of
 * the slots the intro's batches of primitives go into, noted by hooks at
 * configured guest sites and read back by GPU-side code. Nothing in this
 * build notes or reads them yet. */
#ifndef PSX_RUNTIME_GPU_TOLV_INTRO_OT_H
#define PSX_RUNTIME_GPU_TOLV_INTRO_OT_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Only word-aligned addresses 0x800F0000..0x800F7FFC are taken; any other
 * leaves the stored value as it was. */
void psx_tolv_note_wood_batch_ot(u32 address);
/* Also stores the address as the slot of its tag when the tag is "CODE",
 * "GLOW" or "BOX_" (four characters, the first in the lowest byte). */
void psx_tolv_note_wood_batch_ot_tagged(u32 address, u32 tag);
/* The "CODE" slot, else the "GLOW" slot, else the "BOX_" slot, else the
 * plain one (0 when none is set). */
u32 psx_tolv_wood_batch_ot(void);
void psx_tolv_note_sibling_ot_hint(u32 address);
u32 psx_tolv_sibling_ot_hint(void);

PSX_EXTERN_C_END

#endif
