// Neutral stand-in (weak): no CD-ROM DMA transfer is ever active.
#include "runtime/core/placeholder_exec.h"

extern "C" {
__attribute__((weak)) int dma_cdrom_transfer_active(void) { return 0; }
}
