/* Prints a line, then sends the GPU a command it does not know, which stops
 * the runtime with a fatal error: the runner's own test of a fatal stop. */
#include "gpu_util.h"
#include "testlib.h"

int main(void) {
    t_puts("before the stop\n");
    gp0(0xF1000000u);
    t_puts("after the stop\n");
    t_finish();
}
