// Serial port with nothing plugged in: the registers read as after reset (no
// device ever answers, so the data register reads 0xFF and the status shows
// transmit ready and finished), mode, control and baud read back, and no byte
// timing, interrupt or memory-card transfer ever happens.
#include "runtime/input/sio.h"

namespace {
constexpr u8 kRxNoDevice = 0xFF;
constexpr u16 kStatIdle = 0x0005;  // transmit ready, transmission finished

u16 s_mode = 0;
u16 s_ctrl = 0;
u16 s_baud = 0;

// Register index: the offset rotated right by one bit, so odd offsets land
// far outside the five registers.
u32 reg_index(u32 address) {
    u32 off = address - SIO_REG_BASE;
    return (off >> 1) | (off << 31);
}
}  // namespace

extern "C" {

u32 sio_read(u32 address) {
    switch (reg_index(address)) {
    case 0: return kRxNoDevice;
    case 2: return kStatIdle;
    case 4: return s_mode;
    case 5: return s_ctrl;
    case 7: return s_baud;
    default: return 0;
    }
}

void sio_write(u32 address, u32 value) {
    switch (reg_index(address)) {
    case 4: s_mode = (u16)value; break;
    case 5: s_ctrl = (u16)value; break;
    case 7: s_baud = (u16)value; break;
    default: break;  // data bytes go nowhere; status is read-only
    }
}

void sio_tick(u32 cycles) { (void)cycles; }

void sio_advance(u32 cycles) { (void)cycles; }

u32 sio_cycles_to_irq(u32 mask) {
    (void)mask;
    return 0xFFFFFFFFu;
}

u32 sio_get_seq(void) { return 0; }

i32 sio_card_protocol_active(void) { return 0; }

int sio_card_should_hold_imask_bit7(void) { return 0; }

void sio_card_handoff_on_imask(u32 old_mask, u32 new_mask) {
    (void)old_mask;
    (void)new_mask;
}

void sio_zib_card_unstick_pump(void) {}

int sio_hold_present_for_card(void) { return 0; }

void sio_init(void) {}

void sio_set_pad_state_slot(int slot, u16 buttons) {
    (void)slot;
    (void)buttons;
}

}  // extern "C"
