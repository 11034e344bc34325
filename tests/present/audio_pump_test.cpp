// The host audio pump (cycle accounting, resync, gate, fade-in and volume),
// the presenter's audio gate, and the audio stream facade on SDL's dummy
// driver.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "present/audio_pump.h"
#include "present/audio_stream.h"
#include "present/host_frontend.h"
#include "present/host_osd.h"
#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu.h"
#include "runtime/audio/spu_diag.h"
#include "runtime/core/psx_cycles.h"

namespace {

u64 rendered() {
    SpuDebugInfo d;
    spu_debug_info(&d);
    return d.render_frames;
}

AudioTraceEvent last_event() {
    AudioTraceEvent e{};
    audio_trace_events_get(&e, 1);
    return e;
}

struct Pump : ::testing::Test {
    void SetUp() override {
        spu_init();
        audio_trace_init();
        audio_trace_arm(1);  // the events tell what the pump did
        host_audio_pump_reset();
        sdl_audio_gate_reset();
        host_volume_set(100);
        g_turbo_audio_sink_frames = 0;
        psx_cycle_count = 1000000;
    }
    void TearDown() override {
        host_volume_set(100);
        g_turbo_audio_sink_enabled = 0;
        sdl_audio_gate_reset();
    }
    // Advances guest time and pumps; returns the frames the SPU rendered.
    u64 pump_after(u64 cycles, int sink = 0) {
        psx_cycle_count += cycles;
        const u64 before = rendered();
        sdl_audio_pump(sink);
        return rendered() - before;
    }
};

// 768 guest cycles make one frame; what is left over waits for the next
// pump, except after a long stall, which costs at most 2048 frames.
TEST_F(Pump, CyclesBecomeFramesWithTheRemainderCarried) {
    EXPECT_EQ(pump_after(5000), 0u) << "the first pump only sets the baseline";
    struct Step { u64 cycles; u64 frames; };
    const Step steps[] = {
        {1000, 1},         // carry 232
        {536, 1},          // 232 + 536 = 768
        {767, 0},          // carry 767
        {1, 1},
        {768 * 5 + 10, 5}, // carry 10
        {758, 1},
        {10000000, 2048},  // a stall: the rest is forgotten
        {767, 0},
        {1, 1},
        {0, 0},
    };
    for (const Step& s : steps) EXPECT_EQ(pump_after(s.cycles), s.frames) << s.cycles;
    EXPECT_EQ(last_event().type, AUDIO_EV_RENDER);
    EXPECT_EQ(last_event().value, 1);
}

TEST_F(Pump, AStateLoadRestartsTheAccounting) {
    pump_after(0);
    g_audio_cycle_resync = 1;
    EXPECT_EQ(pump_after(50000), 0u) << "the jump in guest time is not rendered";
    EXPECT_EQ(g_audio_cycle_resync, 0);
    EXPECT_EQ(g_audio_unmute_resync, 1) << "the ring's underruns get a new baseline";
    EXPECT_EQ(pump_after(768 * 3), 3u) << "only the cycles since the load";
}

TEST_F(Pump, MidFramePumpFollowsTheGate) {
    pump_after(0);
    s_audio_gate = 1;
    psx_cycle_count += 768 * 4;
    sdl_audio_pump_midframe();
    EXPECT_EQ(rendered(), 0u) << "muted: not pumped";
    s_audio_gate = 2;
    sdl_audio_pump_midframe();
    EXPECT_EQ(rendered(), 4u);
    EXPECT_EQ(g_turbo_audio_sink_frames, 4u) << "rendered and discarded";
    EXPECT_EQ(last_event().type, AUDIO_EV_SINK_DROP);
}

TEST_F(Pump, FadeInAndVolumeTruncateTowardZero) {
    std::vector<i16> f = {1001, -1001, 30000, 30000};
    host_volume_set(50);
    host_audio_shape(f.data(), 2);
    EXPECT_EQ(f[0], 500);
    EXPECT_EQ(f[1], -500);
    host_volume_set(100);
    std::vector<i16> g(8, 30000);
    sdl_audio_fadein_left = PSX_AUDIO_FADE_FRAMES;
    host_audio_shape(g.data(), 4);
    // Gain k / 1764 for frame k of a fade-in that starts at 0.
    const i16 want[] = {0, 17, 34, 51};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(g[k * 2], want[k]) << k;
        EXPECT_EQ(g[k * 2 + 1], want[k]) << k;
    }
    EXPECT_EQ(sdl_audio_fadein_left, PSX_AUDIO_FADE_FRAMES - 4);
}

u64 events_of(u16 type, u32 detail, u32* value = nullptr) {
    std::vector<AudioTraceEvent> ev(64);
    const u32 n = audio_trace_events_get(ev.data(), 64);
    u64 count = 0;
    for (u32 i = 0; i < n; ++i)
        if (ev[i].type == type && (u32)ev[i].aux == detail) {
            ++count;
            if (value) *value = (u32)ev[i].value;
        }
    return count;
}

// A forced movie skip fades out over one block and mutes; eight frames
// after the skip the output fades back in.
TEST_F(Pump, MovieSkipMutesThenHoldsEightFramesThenFadesIn) {
    sdl_audio_update(0, 0);
    const u64 start = rendered();
    sdl_audio_update(1, 0);
    EXPECT_EQ(rendered() - start, (u64)PSX_AUDIO_FADE_FRAMES) << "the fade-out block";
    EXPECT_EQ(s_audio_gate, 1);
    u32 v = 0;
    EXPECT_EQ(events_of(AUDIO_EV_MUTE, 0, &v), 1u);
    EXPECT_EQ(v, (u32)PSX_AUDIO_FADE_FRAMES);
    psx_cycle_count += 768 * 100;
    sdl_audio_update(1, 0);
    EXPECT_EQ(rendered() - start, (u64)PSX_AUDIO_FADE_FRAMES) << "muted: nothing more";
    for (int i = 0; i < 8; ++i) {
        psx_cycle_count += 768 * 10;
        sdl_audio_update(0, 0);
        EXPECT_EQ(events_of(AUDIO_EV_UNMUTE, 0), 0u) << i;
    }
    psx_cycle_count += 768 * 10;
    sdl_audio_update(0, 0);
    EXPECT_EQ(events_of(AUDIO_EV_UNMUTE, 0, &v), 1u);
    EXPECT_EQ(v, (u32)PSX_AUDIO_FADE_FRAMES);
    EXPECT_EQ(sdl_audio_fadein_left, PSX_AUDIO_FADE_FRAMES);
    EXPECT_EQ(s_audio_gate, 0);
    EXPECT_GT(rendered() - start, (u64)PSX_AUDIO_FADE_FRAMES) << "pumping again";
}

TEST_F(Pump, TurboSinkDiscardsWhileLoadsAreAccelerated) {
    g_turbo_audio_sink_enabled = 1;
    sdl_audio_update(0, 0);
    psx_cycle_count += 768 * 7;
    sdl_audio_update(0, 1);
    EXPECT_EQ(s_audio_gate, 2);
    EXPECT_EQ(g_turbo_audio_sink_active, 1);
    EXPECT_EQ(g_turbo_audio_sink_frames, 7u);
    EXPECT_EQ(events_of(AUDIO_EV_MUTE, 2), 1u);
    sdl_audio_update(0, 0);
    EXPECT_EQ(s_audio_gate, 0);
    EXPECT_EQ(events_of(AUDIO_EV_UNMUTE, 2), 1u);
    EXPECT_EQ(sdl_audio_fadein_left, PSX_AUDIO_FADE_FRAMES);
}

// The pump's device brought up on SDL's dummy driver with its audio thread
// kept out by the device lock, so that a test pulls by hand; released with
// the audio subsystem at the end of the scope.
struct LockedDummyDevice {
    LockedDummyDevice() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        host_audio_bring_up();
        if (sdl_audio_device) psx_sdl_audio_lock(sdl_audio_device);
    }
    ~LockedDummyDevice() {
        if (sdl_audio_device) psx_sdl_audio_unlock(sdl_audio_device);
        host_audio_release();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

// Ring mode on SDL's dummy driver, its audio thread kept out by the device
// lock while the test pulls: the pump reports the underruns since its last
// look, once, and after a state load takes the count as its new baseline.
TEST_F(Pump, RingUnderrunsAreReportedOnceAndAStateLoadTakesANewBaseline) {
    ASSERT_EQ(psx_audio_legacy_mode(), 0);
    const LockedDummyDevice device;
    ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
    auto pull = [](int frames) {
        std::vector<u8> buf((size_t)frames * 4);
        sdl_drc_callback(nullptr, buf.data(), frames * 4);
    };
    auto underruns = [] {
        u64 u = 0;
        psx_audio_out_stats(nullptr, nullptr, &u, nullptr, nullptr, nullptr, nullptr);
        return u;
    };
    auto underrun_events = [](u32* value) { return events_of(AUDIO_EV_UNDERRUN, 1, value); };
    const std::vector<i16> block(2 * 8000, 100);
    host_audio_output(block.data(), 8000);  // past the 180 ms target
    pull(8100);                             // primes, then runs dry
    const u64 u1 = underruns();
    ASSERT_GT(u1, 0u);
    u32 v = 0;
    pump_after(768);
    EXPECT_EQ(underrun_events(&v), 1u);
    EXPECT_EQ(v, (u32)u1);
    pump_after(768);
    EXPECT_EQ(underrun_events(&v), 1u) << "nothing new to report";

    g_audio_cycle_resync = 1;  // a state load
    pump_after(768);
    pull(100);
    ASSERT_GT(underruns(), u1);
    pump_after(768);
    EXPECT_EQ(underrun_events(&v), 1u) << "the underruns up to the load are the new baseline";
    const u64 u2 = underruns();
    pull(50);
    pump_after(768);
    EXPECT_EQ(underrun_events(&v), 2u);
    EXPECT_EQ(v, (u32)(underruns() - u2));
}

// A device that stops taking frames (a sound server starting its stream, or
// stalled) lets the ring fill; the push that would overflow it drops the
// oldest frames down to the target at once, so that the ring has room for
// the bursts after it instead of staying full and dropping at every one.
TEST_F(Pump, APushThatOverflowsTheRingDropsDownToTheTarget) {
    ASSERT_EQ(psx_audio_legacy_mode(), 0);
    const LockedDummyDevice device;  // the device takes nothing now
    ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
    auto measured = [](u64* overflows) {
        u8 none[4];
        sdl_drc_callback(nullptr, none, 0);  // a pull of nothing measures the fill
        double fill = 0;
        psx_audio_out_stats(&fill, nullptr, nullptr, overflows, nullptr, nullptr, nullptr);
        return fill;
    };
    u64 before = 0, after = 0;
    const double start = measured(&before);
    const std::vector<i16> burst(2 * 735, 100);  // one frame's worth
    int pushes = 0;
    double fill = start;
    for (; pushes < 40 && after == before; ++pushes) {
        host_audio_output(burst.data(), 735);
        fill = measured(&after);
    }
    ASSERT_GT(after, before) << "40 frames' bursts (667 ms) never overflowed a 280 ms ring; fill " << fill;
    EXPECT_NEAR(fill, 180.0, 1.0) << "the ring drops down to its target at the overflow";
    // The next bursts fit again: nothing more is dropped.
    host_audio_output(burst.data(), 735);
    u64 later = 0;
    EXPECT_NEAR(measured(&later), 180.0 + 735 / 44.1, 1.0);
    EXPECT_EQ(later, after);
}

// ---- the device, on SDL's dummy driver ----

struct Device : ::testing::Test {
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    }
    void TearDown() override {
        psx_sdl_audio_close(0);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

std::vector<int> s_pulls;
void record_pull(void*, u8* buffer, int bytes) {
    s_pulls.push_back(bytes);
    std::memset(buffer, 0x11, (size_t)bytes);
}

TEST_F(Device, WithoutAStreamEverythingAnswersNeutrally) {
    EXPECT_EQ(psx_sdl_audio_queue(0, "abcd", 4), -1);
    psx_sdl_audio_clear();
    EXPECT_EQ(psx_sdl_audio_queued_size(), 0u);
    EXPECT_EQ(psx_sdl_audio_resume(0), -1);
    psx_sdl_audio_lock(0);
    psx_sdl_audio_unlock(0);
    EXPECT_EQ(psx_sdl_audio_open(nullptr, nullptr), 0u);
}

TEST_F(Device, OneStreamAtATimeAndPullsInPiecesOf16KiB) {
    PsxAudioSpec want{};
    want.freq = 48000;
    want.format = PSX_AUDIO_S16LE;
    want.channels = 2;
    want.samples = 1024;
    want.callback = record_pull;
    PsxAudioSpec got{};
    const u32 dev = psx_sdl_audio_open(&want, &got);
    ASSERT_NE(dev, 0u) << SDL_GetError();
    EXPECT_EQ(got.freq, 48000);
    EXPECT_EQ(got.channels, 2);
    EXPECT_EQ(got.samples, 1024);
    EXPECT_EQ(got.callback, nullptr);
    EXPECT_EQ(psx_sdl_audio_open(&want, &got), 0u) << "a second open is refused";
    // The stream is paused: no pull has happened; serve one request by hand.
    psx_sdl_audio_lock(dev);
    s_pulls.clear();
    std::vector<u8> buf(20000);
    psx_sdl3_audio_feed(nullptr, buf.data(), 20000);
    psx_sdl_audio_unlock(dev);
    ASSERT_EQ(s_pulls.size(), 2u);
    EXPECT_EQ(s_pulls[0], 16384);
    EXPECT_EQ(s_pulls[1], 3616);
    EXPECT_EQ(buf[19999], 0x11);
    EXPECT_EQ(psx_sdl_audio_resume(dev), 0);
}

// In a child process: the output path that QUORVANE_AUDIO_LEGACY chooses,
// with a configured rate of 48,000 Hz and a buffer of 120 ms; exit status 3
// when it is as it should be.
int legacy_child(const char* legacy) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("QUORVANE_AUDIO_LEGACY", legacy, 1);
    g_audio_freq = 48000;
    g_audio_buffer_ms = 120;
    spu_init();
    host_audio_pump_reset();
    host_audio_bring_up();
    psx_cycle_count += 768 * 735;
    sdl_audio_pump(0);
    double fill = 0, target = 0, corr = 0;
    u64 under = 0, over = 0;
    int lg = -1, rate = 0;
    const int ok = psx_audio_out_stats(&fill, &target, &under, &over, &corr, &lg, &rate);
    bool good;
    if (legacy[0] == '1')  // the queue, at the SPU's own rate
        good = ok && lg == 1 && rate == 44100 && audio_trace_tap_total(AUDIO_TAP_HOST) == 735;
    else  // the ring, pulled at the configured rate, aiming at the configured fill
        good = ok && lg == 0 && rate == 48000 && target == 120.0;
    host_audio_release();
    return good ? 3 : 4;
}

// QUORVANE_AUDIO_LEGACY is read once per process, so each case runs in a child.
TEST(AudioOutput, LegacyModeQueuesAt44100AndTheRingModePulls) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(legacy_child("1")), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(std::exit(legacy_child("0")), ::testing::ExitedWithCode(3), "");
}

}  // namespace
