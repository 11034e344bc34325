// SPU envelopes: the rate rule and the plans worked out from it.
#include "runtime/audio/spu_envelope_cpp.h"

namespace spu {

namespace {
// Turns register rate fields into counter increments and level steps. env_rate holds the rule,
// stage_plan evaluates it once for each level range, and the sweep and ADSR functions only cut
// their fields out of the registers. Plans depend on register values alone, so they must be
// rebuilt when a register changes.
constexpr u32 kRateStopped = 0x7F;
// The release rate is a 5-bit field times 4, so 31 * 4 = 0x7C is its highest value.
constexpr u32 kReleaseStopped = 0x7C;
}  // namespace

EnvRate env_rate(u32 r, bool decreasing, bool exponential, i32 level, u32 stopped) {
    const u32 shift = r >> 2;
    const i32 s = (i32)(r & 3);
    i32 step = decreasing ? -8 + s : 7 - s;
    if (r < 44) step *= 1 << (11 - shift);
    i32 inc = r < 48 ? 0x8000 : 0x8000 >> (shift - 11);
    // From rate 108 the shift leaves 0; an increment of 1 still steps every 0x8000 frames.
    if (inc == 0 && r != stopped) inc = 1;
    if (r == stopped) inc = 0;
    if (exponential && decreasing) {
        step = (i32)(((i64)level * step) >> 15);
    } else if (exponential && level >= kExpSlowLevel) {
        // Each branch quarters the speed: steps of 16 or more divide by 4, rate 40 goes from 14 to
        // 7 on every second frame, and faster-counting steps of 4 to 7 stay whole while the
        // counter slows.
        if (r < 40) {
            step >>= 2;
        } else if (r < 44) {
            step >>= 1;
            inc = 0x4000;
        } else {
            inc >>= 2;
            if (inc == 0 && r != stopped) inc = 1;
        }
    }
    return {step, inc};
}

StagePlan stage_plan(u32 r, bool decreasing, bool exponential, u32 stopped) {
    // Passing false keeps an exponential decrease's step unscaled; stage_fires scales it by the
    // level at each step.
    const EnvRate low = env_rate(r, decreasing, false, 0, stopped);
    const EnvRate high = exponential && !decreasing ? env_rate(r, false, true, kExpSlowLevel, stopped) : low;
    return {low.inc, low.step, high.inc, high.step, exponential && decreasing};
}

SweepPlan sweep_plan(u16 reg) {
    SweepPlan p{};
    p.on = (reg & kSweepMode) != 0;
    if (!p.on) return p;
    p.negated = (reg & kSweepPhase) != 0;
    p.stage = stage_plan(reg & 0x7Fu, (reg & kSweepDecrease) != 0, (reg & kSweepExp) != 0, kRateStopped);
    return p;
}

void sweep_env_step(SweepEnv& s, u16 reg) {
    if (reg & kSweepMode) sweep_tick(s, sweep_plan(reg));
}

StagePlan adsr_stage_plan(u8 phase, u16 lo, u16 hi) {
    switch (phase) {
    case kAttack: return stage_plan((lo >> 8) & 0x7Fu, false, (lo & 0x8000) != 0, kRateStopped);
    case kDecay: return stage_plan(((lo >> 4) & 0xFu) * 4, true, true, kRateStopped);
    case kSustain: return stage_plan((hi >> 6) & 0x7Fu, (hi & 0x4000) != 0, (hi & 0x8000) != 0, kRateStopped);
    default: return stage_plan((hi & 0x1Fu) * 4, true, (hi & 0x20) != 0, kReleaseStopped);
    }
}

AdsrPlan adsr_plan(u16 lo, u16 hi) {
    AdsrPlan p{};
    for (u8 phase = kAttack; phase <= kRelease; ++phase) p.stage[phase] = adsr_stage_plan(phase, lo, hi);
    // A low nibble of 15 gives 0x8000, above any level, so the decay ends at its first step.
    p.floor = sustain_floor(lo);
    p.sustain_decreasing = (hi & 0x4000) != 0;
    return p;
}

}  // namespace spu
