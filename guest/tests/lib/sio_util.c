/*
 * Exchanges bytes with a serial device by polling and compares a whole exchange with an expected
 * one. A transfer starts with sio_select, which drains old answers and enables the port, and ends
 * with sio_deselect. In between, sio_xfer treats the port's interrupt request as the ACK and
 * clears it after each answered byte, so the next byte starts clean.
 */
#include "sio_util.h"

#include "testlib.h"

#define ANSWER_POLLS 20000
#define ACK_POLLS 400

static void ack_irq(void) {
    PSX_REG32(PSX_I_STAT) = ~(1u << PSX_IRQ_SIO0);
    PSX_REG16(PSX_SIO0_CTRL) = PSX_REG16(PSX_SIO0_CTRL) | 0x10u;
}

/* Selects the port; an answer nobody read is dropped first. */
void sio_select(int port) {
    while (PSX_REG16(PSX_SIO0_STAT) & 2u) (void)PSX_REG8(PSX_SIO0_DATA);
    PSX_REG16(PSX_SIO0_CTRL) = SIO_CTRL_SELECT | (port ? SIO_CTRL_PORT2 : 0u);
    ack_irq();
}

void sio_deselect(void) { PSX_REG16(PSX_SIO0_CTRL) = 0; }

int sio_xfer(unsigned int byte, int* ack) {
    int i, v;
    *ack = 0;
    PSX_REG8(PSX_SIO0_DATA) = (unsigned char)byte;
    for (i = 0; i < ANSWER_POLLS; ++i)
        if (PSX_REG16(PSX_SIO0_STAT) & 2u) break;
    if (i == ANSWER_POLLS) return -1;
    v = PSX_REG8(PSX_SIO0_DATA);
    for (i = 0; i < ACK_POLLS; ++i) {
        if (PSX_REG32(PSX_I_STAT) & (1u << PSX_IRQ_SIO0)) {
            *ack = 1;
            break;
        }
    }
    ack_irq();
    return v;
}

int sio_transcript(const char* name, int port, const unsigned char* send, const unsigned char* want,
                   int n) {
    int i, ack, v, bad = -1;
    int got_v = 0, got_ack = 0;
    sio_select(port);
    for (i = 0; i < n; ++i) {
        v = sio_xfer(send[i], &ack);
        /* Only the first mismatch is kept, while the remaining bytes are still sent. The last byte
           must come back without an ACK. */
        if (bad < 0 && (v != want[i] || ack != (i + 1 < n))) {
            bad = i;
            got_v = v;
            got_ack = ack;
        }
    }
    sio_deselect();
    if (bad < 0) {
        t_check(name, 1);
        return 1;
    }
    t_check(name, 0);
    t_puts("  byte ");
    t_hex((unsigned int)bad);
    t_puts(" answered ");
    t_hex((unsigned int)got_v);
    t_puts(got_ack ? " with ACK, want " : " without ACK, want ");
    t_hex(want[bad]);
    t_puts("\n");
    return 0;
}
