// What the mixer's source files share: the values a render call reads once,
// the per-frame voice sums, the per-frame work after the voices, and the two
// voice-stage paths.
#pragma once

#include "runtime/audio/spu_internal_cpp.h"
#include "runtime/audio/spu_shadow.h"

namespace spu {

// Read once at the start of a spu_render call.
struct Call {
    u16 ctrl;
    bool enabled, any_active, cd_on, cd_reverb, reverb_on;
    u32 eon;                  // reverb enable per voice
    i32 cd_vol_l, cd_vol_r;
    u32 noise_step, noise_shift;
    SpuShadowTap* taps;       // null while the shadow mix is off
    const i16* cd;            // CD audio frames of the chunk being mixed
    i32 cd_first;             // call frame of cd[0]
};

// The voice stage's result for one frame.
struct FrameSums {
    i32 dry_l, dry_r;  // voices, 32-bit sums
    i32 rev_l, rev_r;  // reverb input
    i32 cap1, cap3;    // outputs of voices 1 and 3 for the capture buffers
};

void noise_clock(u16& lfsr, i32& timer, u32 step, u32 shift);
// The frame's effective main volumes, then the main sweeps' step.
void frame_main_volume(i16& main_l, i16& main_r);
// Everything after the voices for call frame i; returns the frame's peak.
i32 finish_frame(Call& c, i32 i, FrameSums s, i16 main_l, i16 main_r, i16* out);

// Mixes call frames start..start+n-1 (n <= 2048) with voices active at the
// start of the call, choosing the voice-stage path; returns the peak.
i32 mix_voices(Call& c, i16* out, i32 start, i32 n);

// A voice-stage implementation: mixes n frames from start and returns true
// with *peak set, or false (having changed nothing) when it cannot give the
// frames the frame-major loop would give.
struct MixPath {
    const char* name;
    bool (*mix)(Call& c, i16* out, i32 start, i32 n, i32* peak);
};
extern const MixPath kFrameMajorPath;
extern const MixPath kVoiceMajorPath;

// Which paths mix_voices may use; tests and the benchmark pin the
// frame-major loop to compare the two.
enum class MixMode { Auto, FrameMajorOnly };
void set_mix_mode(MixMode mode);
struct MixStats {
    u64 voice_major_chunks;  // chunks the voice-major path mixed
    u64 frame_major_chunks;  // chunks the frame-major loop mixed
    u64 fallbacks;           // voice-major attempts given up for the loop
};
MixStats mix_stats();
void mix_stats_reset();

}  // namespace spu
