/* Interrupt delivery: a handler installed at 0x80000080 (boot vectors off)
 * counts vblank interrupts while the program polls. */
#include "testlib.h"

void install_handler(void);
void set_sr(unsigned int sr);
unsigned int get_sr(void);

volatile unsigned int vblank_count;

#define SR_IEC 0x1u
#define SR_IM2 0x400u
#define SR_BEV 0x400000u

int main(void) {
    set_sr(0); /* interrupts off, boot vectors off */
    install_handler();
    PSX_REG32(PSX_I_STAT) = 0;
    PSX_REG32(PSX_I_MASK) = 1u << PSX_IRQ_VBLANK;
    t_eq("I_MASK reads back", PSX_REG32(PSX_I_MASK) & 0x7FFu, 1);
    set_sr(SR_IEC | SR_IM2);
    t_check("SR BEV clear", (get_sr() & SR_BEV) == 0);

    /* Five vblanks are about 2.8 million cycles; poll with a bound. */
    unsigned int spins = 0;
    while (vblank_count < 5 && spins < 20000000u) ++spins;
    t_check("five vblank interrupts counted", vblank_count >= 5);

    set_sr(0);
    unsigned int frozen = vblank_count;
    for (volatile unsigned int i = 0; i < 200000u; ++i) {}
    t_check("no interrupts with IEc clear", vblank_count == frozen);
    t_check("vblank pending in I_STAT while masked off", (PSX_REG32(PSX_I_STAT) & 1u) != 0);
    PSX_REG32(PSX_I_STAT) = ~1u;
    t_check("I_STAT acknowledge clears the bit", (PSX_REG32(PSX_I_STAT) & 1u) == 0);
    t_finish();
}
