/* Overlay 1: a loop over a helper, reached through the first word. */
#include "ovl_api.h"

static unsigned int __attribute__((noinline)) ovl1_helper(unsigned int acc, unsigned int i) {
    return ovl1_step(acc, i);
}

__attribute__((section(".text.ovl_entry"))) unsigned int ovl_main(unsigned int n) {
    unsigned int acc = 1u;
    for (unsigned int i = 0; i < n; ++i) acc = ovl1_helper(acc, i);
    return acc;
}
