/* Controller and memory-card serial port (SIO0): register entry points, byte
 * timing and interrupt 7, the two pads behind it and their host-side state,
 * the memory-card hand-off rules that reach into interrupt masking and
 * presentation, and the port's snapshot block. Diagnostics are in
 * sio_diag.h; the card image files in memcard.h. */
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

/* Pad button word bits (active low: a clear bit is a pressed button). */
#define SIO_PAD_SELECT 0x0001u
#define SIO_PAD_L3 0x0002u
#define SIO_PAD_R3 0x0004u
#define SIO_PAD_START 0x0008u
#define SIO_PAD_UP 0x0010u
#define SIO_PAD_RIGHT 0x0020u
#define SIO_PAD_DOWN 0x0040u
#define SIO_PAD_LEFT 0x0080u
#define SIO_PAD_L2 0x0100u
#define SIO_PAD_R2 0x0200u
#define SIO_PAD_L1 0x0400u
#define SIO_PAD_R1 0x0800u
#define SIO_PAD_TRIANGLE 0x1000u
#define SIO_PAD_CIRCLE 0x2000u
#define SIO_PAD_CROSS 0x4000u
#define SIO_PAD_SQUARE 0x8000u

/* 1 while a byte shift or a device acknowledge is scheduled. */
extern i32 g_sio_timing_active;

/* ---- Port: registers, timing, interrupt -------------------------------- */

/* Power-on state of the port, both pads and the card protocol; once per
 * session. */
void sio_init(void);
/* Register read; runs sio_tick(0) first. Byte reads pass the word-aligned address. */
u32 sio_read(u32 address);
/* Register write; byte writes pass the word-aligned address. */
void sio_write(u32 address, u32 value);
/* Steps the byte timing; the bus calls it with 0 before every I_STAT read. */
void sio_tick(u32 cycles);
/* sio_tick(64). */
void sio_tick_quantum(void);
/* Device-service step (first device serviced); nothing for 0 cycles or when
 * timing is off. */
void sio_advance(u32 cycles);
/* 0xFFFFFFFF unless bit 7 of mask is set; otherwise the cycles until the next
 * port event, 0xFFFFFFFF when none. */
u32 sio_cycles_to_irq(u32 mask);
/* 1 while the port's advance must see every service step: an interrupt
 * counts down, or a byte or ACK is due at the next advance whatever its
 * length. */
int sio_every_step(void);
/* Trace sequence counter; any change means the port made progress. */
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
/* 1 while a card transaction is open or mid-transfer, or a recent card
 * interrupt asks thread switches to wait. */
int sio_should_defer_thread_switch(void);
/* Whether the disc in the drive is the game's own; the card hand-off
 * workaround is on by default only then (PSX_ZIB_CARD_UNSTICK overrides). */
void sio_card_unstick_set_game_disc(int is_game_disc);

/* ---- Pads (host side) ----------------------------------------------------
 * Slots 0 and 1; a setter given another slot does nothing, a getter answers
 * the neutral value. */
void sio_set_pad_state_slot(int slot, u16 buttons);
void sio_set_pad_state(u16 buttons);
void sio_set_pad_sticks(int slot, u8 lx, u8 ly, u8 rx, u8 ry);
void sio_set_pad_analog(int slot, int analog, u8 lx, u8 ly, u8 rx, u8 ry);
void sio_request_pad_type(int slot, int analog);
void sio_set_pad_connected(int slot, int connected);
void sio_connect_pad(int slot);
void sio_set_pad_config_capable(int slot, int capable);
void sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg(void);
/* Writes the two motor values (0, 0 for an invalid or empty slot); returns
 * the small one. Either pointer may be null. */
u8 sio_get_pad_rumble(int slot, u8* small_motor, u8* large_motor);
u16 sio_get_pad_buttons(void);
u16 sio_get_pad_buttons_slot(int slot);
int sio_get_pad_connected(int slot);
int sio_get_pad_analog(int slot);
/* LX, LY, RX, RY; out may be null. */
void sio_get_pad_sticks(int slot, u8 out[4]);
void sio_netplay_canonicalize_session_pads(void);
void sio_set_multitap(int on);
int sio_get_multitap(void);
void sio_set_multitap_port(int port);
int sio_get_multitap_port(void);
int sio_set_multitap_analog(int on);
int sio_get_multitap_analog(void);
int sio_pad_on_multitap(int slot);

/* ---- Snapshot block ------------------------------------------------------ */

#define SIO_SNAPSHOT_BYTES 557u
#define SIO_SNAPSHOT_BYTES_V1 541u
u32 sio_snapshot_bytes(void);
void sio_snapshot_write(u8* out);
/* 1 when the block was taken; 0 (port unchanged) for a null buffer, a wrong
 * length or a field out of range. */
int sio_snapshot_read(const u8* buf, u32 len);
void sio_snapshot_section_ends(u32 out[5]);

PSX_EXTERN_C_END

#endif
