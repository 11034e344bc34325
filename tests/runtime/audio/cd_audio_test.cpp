// The CD audio ring between the CD-ROM controller and the mixer: overflow
// drops the oldest frames, underflow counts only once audio has started.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/audio/cd_audio.h"

namespace {

// count frames numbered from first: (n, -n) with n wrapping in 16 bits.
std::vector<i16> numbered(u32 first, u32 count) {
    std::vector<i16> v((size_t)count * 2);
    for (u32 i = 0; i < count; ++i) {
        v[(size_t)i * 2] = (i16)(first + i);
        v[(size_t)i * 2 + 1] = (i16)-(i16)(first + i);
    }
    return v;
}

i16 take_left() {
    i16 l = 0, r = 0;
    spu_cd_audio_take(&l, &r, 1);
    return l;
}

TEST(CdAudioRing, OversizedPushKeepsTheLastFramesAndCountsTheRest) {
    spu_cd_audio_reset();
    const auto v = numbered(0, 400000);
    spu_cd_audio_push(v.data(), 400000);
    EXPECT_EQ(spu_cd_audio_frames_held(), SPU_CD_RING_FRAMES);
    EXPECT_EQ(spu_cd_audio_overflow_frames(), 47200u);
    EXPECT_EQ(spu_cd_audio_push_frames(), (u64)SPU_CD_RING_FRAMES) << "the frames that entered the ring";
    EXPECT_EQ(take_left(), (i16)47200);
}

TEST(CdAudioRing, PushIntoANearlyFullRingDropsTheOldest) {
    spu_cd_audio_reset();
    const auto a = numbered(0, 352795);
    spu_cd_audio_push(a.data(), 352795);
    const auto b = numbered(352795, 10);
    spu_cd_audio_push(b.data(), 10);
    EXPECT_EQ(spu_cd_audio_overflow_frames(), 5u);
    EXPECT_EQ(spu_cd_audio_frames_held(), SPU_CD_RING_FRAMES);
    EXPECT_EQ(take_left(), 5);
    // Drain to the end: the frames wrapped past the ring's end come out in order.
    i16 l = 0, r = 0;
    for (u32 i = 1; i < SPU_CD_RING_FRAMES; ++i) spu_cd_audio_take(&l, &r, 1);
    EXPECT_EQ(l, (i16)(352795 + 9));
    EXPECT_EQ(r, (i16)-(i16)(352795 + 9));
    EXPECT_EQ(spu_cd_audio_frames_held(), 0u);
}

TEST(CdAudioRing, UnderflowCountsOnlyWhileEnabledAfterAPush) {
    spu_cd_audio_reset();
    i16 l = 1, r = 1;
    spu_cd_audio_take(&l, &r, 1);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(spu_cd_audio_underflow_frames(), 0u) << "nothing was ever pushed";
    const auto v = numbered(1, 2);
    spu_cd_audio_push(v.data(), 2);
    spu_cd_audio_push(v.data(), 0);
    spu_cd_audio_push(nullptr, 5);
    spu_cd_audio_push(v.data(), -3);
    EXPECT_EQ(spu_cd_audio_frames_held(), 2u);
    spu_cd_audio_take(&l, &r, 0);  // CD audio disabled still drains
    EXPECT_EQ(l, 1);
    spu_cd_audio_take(&l, &r, 0);
    spu_cd_audio_take(&l, &r, 0);
    EXPECT_EQ(spu_cd_audio_underflow_frames(), 0u);
    spu_cd_audio_take(&l, &r, 1);
    EXPECT_EQ(spu_cd_audio_underflow_frames(), 1u);
    spu_cd_audio_reset();
    EXPECT_EQ(spu_cd_audio_underflow_frames(), 0u);
    EXPECT_EQ(spu_cd_audio_push_frames(), 0u);
    spu_cd_audio_take(&l, &r, 1);
    EXPECT_EQ(spu_cd_audio_underflow_frames(), 0u) << "a reset clears the started mark";
}

// Taking a run of frames at once is the same as taking them one by one:
// across the end of the ring, past its last frame, with and without CD
// audio enabled.
TEST(CdAudioRing, TakingFramesAtOnceMatchesTakingThemOneByOne) {
    for (int enabled : {0, 1}) {
        SCOPED_TRACE(enabled);
        std::vector<i16> one, many(2 * 700);
        u64 underflows_one = 0;
        for (int pass = 0; pass < 2; ++pass) {
            spu_cd_audio_reset();
            const auto filler = numbered(0, SPU_CD_RING_FRAMES - 100);
            spu_cd_audio_push(filler.data(), (i32)filler.size() / 2);
            for (u32 i = 0; i < SPU_CD_RING_FRAMES - 300; ++i) take_left();
            const auto v = numbered(7, 400);  // wraps the end of the ring
            spu_cd_audio_push(v.data(), 400);
            if (pass == 0) {
                for (int i = 0; i < 700; ++i) {
                    i16 l, r;
                    spu_cd_audio_take(&l, &r, enabled);
                    one.push_back(l);
                    one.push_back(r);
                }
                underflows_one = spu_cd_audio_underflow_frames();
            } else {
                spu_cd_audio_take_frames(many.data(), 700, enabled);
            }
        }
        EXPECT_EQ(many, one);
        EXPECT_EQ(spu_cd_audio_underflow_frames(), underflows_one);
        EXPECT_EQ(underflows_one, enabled ? 100u : 0u);
        EXPECT_EQ(spu_cd_audio_frames_held(), 0u);
    }
}

}  // namespace
