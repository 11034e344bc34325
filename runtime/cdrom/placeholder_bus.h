/* Placeholder (helper "bus"): CD-ROM controller entry points the guest machine
 * core calls, until the CD-ROM module provides them. Neutral behaviour only
 * (no drive activity); delete when the real definitions land. */
#ifndef PSX_CDROM_PLACEHOLDER_BUS_H
#define PSX_CDROM_PLACEHOLDER_BUS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
u8 cdrom_read(u32 address);
void cdrom_write(u32 address, u32 value);
void cdrom_advance(u32 cycles);
u32 cdrom_cycles_to_irq(u32 mask);
void ds_note_read(u32 address, u32 size);
void ds_note_write(u32 address, u32 size);
void ds_note_dma_write(void);
PSX_EXTERN_C_END

#endif
