// SPU envelopes: the rate rule shared by the ADSR envelope of each voice and
// the volume sweeps, stepped once per 44,100 Hz frame. The rule for a
// register value is worked out into a plan once; ticking a plan is cheap,
// so the mixer can hold one per voice for a whole render call.
#pragma once

#include "runtime/audio/spu_internal_cpp.h"

namespace spu {

// The rate rule for a 7-bit rate: the level change of a step (exponential
// decreases scaled by the level) and the counter increment per frame.
// stopped is the rate that never advances (0x7F, or 0x7C for the release).
struct EnvRate {
    i32 step;
    i32 inc;
};
EnvRate env_rate(u32 r, bool decreasing, bool exponential, i32 level, u32 stopped);

// Below and from this level an exponential increase takes other steps.
constexpr i32 kExpSlowLevel = 0x6000;

// One stage of an envelope for fixed register values: increment and step
// below 0x6000 and from 0x6000 up (they differ only for an exponential
// increase); an exponential decrease scales its step by the level.
struct StagePlan {
    i32 inc, step;
    i32 inc_high, step_high;
    bool exp_decrease;
};
StagePlan stage_plan(u32 r, bool decreasing, bool exponential, u32 stopped);

// Advances the counter; true with the step when it reached bit 15.
inline bool stage_fires(i32& counter, const StagePlan& p, i32 level, i32& step) {
    const bool high = level >= kExpSlowLevel;
    counter += high ? p.inc_high : p.inc;
    if (!(counter & 0x8000)) return false;
    counter = 0;
    step = high ? p.step_high : p.step;
    if (p.exp_decrease) step = (i32)(((i64)level * step) >> 15);
    return true;
}

// ---- volume sweeps ----

struct SweepPlan {
    StagePlan stage;
    bool on;       // register bit 15: a sweep, not a fixed volume
    bool negated;  // bit 12: the level is kept negated
};
SweepPlan sweep_plan(u16 reg);

inline void sweep_tick(SweepEnv& s, const SweepPlan& p) {
    if (!p.on) return;
    const i32 level = clamp_level(p.negated ? -(i32)s.level : (i32)s.level);
    i32 step;
    if (!stage_fires(s.counter, p.stage, level, step)) return;
    const i32 next = clamp_level(level + step);
    s.level = (i16)(p.negated ? -next : next);
}

void sweep_env_step(SweepEnv& s, u16 reg);

// ---- ADSR ----

StagePlan adsr_stage_plan(u8 phase, u16 adsr_lo, u16 adsr_hi);
inline u32 sustain_floor(u16 adsr_lo) { return ((u32)(adsr_lo & 0xF) + 1) * 0x800; }

// The four stages' plans for fixed ADSR registers.
struct AdsrPlan {
    StagePlan stage[4];
    u32 floor;  // decay ends below this level
    bool sustain_decreasing;

    const StagePlan& plan(u8 phase) const { return stage[phase]; }
};
AdsrPlan adsr_plan(u16 adsr_lo, u16 adsr_hi);

// Works a stage's plan out when it is needed (the frame-major loop, where
// the registers are read on every frame).
struct AdsrRegs {
    u16 lo, hi;
    u32 floor;
    bool sustain_decreasing;
    StagePlan plan(u8 phase) const { return adsr_stage_plan(phase, lo, hi); }
};
inline AdsrRegs adsr_regs(u16 lo, u16 hi) { return {lo, hi, sustain_floor(lo), (hi & 0x4000) != 0}; }

// One frame of a voice's ADSR envelope; clears active when a release ends.
template <typename Plans>
[[gnu::always_inline]] inline void adsr_tick(u16& env, i32& counter, u8& phase, i32& active, const Plans& p) {
    i32 step;
    switch (phase) {
    case kAttack:
        if (env != 0x7FFF) {
            if (stage_fires(counter, p.plan(kAttack), env, step)) env = (u16)(env + step > 0x7FFF ? 0x7FFF : env + step);
            return;
        }
        phase = kDecay;  // the decay takes its first step in this same frame
        [[fallthrough]];
    case kDecay:
        if (stage_fires(counter, p.plan(kDecay), env, step)) {
            env = (u16)(env + step < 0 ? 0 : env + step);
            if (env < p.floor) phase = kSustain;
        }
        return;
    case kSustain:
        if (stage_fires(counter, p.plan(kSustain), env, step)) {
            const i32 next = env + step;
            env = (u16)(next < 0 || next > 0x7FFF ? (p.sustain_decreasing ? 0 : 0x7FFF) : next);
        }
        return;
    default:
        if (stage_fires(counter, p.plan(kRelease), env, step)) env = (u16)(env + step < 0 ? 0 : env + step);
        if (env == 0) active = 0;
        return;
    }
}

inline void adsr_step(SpuVoice& v, u16 adsr_lo, u16 adsr_hi) {
    adsr_tick(v.env, v.env_counter, v.env_phase, v.active, adsr_regs(adsr_lo, adsr_hi));
}

}  // namespace spu
