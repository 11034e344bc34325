/* Root counters: counting, target reset, the target-reached flag, the
 * system-clock/8 source of counter 2, and the counter 2 interrupt request. */
#include "testlib.h"

#define MODE_RESET_AT_TARGET 0x0008u
#define MODE_IRQ_AT_TARGET   0x0010u
#define MODE_IRQ_REPEAT      0x0040u
#define MODE_CLK_DIV8        0x0200u  /* counter 2: clock source 2 or 3 */
#define MODE_REACHED_TARGET  0x0800u

static void spin(unsigned int n) {
    for (volatile unsigned int i = 0; i < n; ++i) {}
}

int main(void) {
    /* Counter 2 from the system clock: counts up while the CPU runs. */
    PSX_REG32(PSX_TIMER_MODE(2)) = 0;
    PSX_REG32(PSX_TIMER_COUNT(2)) = 0;
    unsigned int c0 = PSX_REG32(PSX_TIMER_COUNT(2)) & 0xFFFFu;
    spin(200);
    unsigned int c1 = PSX_REG32(PSX_TIMER_COUNT(2)) & 0xFFFFu;
    t_check("counter 2 counts", c1 > c0);

    /* Divided by eight it advances more slowly over the same loop. */
    PSX_REG32(PSX_TIMER_MODE(2)) = MODE_CLK_DIV8;
    PSX_REG32(PSX_TIMER_COUNT(2)) = 0;
    spin(200);
    unsigned int d1 = PSX_REG32(PSX_TIMER_COUNT(2)) & 0xFFFFu;
    t_check("system clock / 8 is slower", d1 > 0 && d1 * 4 < (c1 - c0));

    /* Reset at target: the count stays below the target and the reached
     * flag is set. */
    PSX_REG32(PSX_TIMER_TARGET(2)) = 100;
    PSX_REG32(PSX_TIMER_MODE(2)) = MODE_RESET_AT_TARGET;
    spin(500);
    unsigned int cnt = PSX_REG32(PSX_TIMER_COUNT(2)) & 0xFFFFu;
    t_check("count wraps at target", cnt <= 100);
    unsigned int mode = PSX_REG32(PSX_TIMER_MODE(2));
    t_check("reached-target flag set", (mode & MODE_REACHED_TARGET) != 0);

    /* Interrupt request at target reaches I_STAT bit 6 (interrupts stay
     * disabled in the CPU; only the request is observed). */
    PSX_REG32(PSX_I_STAT) = 0;
    PSX_REG32(PSX_TIMER_TARGET(2)) = 50;
    PSX_REG32(PSX_TIMER_MODE(2)) = MODE_RESET_AT_TARGET | MODE_IRQ_AT_TARGET | MODE_IRQ_REPEAT;
    spin(500);
    t_check("counter 2 raises its interrupt", (PSX_REG32(PSX_I_STAT) & (1u << PSX_IRQ_TIMER2)) != 0);
    PSX_REG32(PSX_I_STAT) = ~(1u << PSX_IRQ_TIMER2);
    PSX_REG32(PSX_TIMER_MODE(2)) = 0;
    t_finish();
}
