// One voice's per-frame work, shared by both mix paths: ADPCM block fetch and
// decode, gaussian interpolation, the envelope and the pitch counter.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/audio/spu_envelope_cpp.h"
#include "runtime/audio/spu_events.h"
#include "runtime/audio/spu_internal_cpp.h"
#include "runtime/audio/spu_shadow.h"

namespace spu {

// ADPCM prediction filters.
constexpr i32 kFilter0[5] = {0, 60, 115, 98, 122};
constexpr i32 kFilter1[5] = {0, 0, -52, -55, -60};

// A sample-end event that the voice-major path holds back so that the event
// ring sees the same order as the frame-major loop.
struct HeldEvent {
    u16 frame;
    u8 voice;
    u8 kind;
    u32 address;
};

// Where a voice's block-end events go: straight into the ring, or held.
struct EventSink {
    HeldEvent* held;  // null: record at once
    u32 count;
    u16 frame;        // frame of the call being mixed
};

void record_voice_event(u8 kind, int v, u32 address);

inline void voice_event(EventSink& sink, u8 kind, int v, u32 address) {
    if (!sink.held) {
        record_voice_event(kind, v, address);
        return;
    }
    sink.held[sink.count++] = HeldEvent{sink.frame, (u8)v, kind, address};
}

// The prediction of one block with filter constants known to the compiler,
// which shortens the chain from one sample to the next.
template <i32 F0, i32 F1>
inline void predict_block(const i32* t, i16* samples, i32& s1, i32& s2) {
    for (int i = 0; i < kBlockSamples; ++i) {
        i32 s = t[i] + ((s1 * F0 + s2 * F1 + 32) >> 6);
        if (__builtin_expect(s != (i16)s, 0)) s = clamp16(s);
        s2 = s1;
        s1 = s;
        samples[i] = (i16)s;
    }
}

inline void decode_block(SpuVoice& v, const u8* block) {
    const u8 header = block[0];
    const int shift = (header & 0xF) > 12 ? 12 : (header & 0xF);
    const int filter = header >= 0x50 ? 0 : header >> 4;
    i16* samples = v.samples();
    i16* history = v.history();
    history[0] = samples[25];
    history[1] = samples[26];
    history[2] = samples[27];
    i32 t[kBlockSamples];  // the nibbles, scaled: independent of each other
    for (int k = 0; k < kBlockSamples / 2; ++k) {
        const u32 b = block[2 + k];  // low nibble first
        t[2 * k] = (i32)(i16)(u16)(b << 12) >> shift;
        t[2 * k + 1] = (i32)(i16)(u16)((b & 0xF0u) << 8) >> shift;
    }
    i32 s1 = v.adpcm_s1, s2 = v.adpcm_s2;
    switch (filter) {
    case 0:  // no prediction: the samples are the scaled nibbles
        for (int i = 0; i < kBlockSamples; ++i) samples[i] = (i16)t[i];
        s1 = t[27];
        s2 = t[26];
        break;
    case 1: predict_block<kFilter0[1], kFilter1[1]>(t, samples, s1, s2); break;
    case 2: predict_block<kFilter0[2], kFilter1[2]>(t, samples, s1, s2); break;
    case 3: predict_block<kFilter0[3], kFilter1[3]>(t, samples, s1, s2); break;
    default: predict_block<kFilter0[4], kFilter1[4]>(t, samples, s1, s2); break;
    }
    v.adpcm_s1 = (i16)s1;
    v.adpcm_s2 = (i16)s2;
}

// Moves a voice to its next block: follows the loop end of the block just
// played, decodes the new one and notes its flags.
inline void fetch_block(int vi, SpuVoice& v, EventSink& sink) {
    if (v.flags & kFlagLoopEnd) {
        v.cur_addr = v.repeat_addr & kRamMask;
        if (v.flags & kFlagRepeat) {
            voice_event(sink, SPU_EV_END_LOOP, vi, v.repeat_addr);
        } else {
            voice_event(sink, SPU_EV_END_STOP, vi, v.cur_addr);
            v.env_phase = kRelease;
            v.env_counter = 0;
            v.env = 0;
        }
    }
    const u32 block = v.cur_addr;
    irq_check(block, 16);
    decode_block(v, &g.ram[block]);
    v.flags = g.ram[block + 1];
    if (v.flags & kFlagLoopStart) {
        v.repeat_addr = block;
        g.regs[vi * kVoiceRegs + kVoiceRepeat] = (u16)(block / 8);
    }
    v.sample_idx = 0;
    v.cur_addr = (block + 16) & kRamMask;
    if (v.flags & kFlagLoopEnd) g.endx_latch |= 1u << vi;
}

// Gaussian interpolation at sample idx of a voice's window (history, then
// the block): the weights for the fraction (phase bits 4-11) on the current
// sample and the three before it, summed in 32 bits.
inline i32 gauss_at(const i16* window, i32 idx, u32 phase) {
    const i16* w = gauss_quads.w[(phase >> 4) & 0xFF];
    const i16* x = &window[idx];  // x[0] is three samples back, x[3] the current one
#if defined(__SSE2__)
    // Two pairwise products per 32-bit lane, then the two lanes: each pair
    // and the whole sum stay within 32 bits.
    const __m128i xv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x));
    const __m128i wv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w));
    const __m128i p = _mm_madd_epi16(xv, wv);
    const i32 sum = _mm_cvtsi128_si32(_mm_add_epi32(p, _mm_srli_si128(p, 4)));
#else
    const i32 sum = w[0] * x[0] + w[1] * x[1] + w[2] * x[2] + w[3] * x[3];
#endif
    return (i16)(sum >> 15);
}
inline i32 gauss_sample(const SpuVoice& v) { return gauss_at(v.window, v.sample_idx, v.phase); }

// What a voice played this frame, for the shadow mix: the samples around
// the current one (never outside the block), fraction, level and volumes.
inline void tap_voice(SpuShadowVoiceTap& t, const i16* samples, i32 s, u32 phase, u16 env, i16 vol_l,
                      i16 vol_r) {
    t.x[0] = s < 2 ? samples[0] : samples[s - 1];
    t.x[1] = samples[s];
    t.x[2] = samples[(s < 26 ? s : 26) + 1];
    t.x[3] = samples[(s < 25 ? s : 25) + 2];
    t.frac = (float)phase * (1.0f / 4096.0f);
    t.env = env;
    t.vol_l = (i16)(vol_l >> 1);
    t.vol_r = (i16)(vol_r >> 1);
    t.tapped = 1;
}

// The pitch counter: whole samples move the sample index, up to the end of
// the block; steps past it wait in the counter for the next block.
inline void advance_pitch(i32& sample_idx, u32& phase, u32 pitch) {
    phase += pitch;
    u32 steps = phase >> 12;
    const u32 room = (u32)(kBlockSamples - sample_idx);
    if (steps > room) steps = room;
    sample_idx += (i32)steps;
    phase -= steps << 12;
}

// The sample at the envelope's level. The console clamps it to 16 bits; a
// 16-bit sample at a level of at most 0x7FFF never needs it.
inline i32 voice_level(i32 raw, u16 env) { return (raw * (i32)env) >> 15; }

inline u32 effective_pitch(u16 reg) { return reg < kMaxPitch ? reg : kMaxPitch; }

// One frame of an active voice after its block is in place: the output
// sample o, then the envelope and pitch steps.
inline i32 voice_output(int vi, SpuVoice& v, u16 noise, bool noise_on, i16 vol_l, i16 vol_r,
                        SpuShadowVoiceTap* tap) {
    const i32 raw = noise_on ? (i32)(i16)noise : gauss_sample(v);
    const i32 o = voice_level(raw, v.env);
    if (tap) tap_voice(*tap, v.samples(), v.sample_idx, v.phase, v.env, vol_l, vol_r);
    adsr_step(v, voice_reg(vi, kVoiceAdsrLo), voice_reg(vi, kVoiceAdsrHi));
    advance_pitch(v.sample_idx, v.phase, effective_pitch(voice_reg(vi, kVoicePitch)));
    return o;
}

}  // namespace spu
