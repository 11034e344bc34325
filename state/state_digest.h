/* State digests: CRC-32 values over parts of the emulated machine, cheap
 * enough to take every frame, compared between two runs that should be
 * identical (the determinism self-check; a rollback engine). Guest (main)
 * thread only; the scratch buffers are shared between calls. */
#ifndef PSX_STATE_DIGEST_H
#define PSX_STATE_DIGEST_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* The core parts, in order: cpu, clocks, timers, ram, bitmap, combined. */
enum {
    STATE_DIGEST_CPU = 0,
    STATE_DIGEST_CLOCKS = 1,
    STATE_DIGEST_TIMERS = 2,
    STATE_DIGEST_RAM = 3,
    STATE_DIGEST_BITMAP = 4,
    STATE_DIGEST_COMBINED = 5,
    STATE_DIGEST_CORE_PARTS = 6
};
#define STATE_DIGEST_SIO_PARTS 5

/* Fills the six core parts; a null record zeroes them. */
void netplay_core_digest_parts(const struct CPUState* cpu, u32 out[6]);
u32 netplay_core_digest(const struct CPUState* cpu);
u32 netplay_av_digest(void);
u32 netplay_cdrom_digest(void);
u32 netplay_spu_regs_digest(void);
u32 netplay_spu_digest(void);
u32 netplay_mdec_digest(void);
u32 netplay_aux_digest(void);
u32 netplay_spad_digest(void);
u32 netplay_dma_digest(void);
u32 netplay_sio_digest(void);
/* The SIO snapshot's five sections (registers, pads, memory-card state,
 * byte pacing, the rest); all zero when the section ends do not fit. */
void netplay_sio_digest_parts(u32 out[5]);
u32 netplay_baseline_ext_digest(void);
u32 netplay_master_digest(const struct CPUState* cpu);

/* Forgets the cached PSX_RB_SPU_DIG_REGS_ONLY switch (tests). */
void state_digest_switch_reset(void);

PSX_EXTERN_C_END

#endif
