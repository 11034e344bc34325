/* Stand-in for the DMA controller's CD-ROM transfer query until the DMA
 * controller lands (then delete this file and its .cpp). */
#ifndef PSX_CORE_PLACEHOLDER_EXEC_H
#define PSX_CORE_PLACEHOLDER_EXEC_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
int dma_cdrom_transfer_active(void);
PSX_EXTERN_C_END

#endif
