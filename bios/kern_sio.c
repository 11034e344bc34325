/* Kernel: the controller and memory-card port. Pads are read into the
 * program's buffers at every vblank (InitPad/StartPad); memory-card frames
 * are read and written with the card's byte protocol (InitCard/StartCard,
 * _card_info, _card_read, _card_write), each call finishing its transfer
 * before it returns and then delivering the card events. */
#include "kern.h"

/* ---------------------------------------------------------- the port */

#define SIO_DATA 0xBF801040u
#define SIO_STAT 0xBF801044u
#define SIO_MODE 0xBF801048u
#define SIO_CTRL 0xBF80104Au
#define SIO_BAUD 0xBF80104Eu

#define SIO_STAT_RX 0x0002u
#define SIO_CTRL_SELECT 0x1003u /* transmit, select, interrupt on ACK */
#define SIO_CTRL_ACK 0x0010u
#define SIO_CTRL_RESET 0x0040u
#define SIO_CTRL_PORT2 0x2000u
#define SIO_IRQ_BIT 0x80u

/* Polls: a byte takes about 1,100 cycles to answer, its ACK about 170
 * more; a poll costs a few cycles. */
#define SIO_ANSWER_POLLS 20000u
#define SIO_ACK_POLLS 256u

#define SELECT_PAD 0x01u
#define SELECT_CARD 0x81u

static void sio_ack_irq(void) {
    REG32(IO_I_STAT) = ~SIO_IRQ_BIT;
    REG16(SIO_CTRL) = REG16(SIO_CTRL) | SIO_CTRL_ACK;
}

/* Selects the port; an answer nobody read is dropped first. */
static void sio_select(u32 port) {
    while (REG16(SIO_STAT) & SIO_STAT_RX) (void)REG8(SIO_DATA);
    REG16(SIO_CTRL) = SIO_CTRL_SELECT | (port ? SIO_CTRL_PORT2 : 0u);
    sio_ack_irq();
}

static void sio_deselect(void) { REG16(SIO_CTRL) = 0; }

void k_sio_reset(void) {
    REG16(SIO_CTRL) = SIO_CTRL_RESET;
    REG16(SIO_MODE) = 0x000D;
    REG16(SIO_BAUD) = 0x0088;
    REG16(SIO_CTRL) = 0;
}

/* Sends one byte and returns the device's answer, or -1 when none came.
 * With want_ack, *ack tells whether the device acknowledged (it takes
 * another byte); the last byte of a transfer has none. */
static int sio_xfer(u32 byte, int want_ack, int* ack) {
    u32 i;
    int v;
    *ack = 0;
    REG8(SIO_DATA) = (u8)byte;
    for (i = 0; i < SIO_ANSWER_POLLS; ++i)
        if (REG16(SIO_STAT) & SIO_STAT_RX) break;
    if (i == SIO_ANSWER_POLLS) return -1;
    v = REG8(SIO_DATA);
    if (!want_ack) return v;
    for (i = 0; i < SIO_ACK_POLLS; ++i) {
        if (REG32(IO_I_STAT) & SIO_IRQ_BIT) {
            *ack = 1;
            break;
        }
    }
    sio_ack_irq();
    return v;
}

/* A byte that must be acknowledged and answered with want (-1: any). */
static int sio_step(u32 byte, int want) {
    int ack;
    int v = sio_xfer(byte, 1, &ack);
    return ack && (want < 0 || v == want) ? v : -1;
}

/* ---------------------------------------------------------------- pads */

#define PAD_BUF_MAX 34u
#define PAD_STATUS_OK 0x00u
#define PAD_STATUS_NONE 0xFFu

static u8* k_pad_buf[2];
static u32 k_pad_size[2];
static u32 k_pads_running;

static void pad_store(u32 port, const u8* data, u32 n) {
    u8* b = k_pad_buf[port];
    u32 size = k_pad_size[port];
    if (!b) return;
    for (u32 i = 0; i < n && i < size; ++i) b[i] = data[i];
}

/* One poll of a pad: status, ID, then the ID's halfwords of data. */
static void pad_read(u32 port) {
    u8 out[PAD_BUF_MAX];
    u32 words, n, i;
    int ack, v;
    out[0] = PAD_STATUS_NONE;
    sio_select(port);
    if (sio_step(SELECT_PAD, -1) < 0) goto done;
    v = sio_step(0x42, -1);
    if (v < 0 || sio_step(0x00, 0x5A) < 0) goto done;
    words = (u32)v & 0x0Fu;
    n = words ? words * 2u : 32u;
    out[1] = (u8)v;
    for (i = 0; i < n; ++i) {
        v = sio_xfer(0x00, i + 1 < n, &ack);
        if (v < 0 || (i + 1 < n && !ack)) goto done;
        out[2 + i] = (u8)v;
    }
    out[0] = PAD_STATUS_OK;
    pad_store(port, out, 2 + n);
    sio_deselect();
    return;
done:
    sio_deselect();
    pad_store(port, out, 1);
}

/* Called by the interrupt handler at every vblank. */
void k_pad_vblank(void) {
    if (!k_pads_running) return;
    pad_read(0);
    pad_read(1);
}

/* B(12h) InitPad(buf1, size1, buf2, size2) */
u32 k_init_pad(u8* buf1, u32 size1, u8* buf2, u32 size2) {
    k_pad_buf[0] = buf1;
    k_pad_size[0] = size1;
    k_pad_buf[1] = buf2;
    k_pad_size[1] = size2;
    if (buf1 && size1) buf1[0] = PAD_STATUS_NONE;
    if (buf2 && size2) buf2[0] = PAD_STATUS_NONE;
    k_pads_running = 0;
    k_sio_reset();
    return 1;
}

/* B(13h) StartPad(): polls at every vblank from now on; enables the vblank
 * interrupt and interrupts in the CPU. */
u32 k_start_pad(void) {
    k_pads_running = 1;
    REG32(IO_I_MASK) |= 1u;
    k_exit_critical();
    return 1;
}

/* B(14h) StopPad() */
void k_stop_pad(void) { k_pads_running = 0; }

/* ---------------------------------------------------------- card frames */

#define CARD_CMD_READ 0x52u
#define CARD_CMD_IDENTIFY 0x53u
#define CARD_CMD_WRITE 0x57u
#define CARD_END_GOOD 0x47u

/* Opens a command on the card in port; returns its FLAG byte, or
 * K_CARD_NONE / K_CARD_ERROR. */
static int card_begin(u32 port, u32 cmd) {
    int flag;
    sio_select(port);
    if (sio_step(SELECT_CARD, -1) < 0) return K_CARD_NONE;
    flag = sio_step(cmd, -1);
    if (flag < 0 || sio_step(0x00, 0x5A) < 0 || sio_step(0x00, 0x5D) < 0) return K_CARD_ERROR;
    return flag;
}

static u8 frame_sum(u32 frame, const u8* data) {
    u8 x = (u8)(frame >> 8) ^ (u8)frame;
    for (u32 i = 0; i < K_FRAME_BYTES; ++i) x ^= data[i];
    return x;
}

static int card_read_bytes(u32 frame, u8* dst) {
    int v, ack;
    if (sio_step(frame >> 8, 0x00) < 0 || sio_step(frame & 0xFFu, 0x00) < 0) return K_CARD_ERROR;
    if (sio_step(0x00, 0x5C) < 0 || sio_step(0x00, 0x5D) < 0) return K_CARD_ERROR;
    if (sio_step(0x00, (int)(frame >> 8)) < 0 || sio_step(0x00, (int)(frame & 0xFFu)) < 0) return K_CARD_ERROR;
    for (u32 i = 0; i < K_FRAME_BYTES; ++i) {
        if ((v = sio_step(0x00, -1)) < 0) return K_CARD_ERROR;
        dst[i] = (u8)v;
    }
    if ((v = sio_step(0x00, -1)) < 0 || (u8)v != frame_sum(frame, dst)) return K_CARD_ERROR;
    return sio_xfer(0x00, 0, &ack) == CARD_END_GOOD ? K_CARD_OK : K_CARD_ERROR;
}

static int card_write_bytes(u32 frame, const u8* src) {
    int ack;
    if (sio_step(frame >> 8, 0x00) < 0 || sio_step(frame & 0xFFu, (int)(frame >> 8)) < 0) return K_CARD_ERROR;
    if (sio_step(src[0], (int)(frame & 0xFFu)) < 0) return K_CARD_ERROR;
    for (u32 i = 1; i < K_FRAME_BYTES; ++i)
        if (sio_step(src[i], -1) < 0) return K_CARD_ERROR;
    if (sio_step(frame_sum(frame, src), -1) < 0) return K_CARD_ERROR;
    if (sio_step(0x00, 0x5C) < 0 || sio_step(0x00, 0x5D) < 0) return K_CARD_ERROR;
    return sio_xfer(0x00, 0, &ack) == CARD_END_GOOD ? K_CARD_OK : K_CARD_ERROR;
}

/* The transfers run with interrupts off, so that the vblank pad poll never
 * cuts into a card transfer; a pending vblank is taken afterwards. */
static int card_frame(u32 port, u32 frame, u8* buf, int write) {
    int was_on = k_enter_critical();
    int r = card_begin(port, write ? CARD_CMD_WRITE : CARD_CMD_READ);
    if (r >= 0) r = write ? card_write_bytes(frame, buf) : card_read_bytes(frame, buf);
    sio_deselect();
    if (was_on) k_exit_critical();
    return r < 0 ? r : K_CARD_OK;
}

int k_card_read_frame(u32 port, u32 frame, u8* dst) { return card_frame(port, frame, dst, 0); }

int k_card_write_frame(u32 port, u32 frame, const u8* src) { return card_frame(port, frame, (u8*)src, 1); }

/* The card's FLAG byte, or K_CARD_NONE / K_CARD_ERROR. */
int k_card_identify(u32 port) {
    int was_on = k_enter_critical();
    int ack;
    int flag = card_begin(port, CARD_CMD_IDENTIFY);
    if (flag >= 0 && (sio_step(0x00, 0x04) < 0 || sio_step(0x00, 0x00) < 0 || sio_step(0x00, 0x00) < 0 ||
                      sio_xfer(0x00, 0, &ack) != 0x80))
        flag = K_CARD_ERROR;
    sio_deselect();
    if (was_on) k_exit_critical();
    return flag;
}

/* -------------------------------------------------------- card events */

#define EV_CLASS_SWCARD 0xF4000001u
#define EV_CLASS_HWCARD 0xF0000011u
#define EV_SPEC_DONE 0x0004u
#define EV_SPEC_TIMEOUT 0x0100u
#define EV_SPEC_NEW 0x2000u
#define EV_SPEC_ERROR 0x8000u
#define CARD_FLAG_FRESH 0x08u

static u32 k_cards_running;

void k_card_event(int result) {
    u32 spec = result == K_CARD_OK ? EV_SPEC_DONE : result == K_CARD_NONE ? EV_SPEC_TIMEOUT : EV_SPEC_ERROR;
    k_deliver_event(EV_CLASS_HWCARD, spec);
    k_deliver_event(EV_CLASS_SWCARD, spec);
}

/* The port of a card call: bit 4 of the port number (0x00 or 0x10). */
static u32 port_of(u32 chan) { return (chan >> 4) & 1u; }

/* B(4Ah) InitCard(pad_enable) */
void k_init_card(u32 pad_enable) {
    (void)pad_enable;
    k_cards_running = 0;
    k_card_forget_directories();
}

/* B(4Bh) StartCard() */
u32 k_start_card(void) {
    k_cards_running = 1;
    return 1;
}

/* B(4Ch) StopCard() */
u32 k_stop_card(void) {
    k_cards_running = 0;
    return 1;
}

/* B(4Dh) _card_info(port): done, new card (never written), no card or
 * error, as card events. */
u32 k_card_info(u32 chan) {
    int flag = k_card_identify(port_of(chan));
    k_card_forget_directories();
    if (flag >= 0 && (flag & CARD_FLAG_FRESH)) {
        k_deliver_event(EV_CLASS_HWCARD, EV_SPEC_NEW);
        k_deliver_event(EV_CLASS_SWCARD, EV_SPEC_NEW);
    } else {
        k_card_event(flag >= 0 ? K_CARD_OK : flag);
    }
    return 1;
}

/* B(4Fh) _card_read(port, frame, dst): 0 for a frame outside the card. */
u32 k_card_read(u32 chan, u32 frame, u8* dst) {
    if (frame >= K_CARD_FRAMES || !dst) return 0;
    k_card_event(k_card_read_frame(port_of(chan), frame, dst));
    return 1;
}

/* B(4Eh) _card_write(port, frame, src) */
u32 k_card_write(u32 chan, u32 frame, const u8* src) {
    if (frame >= K_CARD_FRAMES || !src) return 0;
    k_card_forget_directories();
    k_card_event(k_card_write_frame(port_of(chan), frame, src));
    return 1;
}

/* B(50h) _new_card(): nothing to acknowledge here. */
void k_new_card(void) {}

/* B(5Ch) _card_status(slot): ready, as every call has finished. */
u32 k_card_status(u32 slot) {
    (void)slot;
    return 1;
}

/* B(5Dh) _card_wait(slot) */
u32 k_card_wait(u32 slot) {
    (void)slot;
    return 1;
}
