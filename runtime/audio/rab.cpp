// The resampling ring: filter table, push, and a pull that runs the rate
// controller once per call and the polyphase filter per output frame.
#include "runtime/audio/rab_cpp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Resamples pushed frames to the output rate while steering the ring's fill towards a target. The
// write position counts whole frames and the read position is fractional; neither wraps, and they
// are reduced modulo the capacity only to reach a slot, so their difference is the fill. Each pull
// first lets the controller set the step, then weights the frames around the read position with
// the table row for its fraction. Sound starts once the fill has reached the target, and fades out
// when the filter runs short of frames.
constexpr double kPi = 3.14159265358979323846;
constexpr double kCutoff = 0.92;       // of the lower Nyquist band
constexpr double kRampSeconds = 0.003;  // output fade in and out
constexpr double kMinDtMs = 0.1, kMaxDtMs = 100.0;
constexpr double kCapacityHeadroomMs = 40.0;

// Window centred on x = 0, where it is 1, falling to 0 at a distance of half.
double blackman(double x, double half) {
    if (std::fabs(x / half) >= 1.0) return 0.0;
    const double u = x / half + 1.0;
    return 0.42 - 0.5 * std::cos(kPi * u) + 0.08 * std::cos(2.0 * kPi * u);
}

// Row p holds the weights for a read position p / phases past a frame. With 32 taps, k = 15 is the
// frame at the read position itself; rab_pull must line up its first frame the same way.
void build_table(RabBuffer* b) {
    const RabConfig& c = b->cfg;
    // When the output rate is lower, the cutoff shrinks with it to avoid aliasing: 48000 to 44100
    // gives 0.92 * 0.91875 = 0.845.
    const double fc = c.out_rate < c.in_rate ? kCutoff * c.out_rate / c.in_rate : kCutoff;
    for (i32 p = 0; p < c.phases; ++p) {
        float* row = &b->table[(size_t)p * c.taps];
        double sum = 0.0;
        for (i32 k = 0; k < c.taps; ++k) {
            const double x = (double)(k - b->half_taps + 1) - (double)p / c.phases;
            const double w = blackman(x, b->half_taps);
            const double sinc = std::fabs(x * fc) < 1e-9 ? 1.0 : std::sin(kPi * x * fc) / (kPi * x * fc);
            row[k] = (float)(w * sinc * fc);
            sum += row[k];
        }
        // Scales each row to a sum of 1, so that a steady input keeps its level whichever phase is
        // used.
        if (sum > 1e-12) {
            const float scale = (float)(1.0 / sum);
            for (i32 k = 0; k < c.taps; ++k) row[k] *= scale;
        }
    }
}

// Negative right after rab_init, because the read position starts ahead of the empty ring; to_ms
// turns that into 0.
double fill_frames(const RabBuffer* b) { return (double)b->write_pos - b->read_pos; }

// The filter reads half_taps - 1 frames behind the read position, so a ring
// filled to its last slot would write the newest frames over the ones it is
// still resampling. The taps + 2 frames of slack that the capacity carries
// are kept free for the filter's reach.
double full_frames(const RabBuffer* b) { return (double)(b->capacity - b->cfg.taps); }

double to_ms(const RabBuffer* b, double frames) { return std::max(0.0, frames) * 1000.0 / b->cfg.in_rate; }

// The PI controller, once per pull: trims the step so that the fill heads
// for the target, within the correction limit and the slew rate.
void run_controller(RabBuffer* b, i32 count) {
    const RabConfig& c = b->cfg;
    const double fill_ms = to_ms(b, fill_frames(b));
    b->fill_ms.store(fill_ms, std::memory_order_relaxed);
    // Stays set until the next rab_init, so a later shortage counts as an underrun and does not
    // wait for the target again.
    if (!b->primed && fill_ms >= c.target_ms) b->primed = 1;
    // The time this pull covers: 480 frames at 48000 are 10 ms. The clamp keeps an empty or huge
    // pull from giving the controller a zero or excessive time step.
    const double dt = std::clamp((double)count * 1000.0 / c.out_rate, kMinDtMs, kMaxDtMs);
    // Relative to the target: a fill of 110 ms against 100 ms gives 0.1, unless the deadband is
    // wide enough to make it 0.
    double err = (fill_ms - c.target_ms) / c.target_ms;
    if (fill_ms > c.target_ms - c.deadband_ms && fill_ms < c.target_ms + c.deadband_ms) err = 0.0;
    // Low-pass filter on the error; with filter_ms 30 and dt 10 it closes a quarter of the gap per
    // pull.
    b->err_filtered += (err - b->err_filtered) * dt / (c.filter_ms + dt);
    const double u = c.kp * b->err_filtered + b->integral;
    const double m = c.max_correction;
    // The integral stands still while the output is beyond its limit, unless the error already
    // pulls it back; otherwise it would keep growing and overshoot later.
    if ((u >= -m && u <= m) || (u > m && b->err_filtered < 0.0) || (u < -m && b->err_filtered > 0.0))
        b->integral = std::clamp(b->integral + c.ki * (dt / 1000.0) * b->err_filtered, -m, m);
    // The most the correction may change in this pull: at 1 percent per second and 10 ms, 0.0001.
    const double limit = c.slew_pct_per_s / 100.0 * dt / 1000.0;
    b->correction += std::clamp(std::clamp(u, -m, m) - b->correction, -limit, limit);
    b->stat_correction.store(b->correction, std::memory_order_relaxed);
    // A positive correction reads faster than the nominal ratio and drains the ring; a negative
    // one lets it fill.
    b->step = (1.0 + b->correction) * c.in_rate / c.out_rate;
}

i16 to_sample(double v) { return (i16)std::lrint(std::clamp(v * 32768.0, -32768.0, 32767.0)); }

}  // namespace

void rab_config_defaults(RabConfig* c) {
    if (!c) return;
    *c = RabConfig{2, 48000.0, 48000.0, 32, 512, 180.0, 280.0, 0.02, 0.0, 0.005, 75.0, 0.75, 1.0, 12.0, 235.0};
}

// Overwrites the table and ring pointers without freeing them, so a buffer already initialised
// must go through rab_free first.
int rab_init(RabBuffer* b, const RabConfig* c) {
    if (!b || !c) return RAB_NULL;
    if (c->channels != 1 && c->channels != 2) return RAB_BAD_CHANNELS;
    if (c->taps < 4 || (c->taps & 1)) return RAB_BAD_TAPS;
    if (c->phases < 16) return RAB_BAD_PHASES;
    // Written as negated comparisons so that NaN is refused too.
    if (!(c->in_rate > 0.0) || !(c->out_rate > 0.0)) return RAB_BAD_RATE;
    b->cfg = *c;
    b->half_taps = c->taps / 2;
    b->table = nullptr;
    b->ring = nullptr;
    b->write_pos = 0;
    b->err_filtered = b->correction = b->integral = 0.0;
    b->last_l = b->last_r = 0.0f;
    b->frames_pushed = b->overflow_drops = 0;
    b->frames_pulled.store(0);
    b->underruns.store(0);
    b->fill_ms.store(0.0);
    b->stat_correction.store(0.0);
    b->table = static_cast<float*>(std::calloc((size_t)c->phases * c->taps, sizeof(float)));
    if (!b->table) return RAB_NO_TABLE;
    build_table(b);
    const double ms = std::max(c->target_ms + kCapacityHeadroomMs, c->capacity_ms);
    // With target 100 ms, capacity_ms 120, 48000 Hz and 32 taps, 140 ms applies: 6720 frames plus
    // 34 of slack.
    b->capacity = (i64)std::floor(ms * c->in_rate / 1000.0) + c->taps + 2;
    b->ring = static_cast<float*>(std::calloc((size_t)b->capacity * c->channels, sizeof(float)));
    if (!b->ring) {
        std::free(b->table);
        b->table = nullptr;
        return RAB_NO_RING;
    }
    // The first position whose filter span begins at frame 0 and not before it.
    b->read_pos = b->half_taps - 1;
    b->step = c->in_rate / c->out_rate;
    b->gain = 0.0;
    b->primed = 0;
    return RAB_OK;
}

void rab_free(RabBuffer* b) {
    if (!b) return;
    std::free(b->table);
    std::free(b->ring);
    b->table = nullptr;
    b->ring = nullptr;
}

double rab_fill_ms(const RabBuffer* b) { return b ? to_ms(b, fill_frames(b)) : 0.0; }

void rab_push(RabBuffer* b, const i16* frames, i32 count) {
    if (!b || !b->ring || !frames || count <= 0) return;
    const i32 ch = b->cfg.channels;
    const double full = full_frames(b);
    for (i32 i = 0; i < count; ++i) {
        if (fill_frames(b) >= full) {
            // Moves by a whole frame, which leaves the fraction and so the filter phase unchanged.
            b->read_pos += 1.0;  // drop the oldest frame
            ++b->overflow_drops;
        }
        float* slot = &b->ring[(size_t)(b->write_pos % (u64)b->capacity) * ch];
        for (i32 k = 0; k < ch; ++k) slot[k] = frames[(size_t)i * ch + k] / 32768.0f;
        ++b->write_pos;
    }
    b->frames_pushed += (u64)count;
}

// Drops old frames in one go when the coming push would not fit, leaving about keep frames. A fill
// of 5000.5 with keep 1000 loses 4000 and stands at 1000.5; the loss counts as overflow.
void rab_make_room(RabBuffer* b, i32 count, double keep) {
    if (!b || !b->ring || count <= 0 || fill_frames(b) + count <= full_frames(b)) return;
    const double excess = std::floor(fill_frames(b) - std::max(0.0, keep));
    if (excess <= 0.0) return;
    b->read_pos += excess;
    b->overflow_drops += (u64)excess;
}

void rab_pull(RabBuffer* b, i16* out, i32 count) {
    // On this return out is left unwritten.
    if (!b || !b->ring || !b->table) return;
    if (count < 0) count = 0;
    run_controller(b, count);
    const RabConfig& c = b->cfg;
    const i32 ch = c.channels, taps = c.taps, half = b->half_taps;
    // A full fade takes 0.003 s, which is 144 frames at 48000.
    const double gain_step = 1.0 / (c.out_rate * kRampSeconds);
    u64 underruns = 0;
    for (i32 i = 0; i < count; ++i) {
        const i64 base = (i64)std::floor(b->read_pos);
        double target;
        // The filter touches frames base - half + 1 to base + half, so the last must be already
        // written and the first must not lie before frame 0.
        if (b->primed && base + half < (i64)b->write_pos && base - half >= -1) {
            i32 phase = (i32)(c.phases * (b->read_pos - (double)base));
            // Guards the last row against a product that rounds up to phases; normally a fraction
            // of 0.25 with 512 phases picks row 128.
            if (phase > c.phases - 1) phase = c.phases - 1;
            const float* row = &b->table[(size_t)phase * taps];
            const i64 first = base - half + 1;
            float acc[2] = {0.0f, 0.0f};
            for (i32 k = 0; k < taps; ++k) {
                const float* s = &b->ring[(size_t)((u64)(first + k) % (u64)b->capacity) * ch];
                for (i32 n = 0; n < ch; ++n) acc[n] += row[k] * s[n];
            }
            // Kept beyond this frame, so that a shortage fades out from the last value where a
            // drop to zero would click.
            b->last_l = acc[0];
            b->last_r = ch == 2 ? acc[1] : acc[0];
            b->read_pos += b->step;
            target = 1.0;
        } else {
            // Counted per output frame. The read position stays put meanwhile, so playback resumes
            // where it stopped.
            if (b->primed && base + half >= (i64)b->write_pos) ++underruns;
            target = 0.0;
        }
        b->gain = b->gain < target ? std::min(target, b->gain + gain_step) : std::max(target, b->gain - gain_step);
        out[(size_t)i * ch] = to_sample(b->last_l * b->gain);
        if (ch == 2) out[(size_t)i * 2 + 1] = to_sample(b->last_r * b->gain);
    }
    if (underruns) b->underruns.fetch_add(underruns, std::memory_order_relaxed);
    b->frames_pulled.fetch_add((u64)count, std::memory_order_relaxed);
}

void rab_get_stats(const RabBuffer* b, RabStats* out) {
    if (!b || !out) return;
    out->frames_pushed = b->frames_pushed;
    out->frames_pulled = b->frames_pulled.load(std::memory_order_relaxed);
    out->underruns = b->underruns.load(std::memory_order_relaxed);
    out->overflow_drops = b->overflow_drops;
    // Fill and correction date from the last pull; rab_fill_ms works out the present fill.
    out->fill_ms = b->fill_ms.load(std::memory_order_relaxed);
    out->correction = b->stat_correction.load(std::memory_order_relaxed);
}
