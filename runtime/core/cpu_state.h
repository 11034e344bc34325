/* The guest CPU record shared by generated code, the interpreter and the
 * runtime. Field order and types are fixed: generated code and native overlay
 * libraries are compiled against this layout. */
#ifndef PSX_CPU_STATE_H
#define PSX_CPU_STATE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct CPUState {
    u32 gpr[32];      /* r0..r31; r0 always 0 */
    u32 pc;           /* entry: resume address (0 = entry); exit: next address (0 = none) */
    u32 hi;
    u32 lo;
    u32 cop0[32];     /* 12 SR, 13 Cause, 14 EPC */
    u32 gte_data[32]; /* GTE data registers as backing words */
    u32 gte_ctrl[32]; /* GTE control registers as backing words */
    u32 (*read_word)(u32 address);
    void (*write_word)(u32 address, u32 value);
    u32 (*read_half)(u32 address);
    void (*write_half)(u32 address, u32 value);
    u32 (*read_byte)(u32 address);
    void (*write_byte)(u32 address, u32 value);
    u64 muldiv_busy_until;
    u64 gte_busy_until;
    u8 read_absorb[33];   /* per-register load-delay credit; 32 = no register */
    u8 read_absorb_which;
    u8 read_fudge;        /* last committed pending-load register, 32 = none */
    u8 ld_which;          /* pending-load target register, 32 = none */
    u32 ld_absorb;
} CPUState;

/* COP0 register numbers. */
#define PSX_COP0_BADVADDR 8
#define PSX_COP0_SR 12
#define PSX_COP0_CAUSE 13
#define PSX_COP0_EPC 14
#define PSX_COP0_PRID 15

/* The snapshot payload: gpr through gte_ctrl, 131 little-endian words. */
#define PSX_CPU_SNAPSHOT_BYTES 524u

/* Reset values set by start-up before the run loop starts. */
#define PSX_RESET_PC 0xBFC00000u
#define PSX_RESET_SR 0x00400000u

PSX_EXTERN_C_END

#ifdef __cplusplus
static_assert(offsetof(CPUState, pc) == 128, "CPUState.pc offset");
static_assert(offsetof(CPUState, hi) == 132, "CPUState.hi offset");
static_assert(offsetof(CPUState, lo) == 136, "CPUState.lo offset");
static_assert(offsetof(CPUState, cop0) == 140, "CPUState.cop0 offset");
static_assert(offsetof(CPUState, gte_data) == 268, "CPUState.gte_data offset");
static_assert(offsetof(CPUState, gte_ctrl) == 396, "CPUState.gte_ctrl offset");
static_assert(offsetof(CPUState, read_word) >= PSX_CPU_SNAPSHOT_BYTES, "slots follow the payload");
#endif

#endif
