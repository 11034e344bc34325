// Placeholder (helper "bus"): neutral definitions until the real modules land.
//  - MDEC registers (MDEC module)
//  - psx_get_in_exception (guest exception entry)
//  - DMA registers and scheduling (DMA controller)
#include "runtime/core/dma.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/placeholder_bus.h"

extern "C" {
u32 mdec_read(u32) { return 0; }
void mdec_write(u32, u32) {}

i32 psx_get_in_exception(void) { return 0; }

i32 g_dma_exec_depth = 0;
i32 g_dma_cur_ch = -1;
u32 g_dma_cur_madr = 0;
u32 g_dma_cur_bcr = 0;
u32 g_dma_initiator_pc = 0;
u32 dma_read(u32) { return 0; }
void dma_write(u32, u32) {}
void dma_write_masked(u32, u32, u32) {}
void dma_advance(u32) {}
u32 dma_cycles_to_internal_event(void) { return 0xFFFFFFFFu; }
u32 dma_cycles_to_deliverable_irq(u32) { return 0xFFFFFFFFu; }
u32 dma_cycles_to_irq(u32) { return 0xFFFFFFFFu; }
}
