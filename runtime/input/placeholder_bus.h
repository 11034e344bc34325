/* Placeholder (helper "bus"): serial-port entry points the guest machine core
 * calls, until the controller module provides them. Neutral behaviour only;
 * delete when the real definitions land. */
#ifndef PSX_INPUT_PLACEHOLDER_BUS_H
#define PSX_INPUT_PLACEHOLDER_BUS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
u32 sio_read(u32 address);
void sio_write(u32 address, u32 value);
void sio_tick(u32 cycles);
void sio_advance(u32 cycles);
u32 sio_cycles_to_irq(u32 mask);
u32 sio_get_seq(void);
i32 sio_card_protocol_active(void);
int sio_card_should_hold_imask_bit7(void);
void sio_card_handoff_on_imask(u32 old_mask, u32 new_mask);
PSX_EXTERN_C_END

#endif
