// Placeholder (helper "bus"): neutral definitions until the real modules
// land; weak, so the real definitions replace them.
//  - psx_get_in_exception (guest exception entry)
//  - DMA registers and scheduling (DMA controller)
#include "runtime/core/dma.h"
#include "runtime/core/interrupts.h"

extern "C" {
__attribute__((weak)) i32 psx_get_in_exception(void) { return 0; }

__attribute__((weak)) i32 g_dma_exec_depth = 0;
__attribute__((weak)) i32 g_dma_cur_ch = -1;
__attribute__((weak)) u32 g_dma_cur_madr = 0;
__attribute__((weak)) u32 g_dma_cur_bcr = 0;
__attribute__((weak)) u32 g_dma_initiator_pc = 0;
__attribute__((weak)) u32 dma_read(u32) { return 0; }
__attribute__((weak)) void dma_write(u32, u32) {}
__attribute__((weak)) void dma_write_masked(u32, u32, u32) {}
__attribute__((weak)) void dma_advance(u32) {}
__attribute__((weak)) u32 dma_cycles_to_internal_event(void) { return 0xFFFFFFFFu; }
__attribute__((weak)) u32 dma_cycles_to_deliverable_irq(u32) { return 0xFFFFFFFFu; }
__attribute__((weak)) u32 dma_cycles_to_irq(u32) { return 0xFFFFFFFFu; }
}
