/* Overlay 2: loaded over overlay 1 at the same address, a different loop. */
#include "ovl_api.h"

static unsigned int __attribute__((noinline)) ovl2_mix(unsigned int acc, unsigned int i) {
    acc = ovl2_step(acc, i);
    return acc ^ (acc >> 13);
}

__attribute__((section(".text.ovl_entry"))) unsigned int ovl_main(unsigned int n) {
    unsigned int acc = 0x811C9DC5u;
    for (unsigned int i = 0; i < n; ++i) acc = ovl2_mix(acc, i) + 3u;
    return acc;
}
