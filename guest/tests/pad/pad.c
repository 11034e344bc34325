/* The pads, through the port's registers and through the BIOS. The host
 * puts a digital pad in port 1 (Select held, sticks LX 10 LY 20 RX 30 RY 40)
 * and nothing in port 2, and presses Cross once this program says it waits
 * for it. Runs under the BIOS, booted from its own disc. */
#include "psx_kernel.h"
#include "sio_util.h"
#include "testlib.h"

#define TIMER2_COUNT PSX_REG16(PSX_TIMER_COUNT(2))
#define SHIFT_CYCLES 1088u
#define ACK_CYCLES (1088u + 170u)
#define SLACK 200u /* cycles the polling loop may add */

#define T(name, port, ...) transcript(name, port, (const unsigned char[]){__VA_ARGS__})

static const unsigned char* s_want;
static int s_want_n;

/* Expected answers for the next T(): set by W(). */
#define W(...)                                                      \
    do {                                                            \
        static const unsigned char w_[] = {__VA_ARGS__};            \
        s_want = w_;                                                \
        s_want_n = (int)sizeof w_;                                  \
    } while (0)

static void transcript(const char* name, int port, const unsigned char* send) {
    sio_transcript(name, port, send, s_want, s_want_n);
}

/* A byte takes 1088 cycles to shift and the pad's ACK comes 170 later, as
 * interrupt 7 with status bits 7 and 9. Timed with root counter 2 at the
 * system clock. */
static void byte_timing(void) {
    unsigned int t_rx = 0, t_ack = 0, early_stat, stat_at_ack = 0;
    int i;
    PSX_REG32(PSX_TIMER_MODE(2)) = 0;
    sio_select(0);
    TIMER2_COUNT = 0;
    PSX_REG8(PSX_SIO0_DATA) = 0x01;
    early_stat = PSX_REG16(PSX_SIO0_STAT);
    for (i = 0; i < 20000; ++i)
        if (PSX_REG16(PSX_SIO0_STAT) & 2u) {
            t_rx = TIMER2_COUNT;
            break;
        }
    for (i = 0; i < 2000; ++i)
        if (PSX_REG32(PSX_I_STAT) & (1u << PSX_IRQ_SIO0)) {
            t_ack = TIMER2_COUNT;
            stat_at_ack = PSX_REG16(PSX_SIO0_STAT);
            break;
        }
    t_check("answer not there right after the write", !(early_stat & 2u));
    t_check("answer after 1088 cycles", t_rx >= SHIFT_CYCLES && t_rx < SHIFT_CYCLES + SLACK);
    t_check("ACK interrupt after 1258 cycles", t_ack >= ACK_CYCLES && t_ack < ACK_CYCLES + SLACK);
    t_eq("status at the ACK: ACK and interrupt request", stat_at_ack & 0x280u, 0x280u);
    PSX_REG16(PSX_SIO0_CTRL) = SIO_CTRL_SELECT | 0x10u;
    t_eq("acknowledge clears them", PSX_REG16(PSX_SIO0_STAT) & 0x280u, 0);
    PSX_REG32(PSX_I_STAT) = ~(1u << PSX_IRQ_SIO0);
    sio_deselect();
}

static void register_transcripts(void) {
    W(0xFF, 0x41, 0x5A, 0xFE, 0xFF);
    T("digital poll", 0, 0x01, 0x42, 0x00, 0x00, 0x00);
    W(0xFF, 0x41, 0x5A, 0xFE, 0xFF);
    T("enter configuration mode", 0, 0x01, 0x43, 0x00, 0x01, 0x00);
    W(0xFF, 0xF3, 0x5A, 0xFE, 0xFF, 0x30, 0x40, 0x10, 0x20);
    T("poll in configuration mode", 0, 0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
    W(0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00);
    T("status query", 0, 0x01, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
    W(0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
    T("set analog and lock", 0, 0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00);
    W(0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
    T("motor map", 0, 0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF);
    W(0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
    T("leave configuration mode", 0, 0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
    W(0xFF, 0x73, 0x5A, 0xFE, 0xFF, 0x30, 0x40, 0x10, 0x20);
    T("analog poll driving the motors", 0, 0x01, 0x42, 0x00, 0xC0, 0x40, 0x00, 0x00, 0x00, 0x00);
    /* The motors keep their values: no poll byte drives them any more. */
    W(0xFF, 0x73, 0x5A, 0xFE, 0xFF, 0x30, 0x40, 0x10, 0x20);
    T("enter configuration again", 0, 0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00);
    W(0xFF, 0xF3, 0x5A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF);
    T("motor map off", 0, 0x01, 0x4D, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
    W(0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
    T("leave configuration again", 0, 0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
    W(0xFF);
    T("empty port 2", 1, 0x01);
}

static unsigned char pad1[PAD_BUFFER_BYTES], pad2[PAD_BUFFER_BYTES];

static void wait_frames(unsigned int ev, int n) {
    while (n-- > 0) k_wait_event(ev);
}

static int buffer_is(const unsigned char* want, int n) {
    int i, same = 1;
    for (i = 0; i < n; ++i) same &= pad1[i] == want[i];
    return same;
}

/* The digital pad as the BIOS reads it at vblank, before the transcripts. */
static void digital_through_the_bios(void) {
    static const unsigned char want[] = {0x00, 0x41, 0xFE, 0xFF};
    unsigned int ev = k_open_event(EV_CLASS_VBLANK, EV_SPEC_INTERRUPT, EV_MODE_MARK, 0);
    k_enable_event(ev);
    t_eq("InitPad", (unsigned)k_init_pad(pad1, sizeof pad1, pad2, sizeof pad2), 1);
    t_eq("buffer empty before StartPad", pad1[0], 0xFF);
    k_start_pad();
    wait_frames(ev, 2);
    t_check("digital pad 1 buffer filled at vblank", buffer_is(want, sizeof want));
    t_eq("pad 2 buffer: no pad", pad2[0], 0xFF);
    k_stop_pad();
    k_close_event(ev);
    k_enter_critical();
}

/* The pad left analog and locked by the transcripts, then Cross. */
static void analog_through_the_bios(void) {
    static const unsigned char want[] = {0x00, 0x73, 0xFE, 0xFF, 0x30, 0x40, 0x10, 0x20};
    unsigned int ev = k_open_event(EV_CLASS_VBLANK, EV_SPEC_INTERRUPT, EV_MODE_MARK, 0);
    int i;
    k_enable_event(ev);
    k_init_pad(pad1, sizeof pad1, pad2, sizeof pad2);
    k_start_pad();
    wait_frames(ev, 2);
    t_check("analog pad 1 buffer filled at vblank", buffer_is(want, sizeof want));

    t_puts("waiting for Cross\n");
    for (i = 0; i < 120 && pad1[3] != 0xBF; ++i) wait_frames(ev, 1);
    t_eq("Cross pressed by the host reaches the buffer", ((unsigned)pad1[3] << 8) | pad1[2], 0xBFFF);
    k_stop_pad();
    k_close_event(ev);
}

int main(void) {
    k_enter_critical();
    digital_through_the_bios();
    byte_timing();
    register_transcripts();
    analog_through_the_bios();
    t_finish();
    return 0;
}
