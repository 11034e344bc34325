/* The DMA controller: seven channels, DPCR and DICR, and the transfer context
 * that the bus hooks and diagnostics read. */
#ifndef PSX_DMA_H
#define PSX_DMA_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Transfer context: a store made while g_dma_exec_depth > 0 comes from DMA. */
extern i32 g_dma_exec_depth;
extern i32 g_dma_cur_ch;          /* -1 when none */
extern u32 g_dma_cur_madr;
extern u32 g_dma_cur_bcr;
extern u32 g_dma_initiator_pc;

u32 dma_read(u32 address);
void dma_write(u32 address, u32 value);
void dma_write_masked(u32 address, u32 value, u32 mask);
void dma_advance(u32 cycles);
u32 dma_cycles_to_internal_event(void);
u32 dma_cycles_to_deliverable_irq(u32 mask);
u32 dma_cycles_to_irq(u32 mask);

PSX_EXTERN_C_END

#endif
