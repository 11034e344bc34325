/* A CPU-only workload compiled twice: for the guest (run by the interpreter)
 * and for the host (the reference). Every operation has one defined result
 * in C, so both builds must agree word for word. */
#ifndef INTERP_GUEST_CALC_H
#define INTERP_GUEST_CALC_H

#include <stdint.h>

#define CALC_RESULTS 24

#ifdef __cplusplus
extern "C" {
#endif
void calc(uint32_t out[CALC_RESULTS]);
#ifdef __cplusplus
}
#endif

#endif
