// Placeholder (helper "bus"): a serial port with nothing connected.
#include "runtime/input/placeholder_bus.h"

extern "C" {
u32 sio_read(u32) { return 0; }
void sio_write(u32, u32) {}
void sio_tick(u32) {}
void sio_advance(u32) {}
u32 sio_cycles_to_irq(u32) { return 0xFFFFFFFFu; }
u32 sio_get_seq(void) { return 0; }
i32 sio_card_protocol_active(void) { return 0; }
int sio_card_should_hold_imask_bit7(void) { return 0; }
void sio_card_handoff_on_imask(u32, u32) {}
}
