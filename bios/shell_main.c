/* The shell: runs at 0x80030000 (copied from ROM) before the disc boots,
 * draws the boot screen and returns 0. */
#include "kern.h"

int shell_main(void) __attribute__((section(".text.shell_entry")));
int shell_main(void) {
    k_screen_clear(0x301808u);
    k_fill_rect(0, 64, 320, 4, 0xC08020u);
    k_fill_rect(0, 160, 320, 4, 0xC08020u);
    k_draw_text(112, 92, "OPENBIOS", 0xF0F0F0u);
    k_draw_text(76, 124, "STARTING THE DISC", 0xC0C0C0u);
    return 0;
}
