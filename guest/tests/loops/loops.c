/* Register-only loops that branch back to their own start, run for several
 * vblanks so that device services and interrupts come due in the middle of
 * them: translated code leaves the check points of their quiet passes out.
 * The handler logs the loop counter at every interrupt. */
#include "testlib.h"

#define SR_IEC 0x1u
#define SR_IM2 0x400u

void install_vector(void (*handler)(void));
void loops_handler(void);
void set_sr(unsigned int sr);
unsigned int crc_passes(unsigned int crc, unsigned int passes);
unsigned int branch_loops(unsigned int n);

volatile unsigned int vblank_count;
volatile unsigned int t0_log[64];

int main(void) {
    set_sr(0); /* interrupts off, boot vectors off */
    install_vector(loops_handler);
    PSX_REG32(PSX_I_STAT) = 0;
    PSX_REG32(PSX_I_MASK) = 1u << PSX_IRQ_VBLANK;
    set_sr(SR_IEC | SR_IM2);

    unsigned int before = vblank_count;
    t_eq("crc loop", crc_passes(0x12345678u, 1500000u), 0xB004F0E9u);
    t_check("vblanks taken inside the crc loop", vblank_count - before >= 5);

    before = vblank_count;
    unsigned int sums = 0;
    static const unsigned int counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 17, 200000, 400000};
    for (int i = 0; i < 11; ++i) sums = sums * 31u + branch_loops(counts[i]);
    t_eq("branch loops", sums, 0x8D75FD7Eu);
    t_check("vblanks taken inside the branch loops", vblank_count - before >= 5);

    set_sr(0);
    unsigned int logged = 0;
    for (int i = 0; i < 64; ++i) logged += t0_log[i] != 0u;
    t_check("the handler logged the loop counters", logged >= 10);
    t_finish();
}
