/* Placeholder (helper "quorvane"): declarations generated code needs whose
 * owners have not landed them yet, with the neutral definitions in
 * placeholder_quorvane.cpp (weak, so the real ones win). Delete each part
 * when its owner's header provides it. */
#ifndef PSX_EXEC_PLACEHOLDER_QUORVANE_H
#define PSX_EXEC_PLACEHOLDER_QUORVANE_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"
#include "runtime/core/psx_cycles.h"

PSX_EXTERN_C_BEGIN

/* Interrupt check points and handler escapes. */
void psx_check_interrupts_at(CPUState* cpu, u32 resume_pc);
void psx_rfe_mark_escape(void);
void psx_restore_state_escape(void);

/* Precise slicing by the interpreter. */
extern i32 g_psx_precise_slice;
int psx_slice_block_impl(CPUState* cpu, u32 block_pc, u32 cost, int force);

#if !__has_include("runtime/exec/dispatch.h")
typedef void (*PsxGeneratedFn)(CPUState* cpu);
typedef struct GameDispatchEntry {
    u32 address;
    u32 resume;
    u32 first_range;
    u32 range_count;
    PsxGeneratedFn function;
} GameDispatchEntry;
typedef struct GameCodeRange {
    u32 start;
    u32 length;
} GameCodeRange;
typedef struct BiosDispatchEntry {
    u32 key;
    PsxGeneratedFn function;
} BiosDispatchEntry;
typedef struct KernelBody {
    u32 dispatch_key;
    u32 body_start;
    u32 body_end;
} KernelBody;
extern u32 g_psx_last_fn_entry;
extern u32 g_debug_last_store_pc;
extern i32 g_psx_cps_mode;
int psx_game_text_native_ok(u32 address);
#endif

#if !__has_include("runtime/exec/traps.h")
int psx_syscall(CPUState* cpu, u32 value);
PSX_NORETURN void psx_break(CPUState* cpu, u32 code, u32 pc);
PSX_NORETURN void psx_arith_overflow(CPUState* cpu);
PSX_NORETURN void psx_unaligned_access(CPUState* cpu, u32 address, u32 pc);
void psx_unknown_dispatch(CPUState* cpu, u32 target, u32 key);
#endif

#if !__has_include("runtime/exec/psx_unaligned.h")
static inline u32 psx_lwl(CPUState* cpu, u32 address, u32 old, u32 rt) {
    u32 w = psx_cyc_load_word(cpu, address & ~3u, rt, 0x1000u);
    switch (address & 3u) {
        case 0: return (w << 24) | (old & 0x00FFFFFFu);
        case 1: return (w << 16) | (old & 0x0000FFFFu);
        case 2: return (w << 8) | (old & 0x000000FFu);
        default: return w;
    }
}
static inline u32 psx_lwr(CPUState* cpu, u32 address, u32 old, u32 rt) {
    u32 w = psx_cyc_load_word(cpu, address & ~3u, rt, 0x1000u);
    switch (address & 3u) {
        case 0: return w;
        case 1: return (w >> 8) | (old & 0xFF000000u);
        case 2: return (w >> 16) | (old & 0xFFFF0000u);
        default: return (w >> 24) | (old & 0xFFFFFF00u);
    }
}
static inline void psx_swl(CPUState* cpu, u32 address, u32 value) {
    u32 a = address & ~3u, c = cpu->read_word(a), v;
    switch (address & 3u) {
        case 0: v = (c & 0xFFFFFF00u) | (value >> 24); break;
        case 1: v = (c & 0xFFFF0000u) | (value >> 16); break;
        case 2: v = (c & 0xFF000000u) | (value >> 8); break;
        default: v = value; break;
    }
    cpu->write_word(a, v);
}
static inline void psx_swr(CPUState* cpu, u32 address, u32 value) {
    u32 a = address & ~3u, c = cpu->read_word(a), v;
    switch (address & 3u) {
        case 0: v = value; break;
        case 1: v = (c & 0x000000FFu) | (value << 8); break;
        case 2: v = (c & 0x0000FFFFu) | (value << 16); break;
        default: v = (c & 0x00FFFFFFu) | (value << 24); break;
    }
    cpu->write_word(a, v);
}
#endif

PSX_EXTERN_C_END

#endif
