// High-quality shadow mix and its verifier. The mixer records what each
// voice played (a tap per frame); after each render call the dry voice mix
// is rebuilt from the taps with Catmull-Rom interpolation in floating point,
// and replaces the canonical output only while the verifier finds the two
// alike in level and shape. The verifier degrades back to the canonical mix
// with a console message and asks for more passing windows each time.
#include "runtime/audio/spu_shadow.h"
#include "runtime/core/env_switch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns per-voice tap records into a floating-point stereo mix and decides, one long window at a
// time, whether that mix may overwrite the 16-bit output. The mixer requests taps before
// rendering, then spu_shadow_process builds a frame from each tap and feeds it, beside the
// canonical one, to shadow_verifier_judge. That follower stores one level point per 64 frames, and
// 1024 points (65536 frames) make a window for judge_window. Everything shares the file-level
// state without locking. spu_shadow_reset must come first, since a zero-filled verifier has gain 0
// and would mix silence.
constexpr int kTapFrames = SPU_SHADOW_TAP_FRAMES;
constexpr int kHistory = SPU_SHADOW_HISTORY;
constexpr u32 kDecimation = 64;       // frames per history point
// Per-frame step toward the new level: a time constant of about 133 frames, or roughly two history
// points.
constexpr float kEnvRate = 0.0075f;   // envelope follower coefficient
constexpr float kQuietLevel = 0.002f;
constexpr float kFlatVariance = 1e-10f;
constexpr double kFlatChannel = 1e-12;
// The largest shift tried between the two histories, 56 * 64 = 3584 frames.
constexpr int kMaxLag = 56;           // history points
constexpr float kCalibCorrelation = 0.7f;
constexpr float kCalibMin = 0.2f, kCalibMax = 5.0f;
constexpr float kUnityLow = 0.85f, kUnityHigh = 1.15f;
constexpr u32 kCalibOffers = 6;
constexpr float kCalibSpread = 0.1f;
constexpr float kGainMin = 0.25f, kGainMax = 4.0f;
constexpr float kPassCorrelation = 0.5f;
constexpr float kLevelLow = 0.55f, kLevelHigh = 1.6f;
constexpr u32 kFailLimit = 3;
constexpr u32 kMaxRequiredPasses = 16;
constexpr float kFullScale = 32768.0f;

int s_cfg = 0;
// Setting this back to -1 makes the next query read the environment again.
int s_enabled = -1;  // resolved on first query
SpuShadowTap* s_shadow_tap = nullptr;  // allocated when the shadow mix first runs
i32 s_shadow_tap_frame = 0;
ShadowVerifier s_verifier;
SpuShadowInfo s_info;
float s_frames[kTapFrames * 2];

// PSX_AUDIO_SHADOW: on for values that start like "1", "true", "yes" or
// "on"; a value starting "of" ("off") is off.
int env_says_on(const char* v) {
    switch (v[0]) {
    case '1': case 't': case 'T': case 'y': case 'Y': return 1;
    case 'o': case 'O': return v[1] != 'f' && v[1] != 'F';
    default: return 0;
    }
}

// The curve passes through the samples: fraction 0 gives x0 and 1 gives x1. Halfway, the weights
// are -1/16, 9/16, 9/16, -1/16, so the result can overshoot its inputs.
float cubic(const SpuShadowVoiceTap& t) {
    const float xm1 = t.x[0] / kFullScale, x0 = t.x[1] / kFullScale;
    const float x1 = t.x[2] / kFullScale, x2 = t.x[3] / kFullScale;
    const float f = t.frac;
    return x0 + f * (0.5f * (x1 - xm1) +
                     f * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) +
                          f * (-0.5f * xm1 + 1.5f * x0 - 1.5f * x1 + 0.5f * x2)));
}

void shadow_frame(const SpuShadowTap& tap, float gain, float* out) {
    // Cleared before the early return, so a disabled frame is silence and not what an earlier call
    // left in the buffer.
    out[0] = out[1] = 0.0f;
    if (!tap.enabled) return;
    float l = 0.0f, r = 0.0f;
    for (const SpuShadowVoiceTap& t : tap.voice) {
        if (!t.tapped) continue;
        const float v = cubic(t) * (float)t.env / 32768.0f;
        // Tap volumes are halved, which makes 16384 unity: a stored 8192 plays at half level.
        l += v * (float)t.vol_l / 16384.0f;
        r += v * (float)t.vol_r / 16384.0f;
    }
    out[0] = l * ((float)tap.main_l / 16384.0f) * gain;
    out[1] = r * ((float)tap.main_r / 16384.0f) * gain;
}

i16 to_sample(float v) {
    float s = v * kFullScale;
    // The clamp has to precede the cast, because converting an out-of-range float to an integer is
    // undefined. An input of 1.0 scales to 32768 and becomes 32767.
    if (s > 32767.0f) s = 32767.0f;
    if (s < -32768.0f) s = -32768.0f;
    return (i16)(i32)s;
}

// ---- verifier window ----

float mean_of(const float (*h)[2], int ch) {
    double sum = 0.0;
    for (int i = 0; i < kHistory; ++i) sum += h[i][ch];
    return (float)(sum / kHistory);
}

// Pearson correlation of canon points kMaxLag.. with shadow points lag
// earlier; false when either side is flat.
bool pearson(const ShadowVerifier& v, int ch, int lag, double* out) {
    // Dropping the first 56 canonical points leaves 968 pairs at every lag, so results for
    // different lags are comparable. At lag 56, canonical point 56 meets shadow point 0.
    const int n = kHistory - kMaxLag;
    double mc = 0.0, ms = 0.0;
    for (int i = 0; i < n; ++i) {
        mc += v.canon_hist[kMaxLag + i][ch];
        ms += v.shadow_hist[kMaxLag - lag + i][ch];
    }
    mc /= n;
    ms /= n;
    double cov = 0.0, sc = 0.0, ss = 0.0;
    for (int i = 0; i < n; ++i) {
        const double a = v.canon_hist[kMaxLag + i][ch] - mc;
        const double b = v.shadow_hist[kMaxLag - lag + i][ch] - ms;
        cov += a * b;
        sc += a * a;
        ss += b * b;
    }
    // Guards the division below. The negated test also rejects NaN, and out is left untouched on
    // false.
    if (!(sc > kFlatChannel && ss > kFlatChannel)) return false;
    *out = cov / std::sqrt(sc * ss);
    return true;
}

float window_correlation(const ShadowVerifier& v, float mean_l, float mean_r) {
    double var = 0.0;
    for (int i = 0; i < kHistory; ++i) {
        const double dl = v.canon_hist[i][0] - mean_l, dr = v.canon_hist[i][1] - mean_r;
        var += dl * dl + dr * dr;
    }
    // A steady canonical level has no shape to compare, so it counts as a perfect match and the
    // level ratio alone decides.
    if ((float)(var / kHistory) <= kFlatVariance) return 1.0f;
    bool any = false;
    double best = 0.0;
    for (int lag = 0; lag <= kMaxLag; lag += 2) {
        double sum = 0.0, c = 0.0;
        int counted = 0;
        for (int ch = 0; ch < 2; ++ch)
            if (pearson(v, ch, lag, &c)) {
                sum += c;
                ++counted;
            }
        if (!counted) continue;
        // Averages only the channels that were not flat, so a silent side does not halve the score
        // of the other.
        const double value = sum / counted;
        if (!any || value > best) best = value;
        any = true;
    }
    // Reaching this with no usable lag means the canonical level varied but nothing could be
    // correlated with it; 0 then fails the window.
    return any ? (float)best : 0.0f;
}

// A window whose level is off by a steady factor calibrates the gain once.
bool try_calibrate(ShadowVerifier& v, float corr, float ratio) {
    // Calibration needs a good shape match and a level clearly off unity. It is offered at most
    // six windows, so a wandering level cannot postpone a verdict forever.
    if (v.calibrated || corr < kCalibCorrelation || ratio < kCalibMin || ratio > kCalibMax ||
        (ratio >= kUnityLow && ratio <= kUnityHigh) || v.calib_count >= kCalibOffers)
        return false;
    // A ring of the last three ratios; a fourth offer replaces the first.
    v.calib[v.calib_count % 3] = ratio;
    ++v.calib_count;
    if (v.calib_count >= 3) {
        const float m = (v.calib[0] + v.calib[1] + v.calib[2]) / 3.0f;
        bool steady = true;
        for (float c : v.calib) steady &= std::fabs(c / m - 1.0f) < kCalibSpread;
        if (steady) {
            // The measured ratio already includes the current gain, hence the division. Ratios
            // 0.50, 0.52 and 0.48 average 0.50, each within 10 percent, so gain 1.0 becomes 2.0.
            float gain = v.gain / m;
            v.gain = gain < kGainMin ? kGainMin : gain > kGainMax ? kGainMax : gain;
            v.calibrated = 1;
            v.fail_streak = 0;
        }
    }
    // True means the window was used up by calibration, steady or not, and the caller gives no
    // verdict on it.
    return true;
}

void degrade(ShadowVerifier& v, float corr, float ratio) {
    std::snprintf(v.reason, sizeof v.reason,
                  "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                  (double)corr, (double)ratio);
    v.active = 0;
    v.pass_count = 0;
    v.fail_streak = 0;
    // The passes needed to return double with each degrade: 1, 2, 4, 8, then 16 from there on.
    // Gain and calibration are kept.
    v.required_passes = v.required_passes * 2 < kMaxRequiredPasses ? v.required_passes * 2 : kMaxRequiredPasses;
    ++v.degrade_count;
}

int judge_window(ShadowVerifier& v) {
    const float mcl = mean_of(v.canon_hist, 0), mcr = mean_of(v.canon_hist, 1);
    const float m = (mcl + mcr) / 2.0f;
    // Near-silence gives no verdict and leaves the streaks alone; it also keeps the division below
    // away from zero.
    if (m < kQuietLevel) return 0;
    const float ratio = ((mean_of(v.shadow_hist, 0) + mean_of(v.shadow_hist, 1)) / 2.0f) / m;
    const float corr = window_correlation(v, mcl, mcr);
    v.last_correlation = corr;
    v.last_level_ratio = ratio;
    if (try_calibrate(v, corr, ratio)) return 0;
    const bool level_ok = ratio >= kLevelLow && ratio <= kLevelHigh;
    const bool pass = corr >= kPassCorrelation && level_ok;
    if (v.active) {
        if (pass) {
            // A pass takes back one failure instead of clearing the streak: fail, fail, pass,
            // fail, fail counts 1, 2, 1, 2, 3 and degrades.
            if (v.fail_streak > 0) --v.fail_streak;
        } else if (++v.fail_streak >= kFailLimit) {
            degrade(v, corr, ratio);
        }
    } else if (pass) {
        // While inactive, passes must be consecutive among judged windows, since a failure resets
        // the count.
        if (++v.pass_count >= v.required_passes) {
            v.active = 1;
            v.fail_streak = 0;
        }
    } else {
        v.pass_count = 0;
    }
    v.warn = corr < kPassCorrelation && level_ok;
    return pass ? 1 : 2;
}

}  // namespace

extern "C" {

void spu_shadow_set_enabled(int on) {
    s_cfg = on ? 1 : 0;
    s_enabled = -1;
}

int spu_shadow_enabled(void) {
    if (s_enabled < 0) {
        const char* v = psx_env_text(ENV_PSX_AUDIO_SHADOW);
        // A set variable overrides the setting in both directions: "0" turns the mix off even when
        // the setting is on.
        s_enabled = v ? env_says_on(v) : s_cfg;
    }
    return s_enabled;
}

void spu_shadow_reset(void) {
    shadow_verifier_init(&s_verifier);
    std::memset(&s_info, 0, sizeof s_info);
    s_info.enabled = spu_shadow_enabled();
    s_info.gain = 1.0f;
    s_shadow_tap_frame = 0;
}

SpuShadowTap* spu_shadow_taps_for_call(i32 frames) {
    // Zeroed before anything can fail, so a refused call leaves spu_shadow_process no old taps to
    // replay.
    s_shadow_tap_frame = 0;
    if (frames <= 0) return nullptr;
    if (!s_shadow_tap)
        s_shadow_tap = static_cast<SpuShadowTap*>(std::calloc(kTapFrames, sizeof(SpuShadowTap)));
    if (!s_shadow_tap) return nullptr;
    s_shadow_tap_frame = frames < kTapFrames ? frames : kTapFrames;
    // Voices the mixer does not tap must read as untapped, or the previous call's notes would
    // sound again.
    std::memset(s_shadow_tap, 0, sizeof(SpuShadowTap) * (size_t)s_shadow_tap_frame);
    return s_shadow_tap;
}

const SpuShadowTap* spu_shadow_tap_buffer(void) { return s_shadow_tap; }
i32 spu_shadow_tap_count(void) { return s_shadow_tap_frame; }

void spu_shadow_process(i16* frames, i32 count) {
    if (!spu_shadow_enabled() || !frames || count <= 0 || s_shadow_tap_frame <= 0 || !s_shadow_tap)
        return;
    // Frames beyond the tap buffer stay canonical: of a 3000-frame call, at most 2048 are judged
    // or replaced.
    const i32 n = s_shadow_tap_frame < count ? s_shadow_tap_frame : count;
    // Read once per call, so a gain calibrated during the judging below first applies to the next
    // call.
    const float gain = s_verifier.gain;
    for (i32 i = 0; i < n; ++i) shadow_frame(s_shadow_tap[i], gain, &s_frames[i * 2]);
    const bool was_active = s_verifier.active != 0;
    // Judging must finish before the output is overwritten, because frames still holds the
    // canonical mix being compared.
    for (i32 i = 0; i < n; ++i)
        shadow_verifier_judge(&s_verifier, frames[i * 2] / kFullScale, frames[i * 2 + 1] / kFullScale,
                              s_frames[i * 2], s_frames[i * 2 + 1]);
    s_info.active = s_verifier.active;
    s_info.degrade_count = s_verifier.degrade_count;
    s_info.last_correlation = s_verifier.last_correlation;
    s_info.last_level_ratio = s_verifier.last_level_ratio;
    s_info.gain = s_verifier.gain;
    // Only the change from active to inactive reports. Clearing the reason afterwards readies it
    // for the next degrade, and this call's output stays canonical.
    if (was_active && !s_verifier.active && s_verifier.reason[0]) {
        std::snprintf(s_info.reason, sizeof s_info.reason, "%s", s_verifier.reason);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n",
                     s_verifier.reason);
        s_verifier.reason[0] = '\0';
        return;
    }
    // The state after judging governs the whole call: if activation came midway, the earlier
    // frames are replaced too.
    if (!s_verifier.active) return;
    for (i32 i = 0; i < n * 2; ++i) frames[i] = to_sample(s_frames[i]);
}

void spu_shadow_get_info(SpuShadowInfo* out) {
    if (out) *out = s_info;
}

void shadow_verifier_init(ShadowVerifier* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    v->required_passes = 1;
}

int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l,
                          float shadow_r) {
    if (!v) return 0;
    const float in[4] = {canon_l, canon_r, shadow_l, shadow_r};
    float* env[4] = {&v->canon_env[0], &v->canon_env[1], &v->shadow_env[0], &v->shadow_env[1]};
    // The followers run on every frame's absolute value, so a peak between two stored points still
    // shows in the next one.
    for (int k = 0; k < 4; ++k) *env[k] += (std::fabs(in[k]) - *env[k]) * kEnvRate;
    if (++v->decimation < kDecimation) return 0;
    v->decimation = 0;
    v->canon_hist[v->hist_count][0] = v->canon_env[0];
    v->canon_hist[v->hist_count][1] = v->canon_env[1];
    v->shadow_hist[v->hist_count][0] = v->shadow_env[0];
    v->shadow_hist[v->hist_count][1] = v->shadow_env[1];
    if (++v->hist_count < (u32)kHistory) return 0;
    // Windows do not overlap: the next one overwrites the histories from the start, while the
    // envelopes carry on.
    v->hist_count = 0;
    return judge_window(*v);
}

}  // extern "C"
