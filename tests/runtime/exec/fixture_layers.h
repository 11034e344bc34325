/* Hand-written BIOS and game layers in the generated forms, used by the
 * dispatcher and run-loop tests. Each function appends a mark to the trace
 * when one of its labels runs. */
#ifndef FIXTURE_LAYERS_H
#define FIXTURE_LAYERS_H

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FIX_TRACE_MAX 64
extern u32 fix_trace[FIX_TRACE_MAX];
extern u32 fix_trace_len;
void fix_trace_reset(void);

/* Values observed inside fixture functions. */
extern i32 fix_seen_depth;
extern i32 fix_seen_bail;
extern u32 fix_after_nested_pc;
extern u32 fix_resume_target; /* where FIX_DEEP resumes the guest */
extern u32 fix_wild_ra;       /* ra that FIX_U leaves behind */

/* Trace marks. */
enum {
    M_A_ENTRY = 0xA0, M_A_RESUME = 0xA1,
    M_K_ENTRY = 0xB0, M_K_RESUME = 0xB1,
    M_D = 0xD0, M_E = 0xE0, M_SHELL = 0x5E, M_H = 0x40, M_G = 0x41,
    M_F = 0xF0, M_F_AFTER = 0xF1, M_F3 = 0xF3, M_F3_AFTER = 0xF4, M_U = 0xF5,
    M_RESUMED = 0x77, M_RESET = 0x10,
    M_HANDLER = 0x80, M_CHK1 = 0x91, M_CHK2 = 0x92, M_CHK3 = 0x93, M_SWT = 0x60, M_SWT_AFTER = 0x61,
    M_TA1 = 0x6A, M_TA2 = 0x6B, M_TB1 = 0x6C, M_TB2 = 0x6D, M_THR = 0x70,
    M_G_ENTRY = 0x100, M_G_R10 = 0x101, M_G_R20 = 0x102, M_ALIAS_18 = 0x103,
    M_CALLEE = 0x110, M_FALL_A = 0x120, M_FALL_B = 0x121, M_HRESTORE = 0x130
};

/* Guest addresses of the fixture code. */
#define FIX_A 0xBFC00100u
#define FIX_A_RET 0xBFC00110u
#define FIX_K 0x80000540u
#define FIX_K_RET_ROM 0xBFC1E51Cu
#define FIX_D 0xBFC00200u
#define FIX_E 0xBFC00300u
#define FIX_F 0xBFC00400u
#define FIX_F_RET 0xBFC00410u
#define FIX_F3 0xBFC00420u
#define FIX_F3_RET 0xBFC00430u
#define FIX_U 0xBFC00440u
#define FIX_G 0xBFC00460u
#define FIX_H 0xBFC00500u
#define FIX_DEEP 0xBFC00600u
#define FIX_RESUMED 0xBFC00700u
#define FIX_SHELL_RAM 0x80030000u
#define FIX_HANDLER 0xBFC00800u
#define FIX_CHK 0xBFC00900u
#define FIX_CHK_R1 0x80012340u
#define FIX_CHK_R2 0x80012350u
#define FIX_SWT 0xBFC00A00u
#define FIX_TA 0xBFC00B00u
#define FIX_TA_RET 0xBFC00B10u
#define FIX_TB 0xBFC00C00u
#define FIX_TB_RET 0xBFC00C10u
#define FIX_THR 0xBFC00D00u
#define FIX_HRESTORE 0xBFC00E00u

/* What the fixture interrupt handler saw and does. */
extern u32 fix_h_epc, fix_h_cause, fix_h_sr, fix_h_k0;
extern u32 fix_h_ack;
extern u32 fix_h_switch_to;
/* ChangeThread targets of the two thread bodies, and s0 as thread A saw it
 * when it was resumed. */
extern u32 fix_thread_target_a, fix_thread_target_b;
extern u32 fix_seen_s0_a;
/* The handler at FIX_HRESTORE: while fix_restore_left is non-zero it counts
 * it down and leaves as a state load inside a handler does, with pc at its
 * own entry; then it ends with nothing pending. It records the dispatch
 * depth of each entry in fix_restore_depths. */
extern u32 fix_restore_left;
extern i32 fix_restore_depths[4];

/* Generated functions the tests enter directly. */
void OpenBIOS_func_1FC00100(CPUState* cpu);
void OpenBIOS_func_1FC00100_cont_BFC00110(CPUState* cpu);
void func_80012000(CPUState* cpu);
void func_80012100(CPUState* cpu);
void psx_alias_body_80012000(CPUState* cpu, u32 entry);

#define FIX_GAME_FN 0x80012000u
#define FIX_GAME_R10 0x80012010u
#define FIX_GAME_INNER 0x80012018u
#define FIX_GAME_R20 0x80012020u
#define FIX_GAME_CALLEE 0x80012080u
#define FIX_GAME_FALL_A 0x80012100u
#define FIX_GAME_FALL_B 0x80012110u
#define FIX_GAME_NEVER 0x80012200u

#ifdef __cplusplus
}
#endif

#endif
