/* The smallest guest program: fills a table, sums it into a global and
 * returns the sum. Its BSS and data exercise the start-up code. */
#include "psx_regs.h"

_Static_assert(PSX_RAM_BASE == 0x80000000u, "programs run from KSEG0 RAM");

static unsigned int table[64];       /* BSS */
unsigned int hello_result = 0x12345; /* data, overwritten by main */
static const char greeting[] = "hello from the guest";

int main(void) {
    unsigned int sum = 0;
    for (unsigned int i = 0; i < 64; ++i) table[i] = i * i;
    for (unsigned int i = 0; i < 64; ++i) sum += table[i];
    for (const char* p = greeting; *p; ++p) sum += (unsigned char)*p;
    hello_result = sum;
    return (int)sum;
}
