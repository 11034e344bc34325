/* High-quality shadow mix: the dry voice mix rebuilt in floating point with
 * cubic interpolation from what each voice played (its taps), played in place
 * of the canonical mix only while a verifier judges the two equivalent.
 * Guest thread only. */
#ifndef PSX_SPU_SHADOW_H
#define PSX_SPU_SHADOW_H

#include "runtime/audio/spu.h"

PSX_EXTERN_C_BEGIN

#define SPU_SHADOW_TAP_FRAMES 2048
#define SPU_SHADOW_HISTORY 1024
#define SPU_SHADOW_REASON_BYTES 160

/* What one voice played in one frame. */
typedef struct SpuShadowVoiceTap {
    i16 x[4];     /* samples x[-1], x[0], x[1], x[2] around the current one */
    float frac;   /* phase / 4096 */
    u16 env;
    i16 vol_l, vol_r; /* current volumes, halved */
    u8 tapped;    /* the voice was active in this frame */
} SpuShadowVoiceTap;

typedef struct SpuShadowTap {
    SpuShadowVoiceTap voice[SPU_VOICES];
    i16 main_l, main_r; /* effective main volumes, halved */
    i32 enabled;        /* control bit 15 at the start of the call */
} SpuShadowTap;

typedef struct ShadowVerifier {
    float canon_env[2];
    float shadow_env[2];
    float canon_hist[SPU_SHADOW_HISTORY][2];
    float shadow_hist[SPU_SHADOW_HISTORY][2];
    u32 hist_count;
    u32 decimation;
    u32 fail_streak;
    float gain;
    u8 calibrated;
    float calib[3];
    u32 calib_count;
    u8 active;
    u32 required_passes;
    u32 pass_count;
    u64 degrade_count;
    char reason[SPU_SHADOW_REASON_BYTES];
    float last_correlation;
    float last_level_ratio;
    u8 warn;
} ShadowVerifier;

typedef struct SpuShadowInfo {
    i32 enabled;
    i32 active;
    u64 degrade_count;
    float last_correlation;
    float last_level_ratio;
    float gain;
    char reason[SPU_SHADOW_REASON_BYTES];
} SpuShadowInfo;

/* The user's high-quality SPU setting; start-up calls it before spu_init. */
void spu_shadow_set_enabled(int on);
/* 1 when the shadow mix runs: PSX_AUDIO_SHADOW when set, else the setting. */
int spu_shadow_enabled(void);
/* Resets the verifier and the reported state (spu_init calls it). */
void spu_shadow_reset(void);
/* After each render: rebuilds the frames from the taps, lets the verifier
 * judge them, and replaces the output while it is active. */
void spu_shadow_process(i16* frames, i32 count);
const SpuShadowTap* spu_shadow_tap_buffer(void);
i32 spu_shadow_tap_count(void);
void spu_shadow_get_info(SpuShadowInfo* out);

void shadow_verifier_init(ShadowVerifier* v);
/* One frame, full scale 1.0. 0 no verdict, 1 a passing window, 2 a failing one. */
int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l,
                          float shadow_r);

/* For the mixer: the tap records of a call of frames frames, the first
 * min(frames, 2048) cleared; null when the shadow mix is off or its buffer
 * could not be allocated. */
SpuShadowTap* spu_shadow_taps_for_call(i32 frames);

PSX_EXTERN_C_END

#endif
