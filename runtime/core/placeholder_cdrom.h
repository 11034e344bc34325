/* Placeholder (helper "cdrom"): DMA services the CD-ROM controller needs until
 * the DMA controller provides them. */
#ifndef PSX_PLACEHOLDER_CDROM_H
#define PSX_PLACEHOLDER_CDROM_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* 1 while a DMA channel 3 transfer (CD-ROM to RAM) is in progress. */
int dma_cdrom_transfer_active(void);

PSX_EXTERN_C_END

#endif
