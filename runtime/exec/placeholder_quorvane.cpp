// Placeholder (helper "quorvane"): neutral stand-ins for the names generated
// code calls until their owners land them. All weak: real definitions win.
#include "runtime/exec/placeholder_quorvane.h"

#include <cstdio>

#include "diag/debug_server.h"

extern "C" {
__attribute__((weak)) u32 g_psx_last_fn_entry = 0;
__attribute__((weak)) i32 g_psx_cps_mode = 0;
__attribute__((weak)) i32 g_psx_precise_slice = 0;
__attribute__((weak)) void psx_check_interrupts_at(CPUState*, u32) {}
__attribute__((weak)) void psx_rfe_mark_escape(void) {}
__attribute__((weak)) void psx_restore_state_escape(void) {}
__attribute__((weak)) int psx_slice_block_impl(CPUState*, u32, u32, int) { return 0; }
__attribute__((weak)) int psx_game_text_native_ok(u32) { return 0; }
// The critical-section calls only; anything else continues untouched.
__attribute__((weak)) int psx_syscall(CPUState* cpu, u32) {
    const u32 sr = cpu->cop0[12];
    if (cpu->gpr[4] == 1) {
        cpu->cop0[12] = sr & ~1u;
        cpu->gpr[2] = sr & 1u;
        cpu->pc = 0;
    } else if (cpu->gpr[4] == 2) {
        cpu->cop0[12] = sr | 0x401u;
        cpu->gpr[2] = 0;
        cpu->pc = 0;
    }
    return 0;
}
__attribute__((weak)) void psx_break(CPUState*, u32 code, u32 pc) {
    char m[64];
    std::snprintf(m, sizeof m, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    psx_fatal_halt(m);
}
__attribute__((weak)) void psx_arith_overflow(CPUState* cpu) {
    char m[48];
    std::snprintf(m, sizeof m, "OVERFLOW @ PC=0x%08X", cpu->pc);
    psx_fatal_halt(m);
}
__attribute__((weak)) void psx_unaligned_access(CPUState*, u32 address, u32 pc) {
    char m[64];
    std::snprintf(m, sizeof m, "address error: 0x%08X @ PC=0x%08X", address, pc);
    psx_fatal_halt(m);
}
__attribute__((weak)) void psx_unknown_dispatch(CPUState*, u32 target, u32) {
    char m[48];
    std::snprintf(m, sizeof m, "unknown dispatch 0x%08X", target);
    psx_fatal_halt(m);
}
}
