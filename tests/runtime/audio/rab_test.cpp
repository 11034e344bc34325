// The resampling ring: set-up checks, priming, quality of a 44.1 -> 48 kHz
// conversion, the rate controller against a device clock that drifts,
// underrun hold and fade, and overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "runtime/audio/rab_cpp.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

RabConfig host_config(double out_rate) {
    RabConfig c;
    rab_config_defaults(&c);
    c.in_rate = 44100.0;
    c.out_rate = out_rate;
    return c;
}

struct Ring {
    RabBuffer b{};
    ~Ring() { rab_free(&b); }
};

TEST(Rab, RefusesBadConfigurationsAndAllocatesNothing) {
    struct Case { const char* name; void (*edit)(RabConfig&); int want; };
    const Case cases[] = {
        {"odd taps", [](RabConfig& c) { c.taps = 31; }, RAB_BAD_TAPS},
        {"too few taps", [](RabConfig& c) { c.taps = 2; }, RAB_BAD_TAPS},
        {"too few phases", [](RabConfig& c) { c.phases = 8; }, RAB_BAD_PHASES},
        {"zero rate", [](RabConfig& c) { c.out_rate = 0.0; }, RAB_BAD_RATE},
        {"negative rate", [](RabConfig& c) { c.in_rate = -1.0; }, RAB_BAD_RATE},
        {"three channels", [](RabConfig& c) { c.channels = 3; }, RAB_BAD_CHANNELS},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RabConfig c = host_config(48000.0);
        k.edit(c);
        Ring r;
        r.b.table = nullptr;
        r.b.ring = nullptr;
        EXPECT_EQ(rab_init(&r.b, &c), k.want);
        EXPECT_EQ(r.b.table, nullptr);
        EXPECT_EQ(r.b.ring, nullptr);
    }
    RabConfig c = host_config(48000.0);
    EXPECT_EQ(rab_init(nullptr, &c), RAB_NULL);
    Ring r;
    EXPECT_EQ(rab_init(&r.b, nullptr), RAB_NULL);
}

TEST(Rab, HostSettingsGiveTheDocumentedCapacity) {
    RabConfig c = host_config(48000.0);
    Ring r;
    ASSERT_EQ(rab_init(&r.b, &c), RAB_OK);
    EXPECT_EQ(r.b.capacity, 12382);  // 280 ms at 44,100 Hz plus taps + 2
    c.target_ms = 500.0;             // a larger target makes room for itself
    Ring big;
    ASSERT_EQ(rab_init(&big.b, &c), RAB_OK);
    EXPECT_EQ(big.b.capacity, (i64)(540.0 * 44.1) + 34);
}

std::vector<i16> sine(int frames, double freq, double rate, double amp, int first = 0) {
    std::vector<i16> v((size_t)frames * 2);
    for (int i = 0; i < frames; ++i) {
        const i16 s = (i16)std::lrint(amp * std::sin(2.0 * kPi * freq * (first + i) / rate));
        v[(size_t)i * 2] = v[(size_t)i * 2 + 1] = s;
    }
    return v;
}

// Nothing comes out until the fill first reaches the target; then the
// output fades in over 3 ms.
TEST(Rab, SilentUntilPrimedThenFadesIn) {
    RabConfig c = host_config(44100.0);
    c.target_ms = 10.0;  // 441 frames
    Ring r;
    ASSERT_EQ(rab_init(&r.b, &c), RAB_OK);
    const auto in = sine(440, 441.0, 44100.0, 16000.0);
    rab_push(&r.b, in.data(), 440);
    std::vector<i16> out(2 * 64);
    rab_pull(&r.b, out.data(), 64);
    for (i16 s : out) ASSERT_EQ(s, 0) << "below the target";
    EXPECT_EQ(r.b.primed, 0);
    rab_push(&r.b, in.data(), 40);
    rab_pull(&r.b, out.data(), 64);
    EXPECT_EQ(r.b.primed, 1);
    // The gain climbs 1/132.3 a frame: after 64 frames about half way.
    EXPECT_NEAR(r.b.gain, 64.0 / 132.3, 1e-6);
    RabStats st;
    rab_get_stats(&r.b, &st);
    EXPECT_EQ(st.underruns, 0u);
    EXPECT_EQ(st.frames_pulled, 128u);
}

// The quality of the conversion itself (no rate correction): a 1 kHz sine
// from 44.1 to 48 kHz, compared with the ideal sine at the output rate. The
// bound: nearest-phase lookup in a 512-phase table shifts a sample by up to
// 1/1024 input frame, an error of 2 pi x 1000 / 44100 / 1024 = 1.4e-4 of the
// amplitude, about 77 dB below it; the 16-bit output adds less. 70 dB leaves
// room for the filter's pass-band ripple.
TEST(Rab, SineFrom44100To48000KeepsItsShape) {
    RabConfig c = host_config(48000.0);
    c.kp = 0.0;  // no correction: the exact ratio
    Ring r;
    ASSERT_EQ(rab_init(&r.b, &c), RAB_OK);
    const double amp = 20000.0;
    const auto in = sine(44100 * 2, 1000.0, 44100.0, amp);
    rab_push(&r.b, in.data(), 8000);  // past the target
    std::vector<i16> out(2 * 48000);
    for (int k = 0; k < 100; ++k) {   // then 10 ms in, 10 ms out
        rab_push(&r.b, &in[(size_t)(8000 + k * 441) * 2], 441);
        rab_pull(&r.b, &out[(size_t)k * 480 * 2], 480);
    }
    RabStats st;
    rab_get_stats(&r.b, &st);
    ASSERT_EQ(st.underruns + st.overflow_drops, 0u);
    // Fit a sin + b cos at 1 kHz on the settled part and measure the rest.
    const int first = 2000, n = 40000;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (int i = first; i < first + n; ++i) {
        const double t = 2.0 * kPi * 1000.0 * i / 48000.0;
        const double s = std::sin(t), k = std::cos(t), y = out[(size_t)i * 2];
        ss += s * s; sc += s * k; cc += k * k; ys += y * s; yc += y * k;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double signal = 0, noise = 0;
    for (int i = first; i < first + n; ++i) {
        const double t = 2.0 * kPi * 1000.0 * i / 48000.0;
        const double fit = a * std::sin(t) + b * std::cos(t), y = out[(size_t)i * 2];
        signal += fit * fit;
        noise += (y - fit) * (y - fit);
        ASSERT_EQ(out[(size_t)i * 2], out[(size_t)i * 2 + 1]);
    }
    const double snr_db = 10.0 * std::log10(signal / noise);
    EXPECT_GT(snr_db, 70.0);
    EXPECT_NEAR(std::hypot(a, b), amp, amp * 0.01) << "unity gain in the pass band";
}

// The controller against a device whose clock runs 0.3 % fast, with time
// injected: the guest pushes 735 frames per 60 Hz frame, the device pulls
// 1024 frames per callback; events are ordered on one simulated clock.
struct Sim {
    double device_speed;
    double seconds;
    double max_abs_correction = 0;
    double max_correction_step = 0;
    double max_step_dt_ms = 0;
    double last_fill = 0;
    double last_correction = 0;
    u64 underruns_after_prime = 0;
};

void simulate(Sim& s) {
    RabConfig c = host_config(48000.0);
    Ring r;
    ASSERT_EQ(rab_init(&r.b, &c), RAB_OK);
    const double frame_period = 1.0 / 59.94, pull_period = 1024.0 / 48000.0 / s.device_speed;
    double next_push = 0, next_pull = 0;
    std::vector<i16> in(2 * 735, 1000), out(2 * 1024);
    double prev_correction = 0;
    u64 primed_underruns = 0;
    bool counted = false;
    while (next_pull < s.seconds) {
        if (next_push <= next_pull) {
            rab_push(&r.b, in.data(), 735);
            next_push += frame_period;
            continue;
        }
        rab_pull(&r.b, out.data(), 1024);
        next_pull += pull_period;
        RabStats st;
        rab_get_stats(&r.b, &st);
        if (r.b.primed && !counted) {
            primed_underruns = st.underruns;
            counted = true;
        }
        const double d = std::fabs(st.correction - prev_correction);
        if (d > s.max_correction_step) s.max_correction_step = d;
        prev_correction = st.correction;
        if (std::fabs(st.correction) > s.max_abs_correction) s.max_abs_correction = std::fabs(st.correction);
        s.last_fill = st.fill_ms;
        s.last_correction = st.correction;
        s.underruns_after_prime = st.underruns - primed_underruns;
    }
}

// The guest's 735 frames at 59.94 Hz are 44,056 a second, not 44,100: the
// controller must make up for that and for the device's drift. Being
// proportional only, it settles where kp x (fill - target) / target is the
// correction needed.
TEST(Rab, ControllerFollowsTheDeviceClockWithinItsLimits) {
    for (double speed : {1.003, 0.997, 1.0}) {
        SCOPED_TRACE(speed);
        Sim s{speed, 120.0};
        simulate(s);
        const double needed = 735.0 * 59.94 / (44100.0 * speed) - 1.0;
        EXPECT_NEAR(s.last_correction, needed, 0.0002) << "the pitch follows the clocks";
        EXPECT_NEAR(s.last_fill, 180.0 * (1.0 + needed / 0.02), 5.0);
        EXPECT_LE(s.max_abs_correction, 0.005 + 1e-12) << "at most 0.5 %";
        // 0.75 % per second over one callback of 1024 / 48000 s.
        EXPECT_LE(s.max_correction_step, 0.0075 * 1024.0 / 48000.0 + 1e-12);
        EXPECT_EQ(s.underruns_after_prime, 0u);
    }
}

TEST(Rab, CorrectionStopsAtItsLimit) {
    Sim s{1.02, 30.0};  // a device 2 % fast: more than the ring may correct
    simulate(s);
    EXPECT_NEAR(s.last_correction, -0.005, 1e-12);
    EXPECT_GT(s.underruns_after_prime, 0u) << "the ring runs dry, as it must";
}

TEST(Rab, ZeroFramePullStillRunsTheControllerAndDeadbandGivesNoCorrection) {
    RabConfig c = host_config(44100.0);
    Ring r;
    ASSERT_EQ(rab_init(&r.b, &c), RAB_OK);
    std::vector<i16> in(2 * 8000, 0);
    // 180 ms + 0.5 ms of fill, counted from the filter's start position.
    const int frames = (int)std::lrint(180.5 * 44.1) + 15;
    rab_push(&r.b, in.data(), frames);
    rab_pull(&r.b, nullptr, 0);
    RabStats st;
    rab_get_stats(&r.b, &st);
    EXPECT_NEAR(st.fill_ms, 180.5, 0.05);
    EXPECT_EQ(r.b.primed, 1) << "a pull of nothing primes";
    EXPECT_EQ(st.correction, 0.0) << "within the 1 ms dead band";
    // 20 ms over the target: the correction grows, by the slew limit of the
    // minimum 0.1 ms step at first.
    rab_push(&r.b, in.data(), (int)(20 * 44.1));
    rab_pull(&r.b, nullptr, 0);
    rab_get_stats(&r.b, &st);
    EXPECT_GT(st.correction, 0.0);
    EXPECT_LE(st.correction, 0.0075 * 0.1 / 1000.0 + 1e-15);
}

// An underrun holds the last frame and fades it out over 3 ms; when input
// returns the output fades back in without priming again.
TEST(Rab, UnderrunHoldsAndFadesThenRecovers) {
    RabConfig c = host_config(44100.0);
    c.target_ms = 5.0;
    Ring r;
    ASSERT_EQ(rab_init(&r.b, &c), RAB_OK);
    std::vector<i16> dc(2 * 2000, 8000);
    rab_push(&r.b, dc.data(), 400);
    std::vector<i16> out(2 * 1000);
    rab_pull(&r.b, out.data(), 300);  // fades in, plays the constant
    EXPECT_EQ(out[299 * 2], 8000);
    rab_pull(&r.b, out.data(), 300);  // runs dry on the way
    RabStats st;
    rab_get_stats(&r.b, &st);
    EXPECT_GT(st.underruns, 0u);
    // From the first held frame the level falls by 1/132.3 of it a frame.
    int first_held = -1;
    for (int i = 1; i < 300; ++i)
        if (out[i * 2] < out[(i - 1) * 2]) {
            first_held = i;
            break;
        }
    ASSERT_GE(first_held, 0);
    for (int i = first_held + 1; i < 300; ++i) EXPECT_LE(out[i * 2], out[(i - 1) * 2]);
    EXPECT_EQ(out[(first_held + 133) * 2], 0) << "silent within 3 ms";
    rab_push(&r.b, dc.data(), 1000);
    rab_pull(&r.b, out.data(), 300);
    EXPECT_LT(out[0], 100) << "fading in again";
    EXPECT_EQ(out[299 * 2], 8000) << "back, without waiting for the target again";
}

TEST(Rab, OverflowKeepsTheNewestFrames) {
    RabConfig c = host_config(44100.0);
    Ring r;
    ASSERT_EQ(rab_init(&r.b, &c), RAB_OK);
    const i64 full = r.b.capacity - c.taps;  // the filter's reach stays free
    std::vector<i16> in((size_t)(full + 500) * 2);
    for (size_t i = 0; i < in.size() / 2; ++i) in[i * 2] = in[i * 2 + 1] = (i16)i;
    rab_push(&r.b, in.data(), (i32)(full + 500));
    RabStats st;
    rab_get_stats(&r.b, &st);
    // The filter starts half_taps - 1 frames ahead of the first frame, so
    // the ring holds that many frames more before it drops.
    EXPECT_EQ(st.overflow_drops, 500u - 15u);
    EXPECT_EQ(st.frames_pushed, (u64)(full + 500));
    EXPECT_NEAR(rab_fill_ms(&r.b), (double)full * 1000.0 / 44100.0, 1e-9);
}

// Room for a push: nothing happens while it fits; a push that would
// overflow first drops the oldest frames at once down to what is kept, and
// counts them: the read position moves on, the write position stays.
TEST(Rab, MakingRoomDropsDownToWhatIsKeptOnlyWhenAPushWouldOverflow) {
    RabConfig c = host_config(44100.0);
    Ring r;
    ASSERT_EQ(rab_init(&r.b, &c), RAB_OK);
    const i64 full = r.b.capacity - c.taps;
    const i64 held = full - 1000;
    std::vector<i16> in((size_t)held * 2);
    for (size_t i = 0; i < in.size() / 2; ++i) in[i * 2] = in[i * 2 + 1] = (i16)i;
    rab_push(&r.b, in.data(), (i32)held);
    const double fill = (double)r.b.write_pos - r.b.read_pos;
    struct Case { i32 count; double keep; double fill_after; };
    const Case cases[] = {
        {900, 100.0, fill},           // fits: nothing dropped
        {0, 100.0, fill},             // nothing to push
        {2000, 7938.0, 7938.0},       // would overflow: down to what is kept
        {2000, 7938.0, 7938.0},       // fits again
    };
    for (const Case& k : cases) {
        rab_make_room(&r.b, k.count, k.keep);
        EXPECT_NEAR((double)r.b.write_pos - r.b.read_pos, k.fill_after, 1.0) << k.count;
    }
    RabStats st;
    rab_get_stats(&r.b, &st);
    EXPECT_NEAR((double)st.overflow_drops, fill - 7938.0, 1.0);
    EXPECT_EQ(r.b.write_pos, (u64)held);
}

// A full ring still resamples from intact input: the filter reaches
// half_taps - 1 frames behind the read position, and those frames must not
// have been overwritten by the newest ones. Silence read while the ring is
// full of loud frames must stay silent.
TEST(Rab, AFullRingKeepsTheFramesTheFilterStillReads) {
    RabConfig c = host_config(44100.0);
    c.kp = 0.0;
    Ring r;
    ASSERT_EQ(rab_init(&r.b, &c), RAB_OK);
    std::vector<i16> silence((size_t)r.b.capacity * 2, 0), loud(2 * 441, 20000), out(2 * 441);
    rab_push(&r.b, silence.data(), (i32)r.b.capacity);  // full, and dropping
    for (int k = 0; k < 20; ++k) {  // loud frames arrive while the silence plays
        rab_push(&r.b, loud.data(), 441);
        rab_pull(&r.b, out.data(), 441);
        int peak = 0;
        for (int i = 0; i < 441 * 2; ++i) peak = std::max(peak, std::abs((int)out[(size_t)i]));
        EXPECT_EQ(peak, 0) << "pull " << k;
    }
    RabStats st;
    rab_get_stats(&r.b, &st);
    EXPECT_GT(st.overflow_drops, 0u);
}

}  // namespace
