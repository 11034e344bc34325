// Envelopes and volume sweeps: the level after N frames for each rate class,
// worked out from the rate rule (step 7 - s or -8 + s, shifted left by
// 11 - shift below rate 44; the counter adds 0x8000 below rate 48, else
// 0x8000 >> (shift - 11), and the level steps when it reaches bit 15).
#include <gtest/gtest.h>

#include "runtime/audio/spu_envelope_cpp.h"
#include "spu_test_support.h"

namespace {

using spu::SpuVoice;

struct AdsrCase {
    const char* name;
    u16 lo, hi;
    u8 phase;
    u16 env;
    int frames;
    u16 want_env;
    u8 want_phase;
    int want_active;
};

const AdsrCase kAdsr[] = {
    // Attack, linear: rate 0 adds 7 << 11 = 0x3800 a frame, reaches 0x7FFF
    // on the third frame and switches to decay on the fourth.
    {"linear attack rate 0, 3 frames", 0x00F0, 0, spu::kAttack, 0, 3, 0x7FFF, spu::kAttack, 1},
    {"linear attack rate 0, 4 frames", 0x00F0, 0, spu::kAttack, 0, 4, 0x7FFF, spu::kDecay, 1},
    {"linear attack rate 44: +7 a frame", 0x2C00, 0, spu::kAttack, 0, 10, 70, spu::kAttack, 1},
    {"linear attack rate 52: +7 every 4th frame", 0x3400, 0, spu::kAttack, 0, 10, 14, spu::kAttack, 1},
    {"attack rate 0x7F never moves", 0x7F00, 0, spu::kAttack, 0, 1000, 0, spu::kAttack, 1},
    // Attack, exponential: below 0x6000 as linear; from 0x6000 slower.
    {"exp attack rate 0 below 0x6000", 0x8000, 0, spu::kAttack, 0x1000, 1, 0x4800, spu::kAttack, 1},
    {"exp attack rate 0 above 0x6000: step / 4", 0x8000, 0, spu::kAttack, 0x6000, 1, 0x6E00, spu::kAttack, 1},
    {"exp attack rate 40 below 0x6000: 7 << 1", 0xA800, 0, spu::kAttack, 0x100, 1, 0x10E, spu::kAttack, 1},
    {"exp attack rate 40 above: step / 2, every 2nd frame", 0xA800, 0, spu::kAttack, 0x6000, 1, 0x6000, spu::kAttack, 1},
    {"exp attack rate 40 above, 2 frames", 0xA800, 0, spu::kAttack, 0x6000, 2, 0x6007, spu::kAttack, 1},
    {"exp attack rate 44 above: every 4th frame", 0xAC00, 0, spu::kAttack, 0x6000, 8, 0x600E, spu::kAttack, 1},
    // Decay: exponential, rate shift x 4; (level x step) >> 15.
    {"decay shift 0 halves: sustain level 15 after one step", 0x000F, 0, spu::kDecay, 0x7FFF, 1, 0x3FFF, spu::kSustain, 1},
    {"decay to sustain level 0 (below 0x800) after 4 steps", 0x0000, 0, spu::kDecay, 0x7FFF, 4, 0x07FF, spu::kSustain, 1},
    {"decay, 3 steps, still above 0x800", 0x0000, 0, spu::kDecay, 0x7FFF, 3, 0x0FFF, spu::kDecay, 1},
    {"decay shift 12: -8 every 2nd frame", 0x00C0, 0, spu::kDecay, 0x7FFF, 2, 0x7FF7, spu::kDecay, 1},
    // Sustain: direction and mode from ADSR high; overflow rules.
    {"sustain linear increase overflows to 0x7FFF", 0, 0x0B00, spu::kSustain, 0x7FF0, 3, 0x7FFF, spu::kSustain, 1},
    {"sustain linear increase, 2 frames", 0, 0x0B00, spu::kSustain, 0x7FF0, 2, 0x7FFE, spu::kSustain, 1},
    {"sustain linear decrease stops at 0", 0, 0x4B00, spu::kSustain, 0x10, 3, 0, spu::kSustain, 1},
    {"sustain exp decrease", 0, 0xCB00, spu::kSustain, 0x7FFF, 1, 0x7FF7, spu::kSustain, 1},
    {"exp decrease never stalls above 0", 0, 0xCB00, spu::kSustain, 1, 1, 0, spu::kSustain, 1},
    // Release: rate shift x 4, decreasing; a level of 0 ends the voice.
    {"linear release shift 0, 1 frame", 0, 0x0000, spu::kRelease, 0x7FFF, 1, 0x3FFF, spu::kRelease, 1},
    {"linear release shift 0 ends the voice", 0, 0x0000, spu::kRelease, 0x7FFF, 2, 0, spu::kRelease, 0},
    {"exp release shift 0", 0, 0x0020, spu::kRelease, 0x7FFF, 1, 0x3FFF, spu::kRelease, 1},
    {"release shift 31 never moves", 0, 0x001F, spu::kRelease, 0x1234, 5000, 0x1234, spu::kRelease, 1},
    {"release shift 30: one step per 32768 frames", 0, 0x001E, spu::kRelease, 0x1234, 32768, 0x122C, spu::kRelease, 1},
    {"release at level 0 ends without a step", 0, 0x001F, spu::kRelease, 0, 1, 0, spu::kRelease, 0},
};

TEST(SpuEnvelope, AdsrLevelAfterFramesForEachRateClass) {
    for (const AdsrCase& c : kAdsr) {
        SCOPED_TRACE(c.name);
        SpuVoice v{};
        v.active = 1;
        v.env_phase = c.phase;
        v.env = c.env;
        for (int i = 0; i < c.frames; ++i) spu::adsr_step(v, c.lo, c.hi);
        EXPECT_EQ(v.env, c.want_env);
        EXPECT_EQ(v.env_phase, c.want_phase);
        EXPECT_EQ(v.active, c.want_active);
    }
}

struct SweepCase {
    const char* name;
    u16 reg;
    i16 level;
    int frames;
    i16 want;
};

const SweepCase kSweep[] = {
    {"fixed volume is not stepped", 0x002C, 0x100, 10, 0x100},
    {"linear increase rate 44", 0x802C, 0, 10, 70},
    {"linear increase stops at 0x7FFF", 0x802C, 0x7FFC, 2, 0x7FFF},
    {"linear decrease rate 44", 0xA02C, 100, 10, 20},
    {"linear decrease stops at 0", 0xA02C, 10, 3, 0},
    {"exponential decrease", 0xE02C, 0x7FFF, 1, 0x7FF7},
    {"exponential increase above 0x6000", 0xC000, 0x6000, 1, 0x6E00},
    {"phase bit keeps the level negated", 0x902C, 0, 2, -14},
    {"phase bit reads a negative level as its magnitude", 0xB02C, -100, 1, -92},
    {"rate 0x7F never moves", 0x807F, 0x123, 1000, 0x123},
};

TEST(SpuEnvelope, VolumeSweepLevelAfterFrames) {
    for (const SweepCase& c : kSweep) {
        SCOPED_TRACE(c.name);
        spu::SweepEnv s{c.level, 0};
        for (int i = 0; i < c.frames; ++i) spu::sweep_env_step(s, c.reg);
        EXPECT_EQ(s.level, c.want);
    }
}

// The guest may rewrite ADSR registers while a voice plays: they are read
// on every frame.
TEST(SpuEnvelope, RegistersAreReadEveryFrame) {
    SpuVoice v{};
    v.active = 1;
    spu::adsr_step(v, 0x2C00, 0);  // +7
    spu::adsr_step(v, 0x0000, 0);  // rate 0: +0x3800
    EXPECT_EQ(v.env, 7 + 0x3800);
}

}  // namespace
