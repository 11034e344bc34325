// The mix: CD audio, capture buffers, reverb, main volume and the two voice
// paths. Expected values are worked out by hand from the console's rules.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/audio/cd_audio.h"
#include "runtime/audio/spu_events.h"
#include "runtime/audio/spu_mix_cpp.h"
#include "spu_test_support.h"

using namespace spu_test;

namespace {

class SpuMix : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
};

void push_cd(std::initializer_list<std::pair<i16, i16>> frames) {
    for (const auto& f : frames) {
        const i16 lr[2] = {f.first, f.second};
        spu_cd_audio_push(lr, 1);
    }
}

TEST_F(SpuMix, DisabledSpuIsSilentAndAdvancesNothing) {
    put_flat_block(0x1000, 0x00, 0, 1);
    play(0, 0x1000, 0x1000);
    w(kCtrl, 0);
    push_cd({{100, 100}, {200, 200}});
    const spu::SpuVoice before = spu::g.voices[0];
    const std::vector<i16> out = render(100);
    for (i16 s : out) ASSERT_EQ(s, 0);
    EXPECT_EQ(spu_cd_audio_frames_held(), 2u) << "the CD ring is not drained";
    EXPECT_EQ(spu::g.capture_pos, 0u);
    EXPECT_EQ(std::memcmp(&before, &spu::g.voices[0], sizeof before), 0);
    EXPECT_EQ(spu::g.render_frames, 100u);
}

TEST_F(SpuMix, CdAudioIsTakenWhileDisabledAndMixedWithItsVolumeWhenEnabled) {
    w(kCtrl, kEnable);
    w(kMainL, 0x3FFF);
    w(kMainR, 0x3FFF);
    push_cd({{10000, -10000}, {10000, -10000}});
    std::vector<i16> out = render(1);
    EXPECT_EQ(out[0], 0) << "CD audio disabled";
    EXPECT_EQ(spu_cd_audio_frames_held(), 1u) << "but the frame was taken";
    EXPECT_EQ(ram16(0x000), 10000) << "and captured";
    // Enabled: (10000 x 0x4000) >> 15 = 5000 and (-10000 x 0x7FFF) >> 15 =
    // -10000, then x 0x7FFE >> 15 for the main volume.
    w(kCtrl, kEnable | 1);
    w(kCdVolL, 0x4000);
    w(kCdVolR, 0x7FFF);
    out = render(1);
    EXPECT_EQ(out[0], 4999);
    EXPECT_EQ(out[1], -10000);
    // An empty ring after audio started counts underflows while enabled.
    render(3);
    EXPECT_EQ(spu_cd_audio_underflow_frames(), 3u);
}

// Capture: CD left and right as taken, the outputs of voices 1 and 3, one
// 16-bit sample each at capture_pos + 0, 0x400, 0x800, 0xC00.
TEST_F(SpuMix, CaptureBuffersHoldCdInputAndVoices1And3) {
    put_flat_block(0x1000, 0x00, 0, 1);  // 4096
    put_flat_block(0x1010, 0x00, 0, 2);  // 8192
    play(1, 0x1000, 0x1000);
    hold_full_level(1);
    play(3, 0x1010, 0x1000);
    hold_full_level(3);
    for (int k = 0; k < 4; ++k) push_cd({{(i16)(100 + k), (i16)(-100 - k)}});
    render(4);
    // Voice outputs o = raw x 0x7FFF >> 15 with raw as the weights fill in:
    // 4096: -1, 608, 3479, 4080; 8192: -1, 1217, 6958, 8160.
    const i16 v1[] = {-1, 607, 3478, 4079};
    const i16 v3[] = {-1, 1216, 6957, 8159};
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ((i16)ram16(0x000 + 2 * k), 100 + (i32)k);
        EXPECT_EQ((i16)ram16(0x400 + 2 * k), -100 - (i32)k);
        EXPECT_EQ((i16)ram16(0x800 + 2 * k), v1[k]) << k;
        EXPECT_EQ((i16)ram16(0xC00 + 2 * k), v3[k]) << k;
    }
    render(0x200 - 4);
    EXPECT_EQ(spu::g.capture_pos, 0u) << "512 frames wrap the 1 KiB buffers";
}

TEST_F(SpuMix, CaptureWriteRaisesTheInterruptAtItsAddress) {
    w(kIrqAddr, 0x0C08 / 8);  // voice 3's capture buffer, frame 4
    w(kCtrl, kEnable | kIrqEnable);
    render(4);
    EXPECT_FALSE(irq9_raised());
    render(1);
    EXPECT_TRUE(irq9_raised());
}

// A reverb network reduced to one delay: the same-side reflection writes
// the input at DD4 (0x80 bytes ahead of the walk) and comb 1 reads at the
// walk's position, 64 reverb steps (128 frames) later; all-pass and other
// volumes are 0. A CD impulse of 16384 at frame 0 with CD reverb on:
//   dry frame 0: (16384 x 0x7FFF) >> 15 = 16383, out (16383 x 0x7FFE) >> 15 = 16382
//   step 0 (frame 1): input (0 + 16383) >> 1 = 8191, Lin = 8190, written
//     0 + (0x7FFF x 8190) >> 15 = 8189; step 1 writes it back to 0.
//   step 64 (frame 129): comb (0x7FFF x 8189) >> 15 = 8188, output
//     (8188 x 0x7FFF) >> 15 = 8187; frame 129 plays the midpoint 4093,
//     frame 130 plays 8187, frame 131 the midpoint of 8187 and 0.
void configure_delay_reverb() {
    w(kReverbBase, 0xF000);  // base 0x78000
    w(0x1F801DFCu, 0x7FFF);  // input volume left
    w(0x1F801DC4u, 0x7FFF);  // reflection volume 1
    w(0x1F801DC6u, 0x7FFF);  // comb volume 1
    w(0x1F801D84u, 0x7FFF);  // reverb output volume left
    w(0x1F801DD4u, 0x0010);  // same-side reflection left: 0x80 bytes ahead
    w(0x1F801DD6u, 0x0800);  // the other written lines out of the way
    w(0x1F801DE4u, 0x0900);
    w(0x1F801DE6u, 0x0A00);
    w(0x1F801DF4u, 0x0B00);
    w(0x1F801DF6u, 0x0B80);
    w(0x1F801DF8u, 0x0D00);
    w(0x1F801DFAu, 0x0D80);
}

TEST_F(SpuMix, ReverbOfAnImpulseThroughADelayLine) {
    configure_delay_reverb();
    w(kCtrl, kEnable | kReverbMaster | 0x5);  // CD audio and CD reverb
    w(kMainL, 0x3FFF);
    w(kMainR, 0x3FFF);
    w(kCdVolL, 0x7FFF);
    push_cd({{16384, 0}});
    const std::vector<i16> out = render(200);
    for (int i = 0; i < 200; ++i) {
        const i16 want = i == 0 ? 16382 : i == 129 || i == 131 ? 4092 : i == 130 ? 8186 : 0;
        ASSERT_EQ(out[i * 2], want) << "frame " << i;
        ASSERT_EQ(out[i * 2 + 1], 0) << "frame " << i;
    }
}

TEST_F(SpuMix, DisabledReverbWritesNothingButReadsAndRaises) {
    configure_delay_reverb();
    w(kIrqAddr, (0x78000 + 0x6800) / 8);
    w(kCtrl, kEnable | kIrqEnable);  // reverb master off
    w(kMainL, 0x3FFF);
    spu_get_ram_ptr()[0x78000 + 0x6800 + 1] = 0x10;  // 0x1000 where all-pass 2 is read at step 0
    std::vector<u8> before(spu_get_ram_ptr() + 0x78000, spu_get_ram_ptr() + 0x80000);
    std::vector<i16> out = render(1);
    EXPECT_FALSE(irq9_raised());
    EXPECT_EQ(out[0], 0);
    out = render(2);
    EXPECT_TRUE(irq9_raised()) << "the step read the IRQ unit";
    // rev_out = (4096 x 0x7FFF) >> 15 = 4095: midpoint 2047, then 4095,
    // each x 0x7FFE >> 15.
    EXPECT_EQ(out[0], 2046);
    EXPECT_EQ(out[2], 4094);
    EXPECT_EQ(std::memcmp(before.data(), spu_get_ram_ptr() + 0x78000, before.size()), 0);
}

TEST_F(SpuMix, SmallestWorkAreaWrapsWithinItsEightBytes) {
    w(kReverbBase, 0xFFFF);
    EXPECT_EQ(spu::g.rev_cur, 0x7FFF8u);
    for (u32 r = 0x1F801DC0u; r <= 0x1F801DFEu; r += 2) w(r, 0x4000 + r);  // anything
    w(kCtrl, kEnable | kReverbMaster | 5);
    w(kCdVolL, 0x7FFF);
    w(kCdVolR, 0x7FFF);
    std::vector<i16> cd(2000 * 2, 12345);
    spu_cd_audio_push(cd.data(), 2000);
    std::vector<u8> before(spu_get_ram_ptr() + 0x1000, spu_get_ram_ptr() + 0x7FFF8);
    const u32 seen[] = {0x7FFFA, 0x7FFFC, 0x7FFFE, 0x7FFF8};
    for (u32 want : seen) {
        render(2);
        EXPECT_EQ(spu::g.rev_cur, want);
    }
    render(1000);
    EXPECT_EQ(std::memcmp(before.data(), spu_get_ram_ptr() + 0x1000, before.size()), 0)
        << "nothing outside the area (and the capture buffers) was written";
    // A write of the work area start restarts the walk.
    w(kReverbBase, 0xFFFF);
    EXPECT_EQ(spu::g.rev_cur, 0x7FFF8u);
}

TEST_F(SpuMix, OutputIsLimitedAfterTheMainVolume) {
    w(kCtrl, kEnable);
    w(kMainL, 0x4000);  // x2 = 0x8000: -32768
    w(kMainR, 0x4000);
    spu::g.rev_out_l = -32768;  // held reverb output, played on the next frame
    spu::g.rev_out_r = 100;
    const std::vector<i16> out = render(1);
    EXPECT_EQ(out[0], 0x7FFF) << "-32768 x -32768 >> 15 = 32768 is limited";
    EXPECT_EQ(out[1], -100);
    EXPECT_EQ(spu::g.last_peak, 0x7FFF);
    EXPECT_EQ(spu::g.nonzero_frames, 1u);
}

// Configure a busy machine: CD audio, noise, reverb.
void busy_background() {
    configure_delay_reverb();
    w(kCtrl, kEnable | kReverbMaster | 0x5 | (3u << 10) | (1u << 8));
    w(kMainL, 0x3FFF);
    w(kMainR, 0x3FFF);
    w(kCdVolL, 0x5000);
    w(kCdVolR, 0x6000);
    std::vector<i16> cd(3000 * 2);
    for (size_t i = 0; i < cd.size(); ++i) cd[i] = (i16)(i * 37);
    spu_cd_audio_push(cd.data(), 3000);
}

// With no voice active the voice stage is skipped; the frames must be the
// ones the full loop gives with a voice playing silence.
TEST_F(SpuMix, SkippedVoiceStageEqualsTheLoopWithSilentVoices) {
    busy_background();
    const std::vector<i16> skipped = render(3000);
    std::vector<u8> ram_skipped(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);
    const u16 noise = spu::g.noise_lfsr;

    reset();
    spu::set_mix_mode(spu::MixMode::FrameMajorOnly);
    busy_background();
    put_flat_block(0x1000, 0x00, 0x04, 0);  // all-zero samples, loop start
    put_flat_block(0x1010, 0x00, 0x03, 0);  // looping back
    play(5, 0x1000, 0x1000, 0);
    const std::vector<i16> loop = render(3000);
    EXPECT_EQ(spu::g.voices[5].active, 1);
    EXPECT_EQ(spu::mix_stats().frame_major_chunks, 2u);
    EXPECT_EQ(loop, skipped);
    EXPECT_EQ(noise, spu::g.noise_lfsr);
    // Sound RAM matches apart from the flags of the voice's own blocks.
    spu_get_ram_ptr()[0x1001] = 0;
    spu_get_ram_ptr()[0x1011] = 0;
    EXPECT_EQ(std::memcmp(ram_skipped.data(), spu_get_ram_ptr(), SPU_RAM_BYTES), 0);
}

// ---- the two voice paths on a long random voice set ----

struct Rng {
    std::mt19937 m;
    explicit Rng(u32 seed) : m(seed) {}
    u32 operator()(u32 n) { return (u32)(m() % n); }
};

void random_sound_ram(Rng& r) {
    u8* ram = spu_get_ram_ptr();
    for (u32 a = 0x1000; a < 0x68000; a += 16) {
        ram[a] = (u8)r(0x60);  // some headers at 0x50 and above
        const u32 f = r(100);
        ram[a + 1] = f < 88 ? 0 : f < 92 ? 0x04 : f < 96 ? 0x03 : f < 98 ? 0x01 : 0x07;
        for (u32 i = 2; i < 16; ++i) ram[a + i] = (u8)r(256);
    }
}

u16 random_block(Rng& r) { return (u16)((0x1000 + r(0x67000 / 16) * 16) / 8); }

u16 random_volume(Rng& r) {
    if (r(3) == 0) return (u16)(0x8000 | r(0x8000));  // sweep, any mode and rate
    return (u16)r(0x8000);
}

void random_voice(Rng& r, int v) {
    w(voice_addr(v, kVolL), random_volume(r));
    w(voice_addr(v, kVolR), random_volume(r));
    const u32 p = r(10);
    w(voice_addr(v, kPitch), p == 0 ? 0xFFFF : p == 1 ? 0x4000 : r(0x4800));
    w(voice_addr(v, kStart), random_block(r));
    w(voice_addr(v, kAdsrLo), r(0x10000));
    w(voice_addr(v, kAdsrHi), r(0x10000));
    w(voice_addr(v, kRepeat), random_block(r));
}

void random_reverb(Rng& r) {
    w(kReverbBase, 0xD000);  // 0x68000 up
    for (u32 a = 0x1F801DC0u; a <= 0x1F801DFEu; a += 2) w(a, r(0x10000));
    w(0x1F801D84u, r(0x10000));
    w(0x1F801D86u, r(0x10000));
}

struct ScriptRun {
    std::vector<i16> out;
    std::vector<u8> ram;
    std::vector<u8> snapshot;
    std::vector<SpuEvent> events;
    u64 event_total;
};

ScriptRun run_random_script(spu::MixMode mode, u32 seed) {
    reset();
    spu::set_mix_mode(mode);
    spu_event_reset();
    Rng r(seed);
    random_sound_ram(r);
    random_reverb(r);
    ScriptRun run;
    const i32 sizes[] = {1, 7, 100, 588, 735, 1024, 2048, 3000};
    for (int step = 0; step < 160; ++step) {
        const u32 what = r(10);
        if (step == 40) {
            random_voice(r, 7);
            w(voice_addr(7, kStart), 0x0800 / 8);  // inside the capture buffers
            w(kKeyOn, 1u << 7);
        } else if (what < 4) {
            const int v = (int)r(SPU_VOICES);
            random_voice(r, v);
            w(v < 16 ? kKeyOn : kKeyOnHi, 1u << (v % 16));
        } else if (what == 4) {
            w(kKeyOff, r(0x10000));
            w(kKeyOffHi, r(0x100));
        } else if (what == 5) {
            w(kCtrl, kEnable | (r(2) ? kReverbMaster : 0) | r(8) | (r(0x40) << 8) |
                         (step > 120 && step < 130 ? kIrqEnable : 0));
            w(kIrqAddr, random_block(r));
            w(kNoiseOn, r(8) == 0 ? r(0x10000) : 0);
            w(kReverbOn, r(0x10000));
            w(0x1F801D9Au, r(0x100));
            w(kMainL, random_volume(r));
            w(kMainR, random_volume(r));
            w(kCdVolL, r(0x10000));
            w(kCdVolR, r(0x10000));
        } else if (what == 6) {
            std::vector<i16> cd(2 * 1000);
            for (i16& s : cd) s = (i16)r(0x10000);
            spu_cd_audio_push(cd.data(), 1000);
        }
        const i32 n = sizes[r(8)];
        std::vector<i16> out((size_t)n * 2);
        spu_render(out.data(), n);
        run.out.insert(run.out.end(), out.begin(), out.end());
    }
    run.ram.assign(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);
    run.snapshot.resize(SPU_SNAPSHOT_BYTES);
    spu_snapshot_write(run.snapshot.data());
    run.event_total = spu_event_total();
    run.events.resize(100000);
    run.events.resize(spu_event_get(run.events.data(), 100000));
    return run;
}

TEST(SpuMixPaths, VoiceMajorPathAndFrameMajorLoopGiveIdenticalResults) {
    for (u32 seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const ScriptRun loop = run_random_script(spu::MixMode::FrameMajorOnly, seed);
        EXPECT_EQ(spu::mix_stats().voice_major_chunks, 0u);
        const ScriptRun fast = run_random_script(spu::MixMode::Auto, seed);
        const spu::MixStats st = spu::mix_stats();
        EXPECT_GT(st.voice_major_chunks, st.frame_major_chunks) << "the fast path did most of the work";
        EXPECT_GT(st.fallbacks, 0u) << "the capture-buffer voice made it give up at least once";
        ASSERT_EQ(fast.out.size(), loop.out.size());
        EXPECT_TRUE(fast.out == loop.out) << "output differs";
        EXPECT_TRUE(fast.ram == loop.ram) << "sound RAM differs";
        EXPECT_TRUE(fast.snapshot == loop.snapshot) << "SPU state differs";
        EXPECT_EQ(fast.event_total, loop.event_total);
        ASSERT_EQ(fast.events.size(), loop.events.size());
        for (size_t i = 0; i < fast.events.size(); ++i) {
            const SpuEvent &a = fast.events[i], &b = loop.events[i];
            ASSERT_TRUE(a.seq == b.seq && a.kind == b.kind && a.voice == b.voice &&
                        a.address == b.address && a.pitch == b.pitch && a.adsr == b.adsr &&
                        a.volume == b.volume)
                << "the event ring saw another order at " << i;
        }
    }
}

}  // namespace
