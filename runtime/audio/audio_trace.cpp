// Audio telemetry: PCM taps, the audio event ring and the pump counters.
#include "runtime/audio/audio_trace.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/diag_ring_cpp.h"

namespace {
// Every buffer handed to a tap updates that tap's statistics, and is also copied into its ring
// while the rings are armed; events treat the pump counters and the event ring the same way. A
// tap's running total doubles as its write position: the ring slot follows from it, and a dump
// works back from it to the frames still held. Arming allocates the rings and notes each total, so
// a dump does not reach back to frames that passed while nothing was copied.
constexpr u32 kTapFrames = AUDIO_TAP_FRAMES;
constexpr u32 kEvents = AUDIO_EVENT_ENTRIES;
constexpr u32 kDefaultRate = 44100;
constexpr int kAudibleLevel = 256;

// Each tap has one writer (tap 2: the audio thread in ring mode); the
// counters, the ring pointer and the armed flag are atomics so that the
// guest thread's statistics and dumps read whole values. The rings are
// allocated by arming and never freed while the program runs, so a writer
// that has just seen the flag set can always copy into its ring.
struct Tap {
    std::atomic<i16*> ring{nullptr};  // kTapFrames stereo frames
    std::atomic<u64> total{0};
    std::atomic<u64> first_kept{0};   // the tap's total when the rings were armed
    std::atomic<u64> nonzero{0};
    std::atomic<u64> audible{0};
    std::atomic<i32> peak{0};
};
constexpr auto kRelaxed = std::memory_order_relaxed;

Tap s_taps[AUDIO_TAP_COUNT];
// Goes into the WAV header of a dump; the frames themselves are stored as they arrive and are not
// converted.
u32 s_tap_rate[AUDIO_TAP_COUNT] = {kDefaultRate, kDefaultRate, kDefaultRate, kDefaultRate};
psx::DiagRing<AudioTraceEvent, kEvents> s_events;  // allocated when armed
std::atomic<bool> s_armed{false};
using TapIndex = psx::RingIndex<kTapFrames>;
u32 s_noted_frame = 0;
u64 s_pump_calls = 0, s_pump_skips = 0, s_underruns = 0;
// The low mark starts at the largest value so that the first render lowers it;
// audio_trace_get_stats reports that start value as 0.
u32 s_queue_hiwater = 0, s_queue_lowater = 0xFFFFFFFFu;
u64 s_mute_events = 0, s_unmute_events = 0;

bool bad_tap(int tap) { return tap < 0 || tap >= AUDIO_TAP_COUNT; }

bool armed() { return s_armed.load(std::memory_order_acquire); }

// Every tap's ring, allocated once; false when memory ran out.
bool allocate_tap_rings() {
    for (Tap& t : s_taps) {
        // A ring from an earlier arming, or from an attempt that ran out of memory halfway, is
        // kept and used again.
        if (t.ring.load(std::memory_order_acquire)) continue;
        i16* ring = static_cast<i16*>(std::calloc((size_t)kTapFrames * 2, sizeof(i16)));
        if (!ring) return false;
        t.ring.store(ring, std::memory_order_release);
    }
    return true;
}

// Widened before the sign change, because -32768 has no positive counterpart in 16 bits; it yields
// 32768.
int magnitude(i16 v) { return v < 0 ? -(int)v : (int)v; }

// Writes byte by byte, lowest first, as WAV headers require whatever the host's byte order.
void put_le32(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}
void put_le16(u8* p, u16 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}
// Frame total + i goes to slot (total + i) mod the ring's size; the frames
// are copied in at most two pieces per pass round the ring.
void copy_into_ring(i16* ring, u64 total, const i16* frames, u32 count) {
    u32 done = 0;
    while (done < count) {
        const u32 slot = TapIndex::slot(total + done);
        const u32 room = kTapFrames - slot;
        // With 4194304 slots, total 4194300 and 10 frames, the first pass copies 4 frames to the
        // end of the ring and the second copies 6 from slot 0. A count above the ring's size goes
        // round again, leaving the newest frames.
        const u32 n = count - done < room ? count - done : room;
        std::memcpy(ring + (size_t)slot * 2, frames + (size_t)done * 2, (size_t)n * 2 * sizeof(i16));
        done += n;
    }
}

struct TapCounts {
    u64 nonzero = 0;  // frames whose larger magnitude is not 0
    u64 audible = 0;  // ... is above the audible level
    i32 peak = 0;
};

// Without branches, so that the compiler can do several frames at once.
TapCounts count_frames(const i16* frames, u32 count) {
    TapCounts c;
    for (u32 i = 0; i < count; ++i) {
        const int ml = magnitude(frames[(size_t)i * 2]), mr = magnitude(frames[(size_t)i * 2 + 1]);
        // The louder channel decides for the whole frame: (-300, 20) has magnitude 300 and is
        // audible, while a frame peaking at exactly 256 counts as nonzero only.
        const int m = ml > mr ? ml : mr;
        c.nonzero += m != 0;
        c.audible += m > kAudibleLevel;
        c.peak = m > c.peak ? m : c.peak;
    }
    return c;
}

// Appends an event to the ring (armed only).
void log_event(u32 type, u32 value, u32 aux) {
    auto [slot, seq] = s_events.record();
    if (!slot) return;
    AudioTraceEvent& e = *slot;
    e.seq = seq;
    // Ties the event to a position in tap 0, in the same frame numbering that audio_trace_dump_wav
    // takes as its start.
    e.tap0_frames = s_taps[0].total.load(kRelaxed);
    e.frame = s_noted_frame;
    e.type = (u16)type;
    e.zero = 0;
    e.value = (i32)value;
    e.aux = (i32)aux;
}

}  // namespace

extern "C" {

// Zeroes the numbers only: the armed flag, the tap rings and the tap rates stay as they are. With
// the totals back at 0, an armed tap writes from slot 0 again.
void audio_trace_init(void) {
    for (Tap& t : s_taps) {
        t.total.store(0, kRelaxed);
        t.first_kept.store(0, kRelaxed);
        t.nonzero.store(0, kRelaxed);
        t.audible.store(0, kRelaxed);
        t.peak.store(0, kRelaxed);
    }
    s_events.restart();
    s_noted_frame = 0;
    s_pump_calls = s_pump_skips = s_underruns = 0;
    s_queue_hiwater = 0;
    s_queue_lowater = 0xFFFFFFFFu;
    s_mute_events = s_unmute_events = 0;
}

int audio_trace_arm(int on) {
    if (!on) {
        // The flag goes down before the event ring is released, so that later events on this
        // thread no longer try to record.
        s_armed.store(false, std::memory_order_release);
        s_events.release();
        return 1;
    }
    // Arming twice must not move first_kept, or frames already recorded would drop out of reach of
    // a dump.
    if (armed()) return 1;
    if (!allocate_tap_rings() || !s_events.reserve()) return 0;
    // Done before the flag is set, since the rings may still hold an earlier recording. If a tap
    // was disarmed at total 1000 and is armed again at 5000, frames 1000 to 4999 were not copied,
    // and dumps start at 5000.
    for (Tap& t : s_taps) t.first_kept.store(t.total.load(std::memory_order_acquire), kRelaxed);
    s_armed.store(true, std::memory_order_release);
    return 1;
}

int audio_trace_armed(void) { return armed() ? 1 : 0; }

void audio_trace_set_tap_rate(int tap, u32 rate) {
    if (bad_tap(tap) || rate == 0) return;
    s_tap_rate[tap] = rate;
}

u32 audio_trace_tap_rate(int tap) { return bad_tap(tap) ? kDefaultRate : s_tap_rate[tap]; }

void audio_trace_note_frame(u32 frame) { s_noted_frame = frame; }

void audio_trace_pcm(int tap, const i16* frames, i32 count) {
    if (bad_tap(tap) || !frames || count <= 0) return;
    Tap& t = s_taps[tap];
    const u64 total = t.total.load(kRelaxed);
    // Uses the total from before this buffer, which is the frame number of its first frame.
    if (armed()) copy_into_ring(t.ring.load(std::memory_order_acquire), total, frames, (u32)count);
    const TapCounts c = count_frames(frames, (u32)count);
    // A separate load and store is enough in place of an atomic add because each tap has a single
    // writer; a second one would lose counts.
    t.nonzero.store(t.nonzero.load(kRelaxed) + c.nonzero, kRelaxed);
    t.audible.store(t.audible.load(kRelaxed) + c.audible, kRelaxed);
    if (c.peak > t.peak.load(kRelaxed)) t.peak.store(c.peak, kRelaxed);
    // Published last, with release order: a dump that reads this total with acquire order also
    // sees the samples copied before it.
    t.total.store(total + (u64)count, std::memory_order_release);
}

// The counters move whether or not the event is recorded. For a render event aux is taken as the
// queue level and feeds both water marks; types without a case here reach the ring only.
void audio_trace_event(u32 type, u32 value, u32 aux) {
    if (armed()) log_event(type, value, aux);
    switch (type) {
    case AUDIO_EV_RENDER:
        ++s_pump_calls;
        if (aux > s_queue_hiwater) s_queue_hiwater = aux;
        if (aux < s_queue_lowater) s_queue_lowater = aux;
        break;
    case AUDIO_EV_SKIP: ++s_pump_skips; break;
    case AUDIO_EV_UNDERRUN: ++s_underruns; break;
    case AUDIO_EV_MUTE: ++s_mute_events; break;
    case AUDIO_EV_UNMUTE: ++s_unmute_events; break;
    default: break;
    }
}

// Each tap value is read whole, but together they are no single snapshot: a writer on another
// thread may advance a tap between two loads.
void audio_trace_get_stats(AudioTraceStats* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < AUDIO_TAP_COUNT; ++i) {
        out->tap_frames[i] = s_taps[i].total.load(kRelaxed);
        out->tap_nonzero[i] = s_taps[i].nonzero.load(kRelaxed);
        out->tap_audible[i] = s_taps[i].audible.load(kRelaxed);
        out->tap_peak[i] = s_taps[i].peak.load(kRelaxed);
    }
    out->pump_calls = s_pump_calls;
    out->pump_skips = s_pump_skips;
    out->underruns = s_underruns;
    out->queue_hiwater = s_queue_hiwater;
    out->queue_lowater = s_queue_lowater == 0xFFFFFFFFu ? 0 : s_queue_lowater;
    out->mute_events = s_mute_events;
    out->unmute_events = s_unmute_events;
    out->event_total = s_events.total();
}

u64 audio_trace_tap_total(int tap) { return bad_tap(tap) ? 0 : s_taps[tap].total.load(kRelaxed); }

u64 audio_trace_events_total(void) { return s_events.total(); }

u32 audio_trace_events_get(AudioTraceEvent* out, u32 count) { return s_events.copy_newest(out, count); }

// A negative start_frame means the oldest kept frame, and a start older than that is moved up to
// it. A start at or past the total fails, as does an unarmed or empty tap. A frame_count of 0 asks
// for everything from the start on.
i64 audio_trace_dump_wav(int tap, const char* path, i64 start_frame, u64 frame_count) {
    if (bad_tap(tap) || !path || !path[0] || !armed()) return -1;
    const Tap& t = s_taps[tap];
    const u64 total = t.total.load(std::memory_order_acquire);
    const i16* ring = t.ring.load(std::memory_order_acquire);
    const u64 first_kept = t.first_kept.load(kRelaxed);
    if (total <= first_kept || !ring) return -1;
    // Two limits apply, the ring's reach and the point of arming; the later one wins.
    const u64 oldest = std::max(TapIndex::oldest(total), first_kept);
    u64 first = oldest;
    if (start_frame >= 0) {
        first = (u64)start_frame > oldest ? (u64)start_frame : oldest;
        if (first >= total) return -1;
    }
    const u64 available = total - first;
    // With total 1000 and start 900, a request for 200 frames is cut to the 100 that exist.
    u64 count = (frame_count == 0 || frame_count > available) ? available : frame_count;
    if (count > kTapFrames) count = kTapFrames;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return -1;
    u8 h[44];
    const u32 rate = s_tap_rate[tap];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8 bytes, so it is the 36 remaining header bytes plus 4 per
    // frame: 436 for 100 frames, whose data size is 400.
    put_le32(h + 4, (u32)(count * 4 + 36));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1);
    put_le16(h + 22, 2);
    put_le32(h + 24, rate);
    put_le32(h + 28, rate * 4);
    put_le16(h + 32, 4);
    put_le16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_le32(h + 40, (u32)(count * 4));
    bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    const u64 slot = TapIndex::slot(first);
    // The range may run past the end of the ring; what does not fit before the end is written from
    // slot 0.
    const u64 part1 = count < kTapFrames - slot ? count : kTapFrames - slot;
    if (ok) ok = std::fwrite(ring + slot * 2, 4, (size_t)part1, f) == part1;
    if (ok && count > part1) ok = std::fwrite(ring, 4, (size_t)(count - part1), f) == count - part1;
    // Buffered data may reach the disk only at closing, so a failure here also counts as a failed
    // dump.
    if (std::fclose(f) != 0) ok = false;
    return ok ? (i64)count : -1;
}

}  // extern "C"
