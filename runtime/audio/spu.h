/* Sound: the SPU's register and DMA entry points, its control register, the
 * mid-frame audio pump and the audio trace, as the memory bus, the DMA engine
 * and the interrupt controller use them. */
#ifndef PSX_SPU_H
#define PSX_SPU_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* SPU register window. */
#define SPU_REG_BASE 0x1F801C00u
#define SPU_REG_END 0x1F801FFFu
/* Control register (SPUCNT) and status register (SPUSTAT). */
#define SPU_REG_CTRL 0x1F801DAAu
#define SPU_REG_STATUS 0x1F801DAEu
/* SPU control bit 6: SPU interrupt enable; gates the 768-cycle sample events. */
#define SPU_CTRL_IRQ_ENABLE 0x0040u

/* Power-on state of the SPU (start-up). */
void spu_init(void);

/* Register read (0x1F801C00-0x1F801FFF); word and halfword reads. */
u16 spu_read(u32 address);
/* Register write; only the low 16 bits of value are used. */
void spu_write(u32 address, u32 value);
/* The control register as written. */
u16 spu_ctrl_read(void);
/* DMA channel 4 from RAM: one word into SPU RAM at the transfer address. */
void spu_dma_write(u32 word);
/* DMA channel 4 to RAM: one word from SPU RAM at the transfer address. */
u32 spu_dma_read(void);

/* Renders SPU output for the guest cycles elapsed since the last call into
 * the host audio path. */
void sdl_audio_pump_midframe(void);

/* Appends an event to the audio trace (type 8: DMA into the SPU, 11: out of
 * it, with the word count and the start RAM address). */
void audio_trace_event(u32 type, u32 value, u32 aux);

PSX_EXTERN_C_END

#endif
