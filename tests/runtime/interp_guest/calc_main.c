/* Guest entry: runs the workload and leaves its results at 0x801F0000,
 * followed by a marker word. */
#include "calc.h"

#define RESULTS ((volatile uint32_t*)0x801F0000u)

int main(void) {
    uint32_t r[CALC_RESULTS];
    calc(r);
    for (int i = 0; i < CALC_RESULTS; i++) RESULTS[i] = r[i];
    RESULTS[CALC_RESULTS] = 0xC0FFEE11u;
    return 0;
}
