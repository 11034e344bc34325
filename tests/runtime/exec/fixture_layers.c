/* Hand-written generated code: a small BIOS layer (BIOS form, _cont_ stubs)
 * and a small game layer (game form: resume rows, a shared body with an inner
 * entry, a guarded fall-through). Their strong definitions replace the empty
 * default layers for this test program. */
#include "fixture_layers.h"

#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/scheduler.h"
#include "runtime/exec/traps.h"

u32 fix_trace[FIX_TRACE_MAX];
u32 fix_trace_len;
i32 fix_seen_depth;
i32 fix_seen_bail;
u32 fix_after_nested_pc;
u32 fix_resume_target;
u32 fix_wild_ra = FIX_F_RET;

void fix_trace_reset(void) { fix_trace_len = 0; }
static void mark(u32 m) {
    if (fix_trace_len < FIX_TRACE_MAX) fix_trace[fix_trace_len++] = m;
}

#define EPILOGUE()                                           \
    do {                                                     \
        if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) \
            psx_cyc_batch_flush();                           \
    } while (0)

/* Exit to a guest address: flush, check point, pc = target. */
#define EXIT_TO(t)                              \
    do {                                        \
        u32 t_ = (t);                           \
        psx_cyc_batch_flush();                  \
        psx_check_interrupts_at(cpu, t_);       \
        cpu->pc = t_;                           \
        goto epilogue;                          \
    } while (0)

/* ---------------------------------------------------------------- BIOS */

/* ROM 0x1FC00100: calls the kernel routine at 0x80000540, resumes at
 * 0xBFC00110, returns to the saved ra. */
void OpenBIOS_func_1FC00100(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    if (cpu->pc != 0) {
        u32 r = cpu->pc;
        cpu->pc = 0;
        if (r == 0xBFC00110u) goto L_BFC00110;
    }
    g_psx_last_fn_entry = 0x1FC00100u;
    psx_icache_fetch(cpu, 0xBFC00100u);
    mark(M_A_ENTRY);
    psx_cyc_step(cpu, (1u << 16) | (1u << 31)); /* move s0, ra */
    cpu->gpr[16] = cpu->gpr[31];
    psx_cyc_step(cpu, 1u << 31); /* jal 0x80000540 */
    cpu->gpr[31] = 0xBFC00110u;
    EXIT_TO(0x80000540u);
L_BFC00110:
    psx_icache_fetch(cpu, 0xBFC00110u);
    mark(M_A_RESUME);
    psx_cyc_step(cpu, (1u << 3) | (1u << 2)); /* addiu v1, v0, 1 */
    cpu->gpr[3] = cpu->gpr[2] + 1;
    psx_cyc_step(cpu, (1u << 31) | (1u << 16)); /* move ra, s0 */
    cpu->gpr[31] = cpu->gpr[16];
    psx_cyc_step(cpu, 1u << 31); /* jr ra */
    EXIT_TO(cpu->gpr[31]);
epilogue:
    EPILOGUE();
}
void OpenBIOS_func_1FC00100_cont_BFC00110(CPUState* cpu) {
    cpu->pc = 0xBFC00110u;
    OpenBIOS_func_1FC00100(cpu);
}

/* Kernel routine at RAM 0x540 (copied from ROM 0x1FC1E514): calls ROM
 * 0xBFC00200 and resumes at its ROM address 0xBFC1E51C (RAM 0x548). */
void OpenBIOS_func_00000540(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    if (cpu->pc != 0) {
        u32 r = cpu->pc;
        cpu->pc = 0;
        if (r == 0xBFC1E51Cu) goto L_BFC1E51C;
    }
    g_psx_last_fn_entry = 0x00000540u;
    psx_icache_fetch(cpu, 0x80000540u);
    mark(M_K_ENTRY);
    psx_cyc_step(cpu, (1u << 17) | (1u << 31));
    cpu->gpr[17] = cpu->gpr[31];
    psx_cyc_step(cpu, 1u << 31);
    cpu->gpr[31] = 0xBFC1E51Cu;
    EXIT_TO(0xBFC00200u);
L_BFC1E51C:
    psx_icache_fetch(cpu, 0xBFC1E51Cu);
    mark(M_K_RESUME);
    psx_cyc_step(cpu, 1u << 2);
    cpu->gpr[2] += 35;
    psx_cyc_step(cpu, (1u << 31) | (1u << 17));
    cpu->gpr[31] = cpu->gpr[17];
    psx_cyc_step(cpu, 1u << 31);
    EXIT_TO(cpu->gpr[31]);
epilogue:
    EPILOGUE();
}
void OpenBIOS_func_00000540_cont_BFC1E51C(CPUState* cpu) {
    cpu->pc = 0xBFC1E51Cu;
    OpenBIOS_func_00000540(cpu);
}

/* Leaf functions without resume points. */
#define LEAF(name, addr, body)                         \
    void name(CPUState* cpu) {                         \
        g_psx_cyc_bb_defer++;                          \
        g_psx_last_fn_entry = (addr);                  \
        psx_icache_fetch(cpu, (addr) | 0xA0000000u);   \
        body;                                          \
        psx_cyc_step(cpu, 1u << 31);                   \
        EXIT_TO(cpu->gpr[31]);                         \
    epilogue:                                          \
        EPILOGUE();                                    \
    }

LEAF(OpenBIOS_func_1FC00000, 0x1FC00000u, { mark(M_RESET); cpu->gpr[31] = 0; })
LEAF(OpenBIOS_func_1FC00200, 0x1FC00200u, { mark(M_D); psx_cyc_step(cpu, 1u << 2); cpu->gpr[2] = 7; })
LEAF(OpenBIOS_func_1FC00300, 0x1FC00300u, { mark(M_E); psx_cyc_step(cpu, (1u << 2) | (1u << 9)); cpu->gpr[2] = cpu->gpr[9] * 2; })
LEAF(OpenBIOS_func_1FC0A500, 0x1FC0A500u, { mark(M_SHELL); psx_cyc_step(cpu, 1u << 2); cpu->gpr[2] = 0x5E11; })
/* Moves the stack and returns: the nested loop keeps running at return_to. */
LEAF(OpenBIOS_func_1FC00460, 0x1FC00460u, { mark(M_G); cpu->gpr[29] -= 16; })
/* Puts the stack back and jumps to its own address (the caller's return
 * address in the tests), where the nested call now ends. */
LEAF(OpenBIOS_func_1FC00500, 0x1FC00500u, { mark(M_H); cpu->gpr[29] += 16; cpu->gpr[31] = 0xBFC00500u; })
/* Ends with nothing pending while ra names the outer call's return address
 * instead of its own caller's: an unwind. */
void OpenBIOS_func_1FC00440(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x1FC00440u;
    psx_icache_fetch(cpu, 0xBFC00440u);
    mark(M_U);
    psx_cyc_step(cpu, 1u << 31);
    cpu->gpr[31] = fix_wild_ra;
    cpu->pc = 0;
    EPILOGUE();
}
/* Records what it sees after a resume, then ends. */
LEAF(OpenBIOS_func_1FC00700, 0x1FC00700u, { mark(M_RESUMED); fix_seen_depth = g_psx_dispatch_depth; fix_seen_bail = g_psx_call_bail; cpu->gpr[31] = 0; })

/* Makes a nested call (as the interpreter or a native BIOS call would):
 * dispatch_call(FIX_F3, FIX_F_RET). */
void OpenBIOS_func_1FC00400(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x1FC00400u;
    psx_icache_fetch(cpu, 0xBFC00400u);
    mark(M_F);
    cpu->gpr[31] = FIX_F_RET;
    psx_dispatch_call(cpu, cpu->gpr[8] ? cpu->gpr[8] : FIX_F3, FIX_F_RET);
    fix_after_nested_pc = cpu->pc;
    if (g_psx_call_bail) goto epilogue; /* an unwind passes through: leave */
    mark(M_F_AFTER);
    cpu->gpr[31] = 0;
    EXIT_TO(0);
epilogue:
    EPILOGUE();
}

/* A second nesting level: dispatch_call(FIX_U, FIX_F3_RET). */
void OpenBIOS_func_1FC00420(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x1FC00420u;
    psx_icache_fetch(cpu, 0xBFC00420u);
    mark(M_F3);
    cpu->gpr[31] = FIX_F3_RET;
    psx_dispatch_call(cpu, cpu->gpr[9] ? cpu->gpr[9] : FIX_U, FIX_F3_RET);
    if (g_psx_call_bail) goto epilogue;
    mark(M_F3_AFTER);
    EXIT_TO(cpu->gpr[31]);
epilogue:
    EPILOGUE();
}

/* Deep inside nested dispatches: a state load resumes the guest elsewhere. */
void OpenBIOS_func_1FC00600(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x1FC00600u;
    psx_scheduler_resume_at(fix_resume_target);
}

/* ---- interrupt handler and threads ---- */

u32 fix_h_epc, fix_h_cause, fix_h_sr, fix_h_k0;
u32 fix_h_ack;        /* I_STAT bits the handler acknowledges */
u32 fix_h_switch_to;  /* TCB the handler makes current (0 = none) */

/* The guest interrupt handler at ROM 0x1FC00800, reached through the
 * vector at 0x80000080: records what it was entered with, clobbers some
 * registers, acknowledges, may switch the kernel's current thread, and
 * returns with MFC0 k0, EPC / JR k0 / RFE. */
void OpenBIOS_func_1FC00800(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x1FC00800u;
    psx_icache_fetch(cpu, 0xBFC00800u);
    mark(M_HANDLER);
    fix_h_epc = cpu->cop0[14];
    fix_h_cause = cpu->cop0[13];
    fix_h_sr = cpu->cop0[12];
    fix_h_k0 = cpu->gpr[26];
    psx_cyc_step(cpu, 1u << 2);
    cpu->gpr[2] = 0xBAD0u;
    cpu->gpr[16] = 0xBAD1u;
    if (fix_h_ack) {
        psx_cyc_step(cpu, 0);
        g_debug_last_store_pc = 0xBFC00810u;
        cpu->write_word(0x1F801070u, ~fix_h_ack);
    }
    if (fix_h_switch_to) {
        psx_cyc_step(cpu, 0);
        g_debug_last_store_pc = 0xBFC00814u;
        cpu->write_word(cpu->read_word(0x108u), fix_h_switch_to);
    }
    psx_cyc_step(cpu, 1u << 26); /* mfc0 k0, epc */
    cpu->gpr[26] = cpu->cop0[14];
    psx_cyc_step(cpu, 1u << 26); /* jr k0 */
    psx_cyc_step(cpu, 0);        /* rfe */
    cpu->cop0[12] = (cpu->cop0[12] & ~0xFu) | ((cpu->cop0[12] >> 2) & 0xFu);
    psx_rfe_mark_escape();
    EXIT_TO(cpu->gpr[26]);
epilogue:
    EPILOGUE();
}

/* Two interrupt check points in a row (at FIX_CHK_R1 and FIX_CHK_R2). */
void OpenBIOS_func_1FC00900(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x1FC00900u;
    psx_icache_fetch(cpu, 0xBFC00900u);
    mark(M_CHK1);
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, FIX_CHK_R1);
    mark(M_CHK2);
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, FIX_CHK_R2);
    mark(M_CHK3);
    cpu->pc = 0;
    EPILOGUE();
}

/* ChangeThread as the kernel issues it: a0 = 3, SYSCALL at 0xBFC00A08,
 * then v0 = 1 and JR ra. Resume point 0xBFC00A0C (after the SYSCALL). */
void OpenBIOS_func_1FC00A00(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    if (cpu->pc != 0) {
        u32 r = cpu->pc;
        cpu->pc = 0;
        if (r == 0xBFC00A0Cu) goto L_BFC00A0C;
    }
    g_psx_last_fn_entry = 0x1FC00A00u;
    psx_icache_fetch(cpu, 0xBFC00A00u);
    mark(M_SWT);
    psx_cyc_step(cpu, 1u << 4);
    cpu->gpr[4] = 3;
    psx_cyc_step(cpu, 0);
    cpu->pc = 0xBFC00A08u;
    if (psx_syscall(cpu, cpu->gpr[2])) goto epilogue;
L_BFC00A0C:
    psx_icache_fetch(cpu, 0xBFC00A0Cu);
    mark(M_SWT_AFTER);
    psx_cyc_step(cpu, 1u << 2);
    cpu->gpr[2] = 1;
    psx_cyc_step(cpu, 1u << 31);
    EXIT_TO(cpu->gpr[31]);
epilogue:
    EPILOGUE();
}
void OpenBIOS_func_1FC00A00_cont_BFC00A0C(CPUState* cpu) {
    cpu->pc = 0xBFC00A0Cu;
    OpenBIOS_func_1FC00A00(cpu);
}

/* A thread body: marks, calls ChangeThread(fix_thread_target[...]), marks
 * again after it is resumed, then ends. */
u32 fix_thread_target_a, fix_thread_target_b;
u32 fix_seen_s0_a;
#define THREAD_FN(NAME, ADDR, RET, TARGET, M1, M2, S0)                   \
    void NAME(CPUState* cpu) {                                          \
        g_psx_cyc_bb_defer++;                                           \
        if (cpu->pc != 0) {                                             \
            u32 r = cpu->pc;                                            \
            cpu->pc = 0;                                                \
            if (r == (RET)) goto L_ret;                                 \
        }                                                               \
        g_psx_last_fn_entry = (ADDR) & 0x1FFFFFFFu;                     \
        psx_icache_fetch(cpu, (ADDR));                                  \
        mark(M1);                                                       \
        cpu->gpr[16] = (S0);                                            \
        cpu->gpr[5] = (TARGET);                                         \
        cpu->gpr[31] = (RET);                                           \
        EXIT_TO(0xBFC00A00u);                                           \
    L_ret:                                                              \
        psx_icache_fetch(cpu, (RET));                                   \
        mark(M2);                                                       \
        if ((S0) == 0x5Au) fix_seen_s0_a = cpu->gpr[16];                \
        cpu->gpr[31] = 0;                                               \
        EXIT_TO(0);                                                     \
    epilogue:                                                           \
        EPILOGUE();                                                     \
    }
THREAD_FN(OpenBIOS_func_1FC00B00, 0xBFC00B00u, 0xBFC00B10u, fix_thread_target_a, M_TA1, M_TA2, 0x5Au)
THREAD_FN(OpenBIOS_func_1FC00C00, 0xBFC00C00u, 0xBFC00C10u, fix_thread_target_b, M_TB1, M_TB2, 0x5Bu)
void OpenBIOS_func_1FC00B00_cont_BFC00B10(CPUState* cpu) {
    cpu->pc = 0xBFC00B10u;
    OpenBIOS_func_1FC00B00(cpu);
}
void OpenBIOS_func_1FC00C00_cont_BFC00C10(CPUState* cpu) {
    cpu->pc = 0xBFC00C10u;
    OpenBIOS_func_1FC00C00(cpu);
}

/* A thread that switches to the next control block of the table. */
void OpenBIOS_func_1FC00D00(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x1FC00D00u;
    mark(M_THR);
    cpu->gpr[5] = cpu->read_word(cpu->read_word(0x108u)) + 192u;
    cpu->gpr[4] = 3;
    cpu->pc = 0xBFC00D08u;
    if (psx_syscall(cpu, 0)) goto epilogue;
    cpu->pc = 0;
epilogue:
    EPILOGUE();
}

u32 fix_restore_left;
i32 fix_restore_depths[4];
void OpenBIOS_func_1FC00E00(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x1FC00E00u;
    if (fix_trace_len < 4) fix_restore_depths[fix_trace_len] = g_psx_dispatch_depth;
    mark(M_HRESTORE);
    psx_cyc_step(cpu, 0);
    if (fix_restore_left) {
        --fix_restore_left;
        cpu->pc = 0xBFC00E00u;
        psx_restore_state_escape();
    }
    cpu->pc = 0;
    EPILOGUE();
}

const BiosDispatchEntry OpenBIOS_dispatch_table[] = {
    {0x00000540u, OpenBIOS_func_00000540},
    {0x00000548u, OpenBIOS_func_00000540_cont_BFC1E51C},
    {0x1FC00000u, OpenBIOS_func_1FC00000},
    {0x1FC00100u, OpenBIOS_func_1FC00100},
    {0x1FC00110u, OpenBIOS_func_1FC00100_cont_BFC00110},
    {0x1FC00200u, OpenBIOS_func_1FC00200},
    {0x1FC00300u, OpenBIOS_func_1FC00300},
    {0x1FC00400u, OpenBIOS_func_1FC00400},
    {0x1FC00420u, OpenBIOS_func_1FC00420},
    {0x1FC00440u, OpenBIOS_func_1FC00440},
    {0x1FC00460u, OpenBIOS_func_1FC00460},
    {0x1FC00500u, OpenBIOS_func_1FC00500},
    {0x1FC00600u, OpenBIOS_func_1FC00600},
    {0x1FC00700u, OpenBIOS_func_1FC00700},
    {0x1FC00800u, OpenBIOS_func_1FC00800},
    {0x1FC00900u, OpenBIOS_func_1FC00900},
    {0x1FC00A00u, OpenBIOS_func_1FC00A00},
    {0x1FC00A0Cu, OpenBIOS_func_1FC00A00_cont_BFC00A0C},
    {0x1FC00B00u, OpenBIOS_func_1FC00B00},
    {0x1FC00B10u, OpenBIOS_func_1FC00B00_cont_BFC00B10},
    {0x1FC00C00u, OpenBIOS_func_1FC00C00},
    {0x1FC00C10u, OpenBIOS_func_1FC00C00_cont_BFC00C10},
    {0x1FC00D00u, OpenBIOS_func_1FC00D00},
    {0x1FC00E00u, OpenBIOS_func_1FC00E00},
    {0x1FC0A500u, OpenBIOS_func_1FC0A500},
};
const u32 OpenBIOS_dispatch_table_count = sizeof(OpenBIOS_dispatch_table) / sizeof(OpenBIOS_dispatch_table[0]);
const KernelBody OpenBIOS_psx_bios_kernel_bodies[] = {
    {0x540u, 0x540u, 0x560u},
    {0x548u, 0x540u, 0x560u},
};
const u32 OpenBIOS_psx_bios_kernel_body_count = 2;
const PsxBiosImage OpenBIOS_psx_bios_image = {
    0x500u, 0x4BA0u, 0x1E4D4u, 0x30000u, 0u, 0x80000u, 0x1234ABCDu, 0x55AA55AAu,
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", "OPENBIOS", 1u};
const PsxBiosLayout OpenBIOS_psx_bios_layout = {0x13D44u, 0x1FC0A500u, 0xE10u};

/* ---------------------------------------------------------------- game */

#define SLICE(addr, cost)                                                        \
    do {                                                                         \
        if (g_psx_precise_slice && psx_slice_block_impl(cpu, (addr), (cost), 0)) \
            goto epilogue;                                                       \
    } while (0)

/* The function at 0x80012000 with its inner entry 0x80012018. Resume points:
 * 0x80012010 (after a call) and 0x80012020. The base entry has its own
 * complete function; the shared body serves the inner entry. */
#define BLOCKS_80012000                                                \
L_80012000:                                                            \
    SLICE(0x80012000u, 4);                                             \
    psx_icache_fetch(cpu, 0x80012000u);                                \
    mark(M_G_ENTRY);                                                   \
    psx_cyc_step(cpu, 1u << 31); /* jal 0x80012080 */                  \
    cpu->gpr[31] = 0x80012010u;                                        \
    EXIT_TO(0x80012080u);                                              \
L_80012010:                                                            \
    SLICE(0x80012010u, 2);                                             \
    psx_icache_fetch(cpu, 0x80012010u);                                \
    mark(M_G_R10);                                                     \
    psx_cyc_step(cpu, 0);                                              \
    psx_cyc_batch_flush();                                             \
    psx_check_interrupts_at(cpu, 0x80012020u);                         \
    goto L_80012020;                                                   \
L_80012018:                                                            \
    SLICE(0x80012018u, 2);                                             \
    psx_icache_fetch(cpu, 0x80012018u);                                \
    mark(M_ALIAS_18);                                                  \
    psx_cyc_step(cpu, 0);                                              \
L_80012020:                                                            \
    SLICE(0x80012020u, 2);                                             \
    psx_icache_fetch(cpu, 0x80012020u);                                \
    mark(M_G_R20);                                                     \
    psx_cyc_step(cpu, (1u << 31) | (1u << 16));                        \
    cpu->gpr[31] = cpu->gpr[16];                                       \
    EXIT_TO(cpu->gpr[31]);

void func_80012000(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    if (cpu->pc != 0) {
        u32 r = cpu->pc;
        cpu->pc = 0;
        if (r == 0x80012010u) goto L_80012010;
        if (r == 0x80012018u) goto L_80012018;
        if (r == 0x80012020u) goto L_80012020;
    }
    g_psx_last_fn_entry = 0x80012000u;
    goto L_80012000;
    BLOCKS_80012000
epilogue:
    EPILOGUE();
}

void psx_alias_body_80012000(CPUState* cpu, u32 entry) {
    if (cpu->pc != 0) {
        u32 r = cpu->pc;
        cpu->pc = 0;
        if (r == 0x80012010u) goto L_80012010;
        if (r == 0x80012020u) goto L_80012020;
    }
    if (entry == 0x80012000u) goto L_80012000;
    if (entry == 0x80012018u) goto L_80012018;
    return; /* not one of its entries: nothing runs */
    BLOCKS_80012000
epilogue:
    return;
}

/* Alias wrapper of the inner entry. */
void func_80012018(CPUState* cpu) {
    g_psx_last_fn_entry = 0x80012018u;
    psx_alias_body_80012000(cpu, 0x80012018u);
}

void func_80012080(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x80012080u;
    SLICE(0x80012080u, 2);
    psx_icache_fetch(cpu, 0x80012080u);
    mark(M_CALLEE);
    psx_cyc_step(cpu, 1u << 31);
    EXIT_TO(cpu->gpr[31]);
epilogue:
    EPILOGUE();
}

void func_80012110(CPUState* cpu);

/* Its last instruction falls into the entry of func_80012110. */
void func_80012100(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x80012100u;
    SLICE(0x80012100u, 3);
    psx_icache_fetch(cpu, 0x80012100u);
    mark(M_FALL_A);
    psx_cyc_step(cpu, 1u << 4);
    cpu->gpr[4] += 1;
    if (psx_game_text_native_ok(0x80012110u)) {
        cpu->pc = 0;
        func_80012110(cpu);
    } else {
        cpu->pc = 0x80012110u;
    }
    goto epilogue;
epilogue:
    EPILOGUE();
}

void func_80012110(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x80012110u;
    SLICE(0x80012110u, 2);
    psx_icache_fetch(cpu, 0x80012110u);
    mark(M_FALL_B);
    psx_cyc_step(cpu, 1u << 31);
    EXIT_TO(cpu->gpr[31]);
epilogue:
    EPILOGUE();
}

/* A row that must never run natively (range count 0). */
void func_80012200(CPUState* cpu) { mark(0xDEAD); cpu->pc = 0; }

const GameDispatchEntry k_psx_game_dispatch[] = {
    {0x80012000u, 0, 0, 1, func_80012000},
    {0x80012010u, 0x80012010u, 0, 1, func_80012000},
    {0x80012018u, 0, 1, 1, func_80012018},
    {0x80012020u, 0x80012020u, 0, 1, func_80012000},
    {0x80012080u, 0, 2, 1, func_80012080},
    {0x80012100u, 0, 3, 1, func_80012100},
    {0x80012110u, 0, 4, 1, func_80012110},
    {0x80012200u, 0, 5, 0, func_80012200},
};
const u32 k_psx_game_dispatch_count = sizeof(k_psx_game_dispatch) / sizeof(k_psx_game_dispatch[0]);
const GameCodeRange k_psx_game_code_ranges[] = {
    {0x80012000u, 0x30u}, {0x80012000u, 0x30u}, {0x80012080u, 0x8u},
    {0x80012100u, 0x10u}, {0x80012110u, 0x8u},  {0x80012200u, 0x8u},
};
const u32 k_psx_game_code_range_count = 6;
const u32 k_psx_game_text_lo = 0x10000u;
const u32 k_psx_game_text_hi = 0xA6000u;
