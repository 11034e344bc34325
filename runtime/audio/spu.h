/* Sound: the SPU. Its register and DMA entry points (the memory bus and the
 * DMA engine), its control register (the interrupt controller's sample
 * clock), sound RAM, the mixer that the audio pump drives, and the device
 * snapshot triple of save states. Guest thread only. */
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

#define SPU_VOICES 24
#define SPU_RAM_BYTES 0x80000u
/* Output: stereo frames at 44,100 Hz, one per 768 guest cycles. */
#define SPU_OUTPUT_RATE 44100u
#define SPU_SNAPSHOT_BYTES 3120u

/* Resets sound RAM, registers, voices, transfer, interrupt, noise, reverb and
 * capture state, the event ring, the CD audio ring and the shadow mix. */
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
/* Always 1: transfers never report busy. */
int spu_dma_ready(void);

/* Sound RAM (SPU_RAM_BYTES bytes) for save states and digests. */
u8* spu_get_ram(void);
u8* spu_get_ram_ptr(void);
u32 spu_get_ram_bytes(void);

/* Mixes frames interleaved stereo frames (left first) into out, advancing
 * SPU time by as many samples. Nothing for a null out or frames <= 0. */
void spu_render(i16* out, i32 frames);

/* The device snapshot triple: registers, voices and global state (sound RAM
 * is its own section). The reader returns 1 after restoring everything, 0
 * with nothing changed when the block is absent, of another size or holds a
 * value the SPU can never reach. */
u32 spu_snapshot_bytes(void);
void spu_snapshot_write(u8* buffer);
int spu_snapshot_read(const u8* buffer, u32 length);

/* Appends an event to the audio trace (type 8: DMA into the SPU, 11: out of
 * it, with the word count and the start RAM address). */
void audio_trace_event(u32 type, u32 value, u32 aux);

PSX_EXTERN_C_END

#endif
