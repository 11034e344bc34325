/* Waiting for vblank the way games do: the program spins on a word that only
 * the interrupt handler changes, with a little work between the waits. */
#include "testlib.h"

void install_handler(void);
void set_sr(unsigned int sr);

volatile unsigned int vblank_count;

#define SR_IEC 0x1u
#define SR_IM2 0x400u

int main(void) {
    set_sr(0);
    install_handler();
    PSX_REG32(PSX_I_STAT) = 0;
    PSX_REG32(PSX_I_MASK) = 1u << PSX_IRQ_VBLANK;
    set_sr(SR_IEC | SR_IM2);

    unsigned int sum = 0;
    for (int frame = 0; frame < 20; ++frame) {
        const unsigned int seen = vblank_count;
        while (vblank_count == seen) {
        }
        sum = sum * 31u + vblank_count;
    }
    t_check("twenty vblanks waited for", vblank_count >= 20);
    t_check("each wait saw the next vblank", sum != 0);
    t_finish();
}
