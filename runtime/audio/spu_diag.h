/* SPU diagnostics: read-only records of the SPU's state for the debug
 * server, sound-RAM peeks and the snapshot's part digests. */
#ifndef PSX_SPU_DIAG_H
#define PSX_SPU_DIAG_H

#include "runtime/audio/spu.h"

PSX_EXTERN_C_BEGIN

typedef struct SpuDebugInfo {
    u32 ctrl;
    u32 active_mask;      /* bit n: voice n plays */
    i16 main_l, main_r;   /* current main volumes, halved */
    i16 cd_l, cd_r;       /* CD input volume registers */
    u32 key_on_count;
    u64 render_frames;
    u64 nonzero_frames;
    i32 last_peak;
    i32 peak;
    u32 cd_frames;
    u64 cd_push_frames;
    u64 cd_overflow_frames;
    u64 cd_underflow_frames;
} SpuDebugInfo;

typedef struct SpuVoiceState {
    i32 active;
    u16 vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, loop; /* registers */
    u32 cur_addr, repeat_addr;
    u8 flags;
    u8 sample_idx;
    u16 phase;            /* low 16 bits */
    u16 env;
    u8 env_phase;
    i16 vol_cur_l, vol_cur_r;
} SpuVoiceState;

typedef struct SpuGlobalState {
    u16 ctrl;
    u16 main_vol_l, main_vol_r;
    u32 kon, koff;
    u32 pmon, non, eon;
    u32 endx;
    u32 active_mask;
    u16 irq_flag;
    u16 reverb_on;
    u32 irq_addr;
    u32 reverb_mbase;
    u32 reverb_cur;
    u32 capture_pos;
    u16 noise_lfsr;
    u32 sweep_l_mask, sweep_r_mask;
    u32 sweep_main;       /* bit 0 left, bit 1 right */
} SpuGlobalState;

/* Each fills its record (zeroed first); nothing for a null out. A voice
 * above 23 yields a zeroed record. */
void spu_debug_info(SpuDebugInfo* out);
void spu_get_voice_state(u32 voice, SpuVoiceState* out);
void spu_get_global_state(SpuGlobalState* out);
/* Copies min(length, 0x80000 - offset) bytes of sound RAM; 0 for an offset
 * above 0x7FFFF or a null destination. */
u32 spu_ram_peek(u32 offset, u8* destination, u32 length);
/* CRC-32 of the snapshot block's registers, voices and global parts; all 0
 * when the buffer for the block cannot be allocated. */
void spu_snapshot_part_digests(u32 out[3]);

PSX_EXTERN_C_END

#endif
