/* CD audio input: the ring of 44,100 Hz stereo frames between the CD-ROM
 * controller (CD-DA sectors and decoded XA audio) and the SPU mixer, which
 * takes one frame per output frame. Guest thread only. */
#ifndef PSX_CD_AUDIO_H
#define PSX_CD_AUDIO_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* 8 seconds at 44,100 frames per second. */
#define SPU_CD_RING_FRAMES 352800u

/* Appends count interleaved stereo frames (left first); when the ring is
 * full the oldest frames are dropped and counted. Null or count <= 0: nothing. */
void spu_cd_audio_push(const i16* frames, i32 count);
/* Empties the ring and zeroes its counters. */
void spu_cd_audio_reset(void);
/* One output frame for the mixer: the oldest frame, or silence when the ring
 * is empty (counted as an underflow when cd_enabled and audio was pushed). */
void spu_cd_audio_take(i16* left, i16* right, int cd_enabled);
/* count output frames at once, interleaved into out: the same as count
 * calls of spu_cd_audio_take. */
void spu_cd_audio_take_frames(i16* out, u32 count, int cd_enabled);

u32 spu_cd_audio_frames_held(void);
u64 spu_cd_audio_push_frames(void);
u64 spu_cd_audio_overflow_frames(void);
u64 spu_cd_audio_underflow_frames(void);

PSX_EXTERN_C_END

#endif
