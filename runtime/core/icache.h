/* Instruction-cache timing: tags only, one per cached word (256 lines of four
 * words). A hit is free, a cached miss refills the rest of its line, an
 * uncached fetch always pays. */
#ifndef PSX_ICACHE_H
#define PSX_ICACHE_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

PSX_EXTERN_C_BEGIN

#define PSX_ICACHE_WORDS 1024u
#define PSX_ICACHE_SNAPSHOT_BYTES 4096u

extern u32 g_psx_icache_tv[PSX_ICACHE_WORDS];
extern i32 g_psx_icache_active;   /* -1 until read; 0 = model off */

void psx_icache_fetch_miss(CPUState *cpu, u32 pc);
void psx_icache_fetch_fn(CPUState *cpu, u32 pc);
void psx_icache_reset(void);
i32 psx_icache_enabled(void);
i32 psx_icache_shadow_record_begin(void);
i32 psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

void psx_icache_snapshot_write(u8 out[4096]);
int psx_icache_snapshot_read(const u8 *buf, u32 len); /* 1 ok, 0 refused */

/* The fetch hook: the hit test inline, the model out of line. */
static inline void psx_icache_fetch(CPUState *cpu, u32 pc) {
    if (g_psx_icache_tv[(pc >> 2) & 0x3FFu] == pc)
        return;
    psx_icache_fetch_miss(cpu, pc);
}

PSX_EXTERN_C_END

#endif
