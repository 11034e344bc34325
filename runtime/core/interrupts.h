/* The interrupt controller (I_STAT, I_MASK and the Cause IP2 bit kept in
 * step), the vblank clock and the 768-cycle SPU sample clock. The guest
 * exception entry and the interrupt check points are the execution layer's
 * (runtime/exec/irq_entry.h). */
#ifndef PSX_INTERRUPTS_H
#define PSX_INTERRUPTS_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/run_state.h"

PSX_EXTERN_C_BEGIN

/* Interrupt numbers (bits of I_STAT and I_MASK). */
#define PSX_IRQ_VBLANK 0
#define PSX_IRQ_CDROM 2
#define PSX_IRQ_DMA 3
#define PSX_IRQ_TIMER0 4
#define PSX_IRQ_TIMER1 5
#define PSX_IRQ_TIMER2 6
#define PSX_IRQ_SIO 7
#define PSX_IRQ_SPU 9
#define PSX_IRQ_BITS 0x7FFu
#define PSX_CAUSE_IP2 0x400u

#define PSX_VBLANK_CYCLES_NTSC 564480u
#define PSX_VBLANK_CYCLES_PAL 677376u
#define PSX_SPU_SAMPLE_CYCLES 768u

/* ---- controller ---- */
extern u32 i_stat;
extern u32 i_mask;
extern u64 g_vblank_ack_count;

void psx_irq_raise(i32 irq, i32 source);
/* Sets Cause bit 10 when (I_STAT & I_MASK & 0x7FF) is non-zero, clears it
 * otherwise; returns the registered Cause pointer (null when none). */
u32 *psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(u32 *cause);
/* Guest I_STAT acknowledge: the written bits at their position, M the width
 * mask of the access. */
void interrupt_ack_masked(u32 value, u32 width_mask);
/* Guest I_MASK write with the memory-card hold rule of bit 7. */
void interrupt_write_mask_masked(u32 value, u32 mask, u32 width);
/* Resets I_STAT, I_MASK and the vblank clock (part of interrupts_init). */
void interrupts_controller_reset(void);

/* ---- vblank and sample clocks ---- */
extern u32 vblank_cycles;
extern u32 cycles_since_vblank;
extern u64 g_vblank_raise_count;
extern i32 dispatch_count;           /* interrupt checks since the last vblank */
extern u32 last_sio_seq_seen;
extern u64 last_sio_progress_cycle;

void interrupts_advance_cycles(u32 n);
void interrupts_service_scheduled_events(void);
u32 interrupts_cycles_to_vblank(void);
u32 interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(u32 v);
void psx_set_midframe_audio_pump(void (*pump)(void));
u32 psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);
u32 cycles_to_next_event(void);

/* Snapshot payload: I_STAT, I_MASK, cycles since vblank (12 bytes LE); the
 * reader also accepts the older 8-byte form. */
#define PSX_INTERRUPTS_SNAPSHOT_BYTES 12u
void interrupts_snapshot_write(u8 out[12]);
int interrupts_snapshot_read(const u8 *buf, u32 len); /* 1 ok, 0 refused */

PSX_EXTERN_C_END

#endif
