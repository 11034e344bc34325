// Voices: ADPCM decoding of known blocks, gaussian interpolation at chosen
// fractions, the pitch counter, sample ends (ENDX, loop, stop) and noise.
// Expected values are worked out by hand from the console's rules.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/audio/spu_events.h"
#include "runtime/audio/spu_voice_cpp.h"
#include "spu_test_support.h"

using namespace spu_test;

namespace {

class SpuVoices : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
};

std::vector<i16> decode(u8 header, std::initializer_list<u8> nibbles, i16 s1 = 0, i16 s2 = 0) {
    u8 block[16] = {};
    put_block(0x1000, header, 0, nibbles);
    std::memcpy(block, spu_get_ram_ptr() + 0x1000, 16);
    spu::SpuVoice v{};
    v.adpcm_s1 = s1;
    v.adpcm_s2 = s2;
    spu::decode_block(v, block);
    return std::vector<i16>(v.samples(), v.samples() + 28);
}

TEST_F(SpuVoices, DecodesKnownBlocks) {
    // Filter 0, shift 0: a nibble n is n << 12 as a signed 16-bit value.
    auto s = decode(0x00, {1, 7, 8, 0xF, 0});
    EXPECT_EQ(s[0], 4096);
    EXPECT_EQ(s[1], 28672);
    EXPECT_EQ(s[2], -32768);
    EXPECT_EQ(s[3], -4096);
    EXPECT_EQ(s[4], 0);

    // Filter 1 (60/64), shift 12, every nibble 1: s = 1 + ((60 s' + 32) >> 6)
    // climbs by one up to 9, where (60 x 9 + 32) >> 6 = 8 holds it.
    s = decode(0x1C, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    for (int i = 0; i < 28; ++i) EXPECT_EQ(s[i], i < 9 ? i + 1 : 9) << i;

    // Filter 4 (122, -60): 1; 1 + (154 >> 6) = 3; 1 + (338 >> 6) = 6;
    // 1 + (584 >> 6) = 10.
    s = decode(0x4C, {1, 1, 1, 1});
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[1], 3);
    EXPECT_EQ(s[2], 6);
    EXPECT_EQ(s[3], 10);

    // Filter 3 (98, -55), shift 8, nibble 0xF: t = -4096 >> 8 = -16;
    // -16, then -16 + ((-16 x 98 + 32) >> 6) = -16 - 24 = -40.
    s = decode(0x38, {0xF, 0xF});
    EXPECT_EQ(s[0], -16);
    EXPECT_EQ(s[1], -40);

    // Filter 2 with large samples saturates at 0x7FFF.
    s = decode(0x20, {7, 7, 7});
    EXPECT_EQ(s[0], 28672);
    EXPECT_EQ(s[1], 32767);
    EXPECT_EQ(s[2], 32767);

    // A header of 0x50 or more decodes with filter 0, and shifts 13-15 as 12.
    s = decode(0x5D, {1, 1});
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[1], 1);
    s = decode(0x0F, {7}, 100, 100);
    EXPECT_EQ(s[0], 7) << "filter 0 ignores the history";
}

// The table as published: its telling entries, never decreasing, and the
// four weights of every fraction summing to 32639..32641.
TEST(SpuGauss, TableHoldsItsKnownChecks) {
    EXPECT_EQ(spu_gauss_table[0], -1);
    EXPECT_EQ(spu_gauss_table[15], -1);
    EXPECT_EQ(spu_gauss_table[16], 0);
    EXPECT_EQ(spu_gauss_table[128], 424);
    EXPECT_EQ(spu_gauss_table[255], 4807);
    EXPECT_EQ(spu_gauss_table[256], 4871);
    EXPECT_EQ(spu_gauss_table[384], 15948);
    EXPECT_EQ(spu_gauss_table[511], 22963);
    for (int i = 1; i < 512; ++i) ASSERT_LE(spu_gauss_table[i - 1], spu_gauss_table[i]) << i;
    for (int i = 0; i < 256; ++i) {
        const int sum = spu_gauss_table[i] + spu_gauss_table[255 - i] + spu_gauss_table[256 + i] +
                        spu_gauss_table[511 - i];
        ASSERT_GE(sum, 32639) << i;
        ASSERT_LE(sum, 32641) << i;
    }
}

TEST_F(SpuVoices, GaussianInterpolationAtChosenFractions) {
    // Samples oldest to newest 1000, -2000, 3000, 4000; weights from the
    // table at i, 255 - i, 256 + i and 511 - i:
    //   i = 0:   -1, 4807, 4871, 22963 -> -26510000 >> 15 = -810
    //   i = 64:  39, 1756, 9901, 20944 -> -10273000 >> 15 = -314
    //   i = 128: 424, 412, 15948, 15855 -> 18242000 >> 15 = 556
    //   i = 255: 4807, -1, 22963, 4871 -> 78374000 >> 15 = 2391
    struct Case { u32 phase; i32 want; };
    const Case cases[] = {{0x000, -810}, {0x400, -314}, {0x800, 556}, {0xFF0, 2391}, {0x80F, 556}};
    spu::SpuVoice v{};
    v.samples()[3] = 1000;
    v.samples()[4] = -2000;
    v.samples()[5] = 3000;
    v.samples()[6] = 4000;
    v.sample_idx = 6;
    for (const Case& c : cases) {
        v.phase = c.phase;
        EXPECT_EQ(spu::gauss_sample(v), c.want) << std::hex << c.phase;
    }
    // At the start of a block the older samples come from the history.
    spu::SpuVoice h{};
    h.history()[1] = 1000;
    h.history()[2] = -2000;
    h.samples()[0] = 3000;
    h.samples()[1] = 4000;
    h.sample_idx = 1;
    h.phase = 0x800;
    EXPECT_EQ(spu::gauss_sample(h), 556);
}

// A flat block (every sample 4096) at pitch 0x1000, full envelope, volumes
// and main volume 0x3FFF (x2 = 0x7FFE). The history starts at 0, so the
// first frames show the weights filling in (fraction 0):
//   raw: (-1 x 4096) >> 15 = -1; (4870 x 4096) >> 15 = 608;
//        (27833 x 4096) >> 15 = 3479; (32640 x 4096) >> 15 = 4080
//   o = raw x 0x7FFF >> 15, then x 0x7FFE >> 15 twice (voice, main volume).
TEST_F(SpuVoices, MixedOutputOfAFlatBlockFollowsTheWeights) {
    put_flat_block(0x1000, 0x00, 0, 1);
    put_flat_block(0x1010, 0x00, 0, 1);
    play(0, 0x1000, 0x1000);
    hold_full_level(0);
    const std::vector<i16> out = render(6);
    const i16 want[] = {-1, 605, 3476, 4077, 4077, 4077};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i * 2], want[i]) << i;
        EXPECT_EQ(out[i * 2 + 1], want[i]) << i;
    }
}

TEST_F(SpuVoices, PitchCounterAdvancesAndClampsAt0x4000) {
    struct Case { u16 pitch; int frames; int want_idx; u32 want_phase; };
    const Case cases[] = {
        {0x1000, 1, 1, 0},   {0x1000, 5, 5, 0},      {0x0800, 1, 0, 0x800}, {0x0800, 2, 1, 0},
        {0x3FFF, 1, 3, 0xFFF}, {0x4000, 1, 4, 0},     {0x5000, 1, 4, 0},     {0xFFFF, 1, 4, 0},
        {0x4000, 7, 28, 0},  // the block is used up exactly
        {0x3000, 9, 27, 0},  // 27 samples, no leftover yet
        {0x3000, 10, 28, 0x2000},  // two steps past the end wait for the next block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pitch << " x" << std::dec << c.frames);
        reset();
        put_flat_block(0x1000, 0x00, 0, 1);
        play(0, 0x1000, c.pitch);
        render(c.frames);
        EXPECT_EQ(spu::g.voices[0].sample_idx, c.want_idx);
        EXPECT_EQ(spu::g.voices[0].phase, c.want_phase);
        EXPECT_EQ(spu::g.voices[0].cur_addr, 0x1010u) << "still on the first block";
    }
}

TEST_F(SpuVoices, EndBlockWithoutRepeatStopsTheVoice) {
    put_flat_block(0x1000, 0x00, 0, 1);
    put_flat_block(0x1010, 0x00, 0x01, 1);  // loop end, no repeat
    spu_event_reset();
    play(0, 0x1000, 0x1000);
    hold_full_level(0);
    render(28);
    EXPECT_EQ(spu_read(kEndx), 0);
    render(1);  // the end block starts playing
    EXPECT_EQ(spu_read(kEndx), 1);
    EXPECT_EQ(spu::g.voices[0].active, 1);
    std::vector<i16> out = render(27);
    EXPECT_EQ(out[26 * 2], 4077) << "the end block plays its 28 samples";
    out = render(1);
    EXPECT_EQ(out[0], 0) << "silent at once";
    EXPECT_EQ(spu::g.voices[0].active, 0);
    SpuEvent e[2];
    ASSERT_EQ(spu_event_get(e, 2), 2u);
    EXPECT_EQ(e[0].kind, SPU_EV_KEYON);
    EXPECT_EQ(e[1].kind, SPU_EV_END_STOP);
    EXPECT_EQ(e[1].address, 0u) << "the repeat address, where it jumped";
}

TEST_F(SpuVoices, EndBlockWithRepeatLoopsToTheLoopStart) {
    put_flat_block(0x2000, 0x00, 0x00, 1);
    put_flat_block(0x2010, 0x00, 0x04, 2);  // loop start
    put_flat_block(0x2020, 0x00, 0x03, 3);  // loop end + repeat
    spu_event_reset();
    play(3, 0x2000, 0x1000);
    hold_full_level(3);
    render(28 * 2 + 1);
    EXPECT_EQ(spu_read(voice_addr(3, kRepeat)), 0x2010 / 8) << "the loop start rewrote it";
    EXPECT_EQ(spu::g.voices[3].repeat_addr, 0x2010u);
    EXPECT_EQ(spu_read(kEndx), 1 << 3);
    render(28);
    EXPECT_EQ(spu::g.voices[3].active, 1);
    EXPECT_EQ(spu::g.voices[3].cur_addr, 0x2020u) << "back on the loop start block";
    SpuEvent e[2];
    ASSERT_EQ(spu_event_get(e, 2), 2u);
    EXPECT_EQ(e[1].kind, SPU_EV_END_LOOP);
    EXPECT_EQ(e[1].voice, 3);
    EXPECT_EQ(e[1].address, 0x2010u);
    // Key on clears the voice's ENDX bit.
    w(kKeyOn, 1u << 3);
    EXPECT_EQ(spu_read(kEndx), 0);
}

TEST_F(SpuVoices, InterruptWhenAVoiceFetchesTheIrqBlock) {
    put_flat_block(0x1000, 0x00, 0, 1);
    put_flat_block(0x1010, 0x00, 0, 1);
    w(kIrqAddr, 0x1010 / 8 + 1);  // the second 8 bytes of the second block
    w(kCtrl, kEnable | kIrqEnable);
    play(0, 0x1000, 0x1000);
    render(28);
    EXPECT_FALSE(irq9_raised());
    render(1);
    EXPECT_TRUE(irq9_raised());
}

// Noise: shift 15, step 3 clocks the generator on every frame (the timer
// loses 7 and gains 4 twice); the feedback is 1 XOR bits 15, 12, 11, 10.
TEST_F(SpuVoices, NoiseGeneratorSequenceAndNoiseVoices) {
    const u16 want[] = {0x0, 0x1, 0x3, 0x7, 0xF, 0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF,
                        0x7FF, 0xFFE, 0x1FFD, 0x3FFA, 0x7FF4, 0xFFE8, 0xFFD1, 0xFFA3};
    put_flat_block(0x1000, 0x00, 0, 1);
    w(kNoiseOn, 1);
    play(0, 0x1000, 0x1000);
    hold_full_level(0);
    w(kCtrl, kEnable | (15u << 10) | (3u << 8));
    for (u16 v : want) {
        EXPECT_EQ(spu::g.noise_lfsr, v);
        const std::vector<i16> out = render(1);
        // The voice plays the generator's value as it was before the clock.
        const i32 o = ((i32)(i16)v * 0x7FFF) >> 15;
        EXPECT_EQ(out[0], ((((o * 0x7FFE) >> 15) * 0x7FFE) >> 15)) << std::hex << v;
    }
    // Shift 0, step 0: the first frame clocks, then one clock per 32768 frames.
    reset();
    w(kCtrl, kEnable);
    render(1);
    EXPECT_EQ(spu::g.noise_lfsr, 1);
    render(32767);
    EXPECT_EQ(spu::g.noise_lfsr, 1);
    render(1);
    EXPECT_EQ(spu::g.noise_lfsr, 3);
}

}  // namespace
