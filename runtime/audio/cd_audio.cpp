// CD audio input ring between the CD-ROM controller and the SPU mixer.
#include "runtime/audio/cd_audio.h"

#include <cstring>

#include "runtime/audio/audio_trace.h"
#include "runtime/core/psx_cycles.h"

namespace {
// Read and write positions wrap on their own, and a separate frame count tells a full ring from an
// empty one, since the positions are equal in both cases. A push makes room by dropping the oldest
// frames, appends, then reports to the CD tap and the event ring. The mixer takes frames singly or
// in runs and gets zeros once the ring is empty.
constexpr u32 kRing = SPU_CD_RING_FRAMES;

i16 cd_ring[kRing * 2];
u32 cd_read_pos = 0;
u32 cd_write_pos = 0;
u32 cd_frame_count = 0;
u64 cd_push_frames = 0;
u64 cd_overflow_frames = 0;
u64 cd_underflow_frames = 0;
}  // namespace

extern "C" {

void spu_cd_audio_push(const i16* frames, i32 count) {
    if (!frames || count <= 0) return;
    u32 n = (u32)count;
    const i16* src = frames;
    // Only the last kRing frames of an oversized push can survive: of 352810 frames the first 10
    // are skipped and counted as overflow.
    if (n > kRing) {
        cd_overflow_frames += n - kRing;
        src += (size_t)(n - kRing) * 2;
        n = kRing;
    }
    if (cd_frame_count + n > kRing) {
        // With 352000 frames held and 1000 arriving, the 200 oldest go, and the ring ends up
        // exactly full.
        const u32 d = cd_frame_count + n - kRing;
        cd_read_pos = (cd_read_pos + d) % kRing;
        cd_overflow_frames += d;
        cd_frame_count -= d;
    }
    // Splits the copy at the ring's end: at position 352700, 300 frames become 100 there and 200
    // from the start.
    const u32 first = n < kRing - cd_write_pos ? n : kRing - cd_write_pos;
    std::memcpy(&cd_ring[(size_t)cd_write_pos * 2], src, (size_t)first * 4);
    if (n > first) std::memcpy(cd_ring, src + (size_t)first * 2, (size_t)(n - first) * 4);
    cd_write_pos = (cd_write_pos + n) % kRing;
    cd_frame_count += n;
    // Counts the frames stored, without those skipped from an oversized push.
    cd_push_frames += n;
    audio_trace_pcm(AUDIO_TAP_CD_IN, src, (i32)n);
    audio_trace_event(AUDIO_EV_CD_PUSH, (u32)psx_get_cycle_count(), cd_frame_count);
}

void spu_cd_audio_reset(void) {
    std::memset(cd_ring, 0, sizeof cd_ring);
    cd_read_pos = cd_write_pos = cd_frame_count = 0;
    cd_push_frames = cd_overflow_frames = cd_underflow_frames = 0;
}

void spu_cd_audio_take(i16* left, i16* right, int cd_enabled) {
    i16 l = 0, r = 0;
    if (cd_frame_count > 0) {
        l = cd_ring[(size_t)cd_read_pos * 2];
        r = cd_ring[(size_t)cd_read_pos * 2 + 1];
        cd_read_pos = (cd_read_pos + 1) % kRing;
        cd_frame_count -= 1;
    } else if (cd_enabled && cd_push_frames > 0) {
        // Nothing pushed since the last reset means that no audio is due yet, so that silence is
        // not an underflow.
        cd_underflow_frames += 1;
    }
    if (left) *left = l;
    if (right) *right = r;
}

void spu_cd_audio_take_frames(i16* out, u32 count, int cd_enabled) {
    if (!out) return;
    const u32 held = count < cd_frame_count ? count : cd_frame_count;
    for (u32 done = 0; done < held;) {
        // A run stops at the ring's end, so the held frames take at most two copies.
        const u32 run = held - done < kRing - cd_read_pos ? held - done : kRing - cd_read_pos;
        std::memcpy(out + (size_t)done * 2, &cd_ring[(size_t)cd_read_pos * 2], (size_t)run * 4);
        cd_read_pos = (cd_read_pos + run) % kRing;
        done += run;
    }
    cd_frame_count -= held;
    // The frames the ring could not supply become silence, so out is filled to count in full.
    std::memset(out + (size_t)held * 2, 0, (size_t)(count - held) * 4);
    if (cd_enabled && cd_push_frames > 0) cd_underflow_frames += count - held;
}

u32 spu_cd_audio_frames_held(void) { return cd_frame_count; }
u64 spu_cd_audio_push_frames(void) { return cd_push_frames; }
u64 spu_cd_audio_overflow_frames(void) { return cd_overflow_frames; }
u64 spu_cd_audio_underflow_frames(void) { return cd_underflow_frames; }

}  // extern "C"
