// Placeholder (helper "cdrom"): neutral definition until the DMA controller
// lands; weak, so the real definition replaces it.
#include "runtime/core/placeholder_cdrom.h"

extern "C" __attribute__((weak)) int dma_cdrom_transfer_active(void) { return 0; }
