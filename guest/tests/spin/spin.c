/* Never finishes: runs until the runner's frame budget ends it. */
#include "testlib.h"

int main(void) {
    t_puts("spinning\n");
    for (volatile unsigned int i = 0;; ++i) {}
}
