/* LWL / LWR / SWL / SWR: the unaligned word loads and stores. Static inline
 * so that every generated file, and every native overlay library
 * (overlay_lib.h), carries its own copy. They never take the alignment trap.
 *
 * The includer declares the timed load psx_cyc_load_word first (generated
 * code: psx_cycles.h). SWL and SWR read and write the word through the CPU's
 * slots; PSX_UNALIGNED_BEFORE_ACCESS () runs before they do: nothing in the
 * runtime, while a library hands over the cycles it has counted so far. */
#ifndef PSX_UNALIGNED_H
#define PSX_UNALIGNED_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

#ifndef PSX_UNALIGNED_BEFORE_ACCESS
#define PSX_UNALIGNED_BEFORE_ACCESS() ((void)0)
#endif

PSX_EXTERN_C_BEGIN

/* Register mask the aligned load of LWL/LWR passes to the timed load. */
#define PSX_LWLR_LOAD_MASK 0x1000u

static inline u32 psx_lwl(CPUState* cpu, u32 address, u32 old, u32 rt) {
    u32 w = psx_cyc_load_word(cpu, address & ~3u, rt, PSX_LWLR_LOAD_MASK);
    switch (address & 3u) {
        case 0: return (w << 24) | (old & 0x00FFFFFFu);
        case 1: return (w << 16) | (old & 0x0000FFFFu);
        case 2: return (w << 8) | (old & 0x000000FFu);
        default: return w;
    }
}

static inline u32 psx_lwr(CPUState* cpu, u32 address, u32 old, u32 rt) {
    u32 w = psx_cyc_load_word(cpu, address & ~3u, rt, PSX_LWLR_LOAD_MASK);
    switch (address & 3u) {
        case 0: return w;
        case 1: return (w >> 8) | (old & 0xFF000000u);
        case 2: return (w >> 16) | (old & 0xFFFF0000u);
        default: return (w >> 24) | (old & 0xFFFFFF00u);
    }
}

static inline void psx_swl(CPUState* cpu, u32 address, u32 value) {
    u32 a = address & ~3u, c, v;
    PSX_UNALIGNED_BEFORE_ACCESS();
    c = cpu->read_word(a);
    switch (address & 3u) {
        case 0: v = (c & 0xFFFFFF00u) | (value >> 24); break;
        case 1: v = (c & 0xFFFF0000u) | (value >> 16); break;
        case 2: v = (c & 0xFF000000u) | (value >> 8); break;
        default: v = value; break;
    }
    cpu->write_word(a, v);
}

static inline void psx_swr(CPUState* cpu, u32 address, u32 value) {
    u32 a = address & ~3u, c, v;
    PSX_UNALIGNED_BEFORE_ACCESS();
    c = cpu->read_word(a);
    switch (address & 3u) {
        case 0: v = value; break;
        case 1: v = (c & 0x000000FFu) | (value << 8); break;
        case 2: v = (c & 0x0000FFFFu) | (value << 16); break;
        default: v = (c & 0x00FFFFFFu) | (value << 24); break;
    }
    cpu->write_word(a, v);
}

PSX_EXTERN_C_END

#endif
