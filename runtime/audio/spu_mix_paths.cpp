// The two voice-stage paths of the mixer.
//
// The frame-major loop is the console's order: per frame, every voice's
// sweeps, then every voice, then CD audio, capture, noise and reverb.
//
// The voice-major path runs one voice through all frames of a chunk before
// the next voice, keeping its state in registers, then does the per-frame
// work after the voices. Within a render call no guest code runs and the
// registers a voice reads stay as they are (a loop-start block rewrites only
// its own voice's repeat register), so the order can only show through
// sound RAM and the sound-RAM interrupt. The path is therefore taken only
// while the interrupt cannot fire, and gives up (restoring what it changed)
// when a voice is about to read a block that the capture buffers or the
// reverb write during the call. Its sample-end events are held back and
// recorded in the loop's order.
#include <cstdlib>
#include <cstring>

#include "runtime/audio/spu_mix_cpp.h"
#include "runtime/audio/spu_voice_cpp.h"

namespace spu {

namespace {

constexpr u32 kCaptureEnd = 0x1000;  // the four capture buffers
// Calls that skip the voice-major path after it gave up once.
constexpr u32 kFallbackRest = 16;

MixMode s_mode = MixMode::Auto;
MixStats s_stats;
u32 s_rest = 0;

// ---- frame-major loop ----

inline void add_voice(FrameSums& s, i32 o, i16 vol_l, i16 vol_r, bool reverb) {
    if (!o) return;
    const i32 l = (vol_l * o) >> 15, r = (vol_r * o) >> 15;
    s.dry_l += l;
    s.dry_r += r;
    if (reverb) {
        s.rev_l += l;
        s.rev_r += r;
    }
}

SpuShadowVoiceTap* tap_of(const Call& c, i32 i, int vi) {
    return c.taps && i < kMaxCallFrames ? &c.taps[i].voice[vi] : nullptr;
}

FrameSums voices_frame(const Call& c, i32 i, EventSink& sink) {
    for (int vi = 0; vi < kVoices; ++vi) {
        sweep_env_step(g.sweep_voice_env[vi][0], voice_reg(vi, kVoiceVolL));
        sweep_env_step(g.sweep_voice_env[vi][1], voice_reg(vi, kVoiceVolR));
    }
    FrameSums s{};
    const u32 noise = reg_pair(kNoiseLo);
    sink.frame = (u16)i;
    for (int vi = 0; vi < kVoices; ++vi) {
        SpuVoice& v = g.voices[vi];
        if (!v.active) continue;
        if (v.sample_idx >= kBlockSamples) fetch_block(vi, v, sink);
        const i16 vol_l = current_volume(voice_reg(vi, kVoiceVolL), g.sweep_voice_env[vi][0]);
        const i16 vol_r = current_volume(voice_reg(vi, kVoiceVolR), g.sweep_voice_env[vi][1]);
        const i32 o = voice_output(vi, v, g.noise_lfsr, (noise >> vi) & 1u, vol_l, vol_r,
                                   tap_of(c, i, vi));
        add_voice(s, o, vol_l, vol_r, (c.eon >> vi) & 1u);
        if (vi == 1) s.cap1 = o;
        if (vi == 3) s.cap3 = o;
    }
    return s;
}

bool mix_frame_major(Call& c, i16* out, i32 start, i32 n, i32* peak) {
    EventSink sink{nullptr, 0, 0};
    i32 p = 0;
    for (i32 i = start; i < start + n; ++i) {
        i16 ml, mr;
        frame_main_volume(ml, mr);
        const i32 m = finish_frame(c, i, voices_frame(c, i, sink), ml, mr, out);
        if (m > p) p = m;
    }
    *peak = p;
    return true;
}

// ---- voice-major path ----

// Per-chunk work buffers, allocated on the path's first use.
struct Work {
    FrameSums sums[kMaxCallFrames];
    u16 noise[kMaxCallFrames];
    HeldEvent held[kVoices * kMaxCallFrames];  // at most one block end per voice and frame
    HeldEvent sorted[kVoices * kMaxCallFrames];
    u32 per_frame[kMaxCallFrames + 1];
    // What the path changes before the per-frame work, kept to give up cleanly.
    SpuVoice voices[kVoices];
    SweepEnv sweeps[kVoices][2];
    u16 voice_regs[kVoices * kVoiceRegs];
    u32 endx_latch;
};
Work* s_work = nullptr;

void save_voice_state(Work& w) {
    std::memcpy(w.voices, g.voices, sizeof w.voices);
    std::memcpy(w.sweeps, g.sweep_voice_env, sizeof w.sweeps);
    std::memcpy(w.voice_regs, g.regs, sizeof w.voice_regs);
    w.endx_latch = g.endx_latch;
}

void restore_voice_state(const Work& w) {
    std::memcpy(g.voices, w.voices, sizeof w.voices);
    std::memcpy(g.sweep_voice_env, w.sweeps, sizeof w.sweeps);
    std::memcpy(g.regs, w.voice_regs, sizeof w.voice_regs);
    g.endx_latch = w.endx_latch;
}

// A block that the capture buffers or the reverb write during the call.
bool block_written_in_call(const Call& c, u32 block) {
    if (block < kCaptureEnd) return true;
    return c.reverb_on && block + 16 > (u32)g.regs[kReverbBase] * 8;
}

u32 next_block(const SpuVoice& v) {
    return (v.flags & kFlagLoopEnd) ? (v.repeat_addr & kRamMask) : v.cur_addr;
}

// The noise value each frame's voices see (before that frame's clock).
void precompute_noise(const Call& c, Work& w, i32 n) {
    u16 lfsr = g.noise_lfsr;
    i32 timer = g.noise_timer;
    for (i32 i = 0; i < n; ++i) {
        w.noise[i] = lfsr;
        noise_clock(lfsr, timer, c.noise_step, c.noise_shift);
    }
}

// What one voice reads during a call: its registers stay as they are, so
// their envelope and sweep plans are worked out once.
struct VoiceSetup {
    u16 reg_l, reg_r;
    SweepPlan plan_l, plan_r;
    AdsrPlan env;
    u32 pitch;
    bool noise_on, reverb;
    i32* capture;  // frame 0's capture slot of voices 1 and 3, else null
};

VoiceSetup voice_setup(const Call& c, Work& w, int vi) {
    VoiceSetup s;
    s.reg_l = voice_reg(vi, kVoiceVolL);
    s.reg_r = voice_reg(vi, kVoiceVolR);
    s.plan_l = sweep_plan(s.reg_l);
    s.plan_r = sweep_plan(s.reg_r);
    s.env = adsr_plan(voice_reg(vi, kVoiceAdsrLo), voice_reg(vi, kVoiceAdsrHi));
    s.pitch = effective_pitch(voice_reg(vi, kVoicePitch));
    s.noise_on = (reg_pair(kNoiseLo) >> vi) & 1u;
    s.reverb = (c.eon >> vi) & 1u;
    s.capture = vi == 1 ? &w.sums[0].cap1 : vi == 3 ? &w.sums[0].cap3 : nullptr;
    return s;
}

// One voice through frames start..start+n-1; false when it would read a
// block written during the call. The per-frame state is kept in locals and
// put back into the voice record around block fetches and at the end.
// kPlain: no sweep, noise, shadow tap or capture slot to look after.
template <bool kPlain>
bool run_voice_frames(const Call& c, Work& w, int vi, i32 start, i32 n, EventSink& sink,
                      const VoiceSetup& s) {
    SpuVoice v = g.voices[vi];
    SweepEnv sweep_l = g.sweep_voice_env[vi][0], sweep_r = g.sweep_voice_env[vi][1];
    const bool sweeping = !kPlain && (s.plan_l.on || s.plan_r.on);
    constexpr size_t kStride = sizeof(FrameSums) / sizeof(i32);
    i16 vol_l = current_volume(s.reg_l, sweep_l), vol_r = current_volume(s.reg_r, sweep_r);
    i32 idx = v.sample_idx, active = v.active, counter = v.env_counter;
    u32 phase = v.phase;
    u16 env = v.env;
    u8 stage = v.env_phase;
    bool ok = true;
    for (i32 i = 0; i < n; ++i) {
        if (sweeping) {
            sweep_tick(sweep_l, s.plan_l);
            sweep_tick(sweep_r, s.plan_r);
            vol_l = current_volume(s.reg_l, sweep_l);
            vol_r = current_volume(s.reg_r, sweep_r);
        }
        if (!active) {
            if (!sweeping) break;
            continue;
        }
        if (idx >= kBlockSamples) {
            if (block_written_in_call(c, next_block(v))) {
                ok = false;
                break;
            }
            v.env = env;
            v.env_counter = counter;
            v.env_phase = stage;
            sink.frame = (u16)(start + i);
            fetch_block(vi, v, sink);  // may end the voice: release at level 0
            idx = v.sample_idx;
            env = v.env;
            counter = v.env_counter;
            stage = v.env_phase;
        }
        const i32 raw = !kPlain && s.noise_on ? (i32)(i16)w.noise[i] : gauss_at(v.window, idx, phase);
        const i32 o = voice_level(raw, env);
        if (!kPlain && c.taps && start + i < kMaxCallFrames)
            tap_voice(c.taps[start + i].voice[vi], v.samples(), idx, phase, env, vol_l, vol_r);
        adsr_tick(env, counter, stage, active, s.env);
        advance_pitch(idx, phase, s.pitch);
        if (!kPlain && s.capture) s.capture[i * kStride] = o;
        add_voice(w.sums[i], o, vol_l, vol_r, s.reverb);
    }
    v.sample_idx = idx;
    v.phase = phase;
    v.active = active;
    v.env = env;
    v.env_counter = counter;
    v.env_phase = stage;
    g.voices[vi] = v;
    g.sweep_voice_env[vi][0] = sweep_l;
    g.sweep_voice_env[vi][1] = sweep_r;
    return ok;
}

bool run_voice(const Call& c, Work& w, int vi, i32 start, i32 n, EventSink& sink) {
    const VoiceSetup s = voice_setup(c, w, vi);
    const bool plain = !s.plan_l.on && !s.plan_r.on && !s.noise_on && !c.taps && !s.capture;
    return plain ? run_voice_frames<true>(c, w, vi, start, n, sink, s)
                 : run_voice_frames<false>(c, w, vi, start, n, sink, s);
}

// Records the held events by frame, then voice, as the loop would have.
void record_held(Work& w, u32 count, i32 start, i32 n) {
    if (count == 0) return;
    std::memset(w.per_frame, 0, sizeof(u32) * (size_t)(n + 1));
    for (u32 k = 0; k < count; ++k) ++w.per_frame[w.held[k].frame - start + 1];
    for (i32 f = 0; f < n; ++f) w.per_frame[f + 1] += w.per_frame[f];
    for (u32 k = 0; k < count; ++k) w.sorted[w.per_frame[w.held[k].frame - start]++] = w.held[k];
    for (u32 k = 0; k < count; ++k)
        record_voice_event(w.sorted[k].kind, w.sorted[k].voice, w.sorted[k].address);
}

void clear_taps(const Call& c, i32 start, i32 n) {
    if (!c.taps || start >= kMaxCallFrames) return;
    const i32 end = start + n < kMaxCallFrames ? start + n : kMaxCallFrames;
    std::memset(&c.taps[start], 0, sizeof(SpuShadowTap) * (size_t)(end - start));
}

bool mix_voice_major(Call& c, i16* out, i32 start, i32 n, i32* peak) {
    if (!s_work) s_work = static_cast<Work*>(std::calloc(1, sizeof(Work)));
    if (!s_work) return false;
    Work& w = *s_work;
    save_voice_state(w);
    std::memset(w.sums, 0, sizeof(FrameSums) * (size_t)n);
    if (reg_pair(kNoiseLo)) precompute_noise(c, w, n);
    EventSink sink{w.held, 0, 0};
    for (int vi = 0; vi < kVoices; ++vi) {
        if (run_voice(c, w, vi, start, n, sink)) continue;
        restore_voice_state(w);
        clear_taps(c, start, n);
        return false;
    }
    record_held(w, sink.count, start, n);
    i32 p = 0;
    for (i32 i = 0; i < n; ++i) {
        i16 ml, mr;
        frame_main_volume(ml, mr);
        const i32 m = finish_frame(c, start + i, w.sums[i], ml, mr, out);
        if (m > p) p = m;
    }
    *peak = p;
    return true;
}

}  // namespace

const MixPath kFrameMajorPath{"frame-major", mix_frame_major};
const MixPath kVoiceMajorPath{"voice-major", mix_voice_major};

i32 mix_voices(Call& c, i16* out, i32 start, i32 n) {
    i32 peak = 0;
    const bool try_fast = s_mode == MixMode::Auto && !irq_armed() && s_rest == 0;
    if (s_rest) --s_rest;
    if (try_fast) {
        if (kVoiceMajorPath.mix(c, out, start, n, &peak)) {
            ++s_stats.voice_major_chunks;
            return peak;
        }
        ++s_stats.fallbacks;
        s_rest = kFallbackRest;
    }
    kFrameMajorPath.mix(c, out, start, n, &peak);
    ++s_stats.frame_major_chunks;
    return peak;
}

void set_mix_mode(MixMode mode) { s_mode = mode; }
MixStats mix_stats() { return s_stats; }
void mix_stats_reset() {
    s_stats = MixStats{};
    s_rest = 0;
}

}  // namespace spu
