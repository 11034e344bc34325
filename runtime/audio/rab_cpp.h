// The resampling ring between the guest's 44,100 Hz audio and the audio
// device: the guest thread pushes 16-bit frames, the device's thread pulls
// frames at its own rate through a windowed-sinc polyphase resampler whose
// ratio a PI controller trims so that the fill stays near a target.
// Overflows drop the oldest input; underruns hold and fade the last output.
//
// One thread pushes and one pulls; the owner keeps them from overlapping
// (the host takes the audio device's lock around a push). The counters the
// pulling thread writes are atomics, so that the other thread may read
// them at any time.
#pragma once

#include <atomic>

#include "runtime/core/psx_types.h"

struct RabConfig {
    i32 channels;           // 1 or 2
    double in_rate;         // input frames per second
    double out_rate;        // output frames per second
    i32 taps;               // filter length: even, at least 4
    i32 phases;             // sub-sample positions of the filter table, at least 16
    double target_ms;       // fill the controller aims at
    double capacity_ms;     // ring size (at least target + 40 ms)
    double kp;              // proportional gain on the relative fill error
    double ki;              // integral gain per second
    double max_correction;  // limit of the rate correction
    double filter_ms;       // time constant of the error low-pass
    double slew_pct_per_s;  // largest change of the correction, percent per second
    double deadband_ms;     // fill errors within this are treated as 0
    double spare_a, spare_b;  // carried, used by no operation
};

struct RabStats {
    u64 frames_pushed;
    u64 frames_pulled;
    u64 underruns;
    u64 overflow_drops;
    double fill_ms;     // fill measured at the last pull
    double correction;  // rate correction after the last pull
};

struct RabBuffer {
    RabConfig cfg;
    i32 half_taps;
    float* table;   // phases x taps, owned
    float* ring;    // capacity x channels, interleaved, owned
    i64 capacity;   // frames
    u64 write_pos;  // frames ever written
    double read_pos;  // fractional input position, same origin
    double step;      // input frames per output frame
    double err_filtered;
    double correction;
    double integral;
    double gain;      // output ramp 0..1
    i32 primed;       // the fill has reached the target once
    float last_l, last_r;
    // Statistics: pushes count on the pushing thread, pulls on the pulling one.
    u64 frames_pushed;
    u64 overflow_drops;
    std::atomic<u64> frames_pulled;
    std::atomic<u64> underruns;
    std::atomic<double> fill_ms;
    std::atomic<double> stat_correction;
};

// rab_init results.
enum {
    RAB_OK = 0,
    RAB_NULL = 1,
    RAB_BAD_CHANNELS = 2,
    RAB_BAD_TAPS = 3,
    RAB_BAD_PHASES = 4,
    RAB_BAD_RATE = 5,
    RAB_NO_TABLE = 6,
    RAB_NO_RING = 7,
};

void rab_config_defaults(RabConfig* config);
// 0 on success, else one of the codes above with nothing allocated.
int rab_init(RabBuffer* buffer, const RabConfig* config);
void rab_free(RabBuffer* buffer);
double rab_fill_ms(const RabBuffer* buffer);
void rab_push(RabBuffer* buffer, const i16* frames, i32 count);
// When count more frames would overflow, drops the oldest input at once so
// that keep frames remain, counted as overflow drops; else nothing (pushing
// thread, under the owner's exclusion).
void rab_make_room(RabBuffer* buffer, i32 count, double keep);
void rab_pull(RabBuffer* buffer, i16* out, i32 count);
void rab_get_stats(const RabBuffer* buffer, RabStats* out);
