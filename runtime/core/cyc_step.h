/* The load-delay timing of one instruction, shared by every form of
 * translated code: generated code, the interpreter and the memory bus get it
 * through psx_cycles.h, native overlay libraries through overlay_lib.h, so
 * that all of them charge the same cycles. The includer defines
 * psx_cyc_charge (u32 n) first; that is where the forms differ (the runtime
 * folds the cycles into guest time, a library counts them and hands them
 * over). Compiles as C11, C++ and with tcc. */
#ifndef PSX_CYC_STEP_H
#define PSX_CYC_STEP_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

/* Defined by the includer (see above). */
static inline void psx_cyc_charge(u32 n);

/* Clear the load credits of every register the instruction touches. */
static inline void psx_cyc_clear_credits_(CPUState *cpu, u32 reg_mask) {
    reg_mask &= ~1u;
#ifdef __TINYC__
    {   /* tcc has no __builtin_ctz */
        u32 r;
        for (r = 1; r < 32 && reg_mask; ++r)
            if (reg_mask & (1u << r)) {
                cpu->read_absorb[r] = 0;
                reg_mask &= ~(1u << r);
            }
    }
#else
    while (reg_mask) {
        cpu->read_absorb[__builtin_ctz(reg_mask)] = 0;
        reg_mask &= reg_mask - 1;
    }
#endif
}

/* The instruction's own cycle: hidden by a running load credit or charged. */
static inline void psx_cyc_issue_(CPUState *cpu) {
    u8 *credit = &cpu->read_absorb[cpu->read_absorb_which];
    if (*credit > 0)
        (*credit)--;
    else
        psx_cyc_charge(1);
}

static inline void psx_cyc_step(CPUState *cpu, u32 reg_mask) {
    u8 k;
    psx_cyc_issue_(cpu);
    psx_cyc_clear_credits_(cpu, reg_mask);
    k = cpu->ld_which;
    cpu->read_absorb[k] = (u8)cpu->ld_absorb;
    cpu->read_fudge = k;
    if (k != 32) {   /* with no load pending the rest changes nothing */
        cpu->read_absorb_which |= (u8)(k & 31);
        cpu->ld_which = 32;
    }
}

#endif
