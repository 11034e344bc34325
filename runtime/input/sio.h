/* Controller and memory-card serial port (SIO0): register entry points, timing
 * steps and queries, and the memory-card hand-off rules that reach into
 * interrupt masking and presentation. */
#ifndef PSX_SIO_H
#define PSX_SIO_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Register window 0x1F801040-0x1F80105F: data +0x0, status +0x4, mode +0x8,
 * control +0xA, baud +0xE. */
#define SIO_REG_BASE 0x1F801040u
#define SIO_REG_END 0x1F80105Fu
#define SIO_REG_DATA 0x1F801040u
#define SIO_REG_STAT 0x1F801044u
#define SIO_REG_MODE 0x1F801048u
#define SIO_REG_CTRL 0x1F80104Au
#define SIO_REG_BAUD 0x1F80104Eu

/* Register read; runs sio_tick(0) first. Byte reads pass the word-aligned address. */
u32 sio_read(u32 address);
/* Register write; byte writes pass the word-aligned address. */
void sio_write(u32 address, u32 value);
/* Steps the byte timing; the bus calls it with 0 before every I_STAT read. */
void sio_tick(u32 cycles);
/* Device-service step (first device serviced); nothing for 0 cycles or when
 * timing is off. */
void sio_advance(u32 cycles);
/* 0xFFFFFFFF unless bit 7 of mask is set; otherwise the cycles until the next
 * port event, 0xFFFFFFFF when none. */
u32 sio_cycles_to_irq(u32 mask);
/* Trace sequence counter; any change means the port made progress. */
/* Power-on state of the port and both pads (start-up). */
void sio_init(void);
/* Sets a pad's active-low button word (slots 0 and 1). */
void sio_set_pad_state_slot(int slot, u16 buttons);

u32 sio_get_seq(void);
/* 1 while a memory-card transfer is open. */
i32 sio_card_protocol_active(void);
/* 1 = keep I_MASK bit 7 set while a card hand-off is pending. */
int sio_card_should_hold_imask_bit7(void);
/* Logs I_MASK bit 7 edges while the hand-off log is armed. */
void sio_card_handoff_on_imask(u32 old_mask, u32 new_mask);
/* Runs a pending memory-card unstick check. */
void sio_zib_card_unstick_pump(void);
/* 1 while a card transfer is open and the port advanced recently. */
int sio_hold_present_for_card(void);

PSX_EXTERN_C_END

#endif
