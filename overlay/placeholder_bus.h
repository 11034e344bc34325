/* Placeholder (helper "bus"): overlay-loader hooks the guest machine core
 * calls, until the overlay module provides them. Neutral behaviour only;
 * delete when the real definitions land. */
#ifndef PSX_OVERLAY_PLACEHOLDER_BUS_H
#define PSX_OVERLAY_PLACEHOLDER_BUS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
extern void (*g_overlay_flush_pending_cycles)(void);
void overlay_loader_note_code_write(void);
int overlay_loader_active_write_check(u32 ram_offset, u32 size);
void overlay_loader_resync_validation_after_restore(void);
PSX_EXTERN_C_END

#endif
