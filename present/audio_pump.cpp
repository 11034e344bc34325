// The host audio pump, the pull callback and the output path's set-up.
#include "present/audio_pump.h"
#include "runtime/core/env_switch.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/core/netplay_hooks.h"
#include "present/audio_stream.h"
#include "present/host_osd.h"
#include "runtime/audio/audio_trace.h"
#include "runtime/audio/rab_cpp.h"
#include "runtime/audio/spu.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"

extern "C" {

u32 sdl_audio_device = 0;
int s_audio_gate = 0;
int g_audio_cycle_resync = 0;
int g_audio_unmute_resync = 0;
int sdl_audio_fadein_left = 0;
u64 g_legacy_underruns = 0;
int g_audio_host_rate = 0;
u64 g_turbo_audio_sink_frames = 0;
int g_audio_freq = 44100;
u32 g_audio_buffer_ms = 180;

}  // extern "C"

namespace {

constexpr u32 kSpuRate = SPU_OUTPUT_RATE;
constexpr u32 kBytesPerFrame = 4;
// More than 200 ms of 44,100 Hz stereo 16-bit in the legacy queue: skip.
constexpr u32 kLegacyQueueLimit = 35281;
constexpr double kLegacyBytesPerSecond = 176400.0;
constexpr u16 kDeviceSamples = 1024;

i16 sdl_audio_buf[PSX_AUDIO_MAX_RENDER * 2];
RabBuffer s_drc;
bool s_drc_ready = false;
int s_legacy = -1;
bool s_pumped = false;  // a pump has set the cycle baseline
u64 s_last_cycles = 0;
u64 s_cycle_carry = 0;
bool s_had_audio = false;
u64 s_prev_underruns = 0;

bool legacy() { return psx_audio_legacy_mode() != 0; }

// Step 1 of the pump: may this render reach the device? aux is what the
// render event records (queued bytes, or the ring's fill in ms).
bool output_allowed(u32* aux) {
    *aux = 0;
    if (legacy() && sdl_audio_device) {
        const u32 q = psx_sdl_audio_queued_size();
        *aux = q;
        if (q == 0 && s_had_audio) {
            ++g_legacy_underruns;
            audio_trace_event(AUDIO_EV_UNDERRUN, 0, 0);
            return true;
        }
        if (q >= kLegacyQueueLimit) {
            audio_trace_event(AUDIO_EV_SKIP, q, 0);
            return false;
        }
        return true;
    }
    if (!legacy() && sdl_audio_device && s_drc_ready) {
        RabStats st;
        rab_get_stats(&s_drc, &st);
        if (g_audio_unmute_resync) {
            s_prev_underruns = st.underruns;
            g_audio_unmute_resync = 0;
        } else if (st.underruns > s_prev_underruns) {
            audio_trace_event(AUDIO_EV_UNDERRUN, (u32)(st.underruns - s_prev_underruns), 1);
            s_prev_underruns = st.underruns;
        }
        *aux = (u32)st.fill_ms;
        return true;
    }
    return false;
}

// Steps 2-4: frames of guest time since the last pump, the remainder
// carried; -1 when the accounting restarts after a state load.
i64 frames_due() {
    const u64 now = psx_cycle_count;
    if (g_audio_cycle_resync) {
        s_last_cycles = now;
        s_pumped = true;
        s_cycle_carry = 0;
        g_audio_cycle_resync = 0;
        if (legacy() && sdl_audio_device) psx_sdl_audio_clear();
        else g_audio_unmute_resync = 1;
        return -1;
    }
    const u64 total = s_cycle_carry + (s_pumped ? now - s_last_cycles : 0);
    s_last_cycles = now;
    s_pumped = true;
    u64 frames = total / PSX_AUDIO_CYCLES_PER_FRAME;
    s_cycle_carry = total % PSX_AUDIO_CYCLES_PER_FRAME;
    // A long stall costs at most one render of catch-up.
    if (!psx_netplay_active_if_armed() && frames > PSX_AUDIO_MAX_RENDER) {
        frames = PSX_AUDIO_MAX_RENDER;
        s_cycle_carry = 0;
    }
    return (i64)frames;
}

// Renders frames in pieces into the staging buffer; returns the size of the
// last piece, the only one that can still be output.
i32 render(i64 frames, bool sink) {
    i32 last = 0;
    while (frames > 0) {
        last = frames < PSX_AUDIO_MAX_RENDER ? (i32)frames : PSX_AUDIO_MAX_RENDER;
        spu_render(sdl_audio_buf, last);
        if (sink) {
            g_turbo_audio_sink_frames += (u64)last;
            audio_trace_event(AUDIO_EV_SINK_DROP, (u32)last, 0);
        }
        frames -= last;
    }
    return last;
}

i16 scaled(i16 v, float g) { return (i16)(i32)((float)v * g); }

}  // namespace

extern "C" void host_audio_output(const i16* frames, i32 count) {
    if (!sdl_audio_device || count <= 0) return;
    if (legacy()) {
        audio_trace_pcm(AUDIO_TAP_HOST, frames, count);
        psx_sdl_audio_queue(sdl_audio_device, frames, (u32)count * kBytesPerFrame);
        s_had_audio = true;
        return;
    }
    if (!s_drc_ready) return;
    psx_sdl_audio_lock(sdl_audio_device);
    // A push the ring cannot hold (the device stopped taking frames: a sound
    // server starting its stream, or stalled) first drops the oldest frames
    // down to the target, at once. Left to the ring, it would drop only what
    // overflows and stay full, playing 100 ms late with no room for the next
    // burst, so that every burst drops frames again, until the rate
    // correction has worked the excess off some 20 s later.
    rab_make_room(&s_drc, count, s_drc.cfg.target_ms * s_drc.cfg.in_rate / 1000.0 - count);
    rab_push(&s_drc, frames, count);
    psx_sdl_audio_unlock(sdl_audio_device);
}

namespace {

void open_device() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::printf("quorvane: audio: no sound (%s)\n", SDL_GetError());
        return;
    }
    PsxAudioSpec want{};
    // Legacy mode queues the SPU's 44,100 Hz frames as they are: the device
    // is opened at that rate and converts to its own.
    want.freq = legacy() ? (i32)kSpuRate : g_audio_freq;
    want.format = PSX_AUDIO_S16LE;
    want.channels = 2;
    want.samples = kDeviceSamples;
    if (!legacy()) {
        want.pull_mode = 1;
        want.callback = sdl_drc_callback;
    }
    PsxAudioSpec got{};
    sdl_audio_device = psx_sdl_audio_open(&want, &got);
    if (!sdl_audio_device) {
        std::printf("quorvane: audio: no output device (%s); running silent\n", SDL_GetError());
        return;
    }
    if (!legacy()) {
        RabConfig cfg;
        rab_config_defaults(&cfg);
        cfg.channels = 2;
        cfg.in_rate = kSpuRate;
        cfg.out_rate = got.freq;
        cfg.target_ms = g_audio_buffer_ms;
        s_drc_ready = rab_init(&s_drc, &cfg) == RAB_OK;
    }
    g_audio_host_rate = got.freq;
    audio_trace_set_tap_rate(AUDIO_TAP_HOST, (u32)got.freq);
    psx_sdl_audio_resume(sdl_audio_device);
    const char* driver = SDL_GetCurrentAudioDriver();
    if (legacy())
        std::printf("quorvane: audio: %d Hz stereo through %s (legacy queue)\n", got.freq, driver ? driver : "?");
    else
        std::printf("quorvane: audio: %d Hz stereo through %s (ring target %u ms)\n", got.freq,
                    driver ? driver : "?", g_audio_buffer_ms);
}

void install_pump() {
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    if (s_audio_gate != 1) sdl_audio_pump(s_audio_gate == 2);
}

}  // namespace

extern "C" {

int psx_audio_legacy_mode(void) {
    if (s_legacy < 0) {
        s_legacy = psx_env_on(ENV_QUORVANE_AUDIO_LEGACY);
    }
    return s_legacy;
}

void host_audio_shape(i16* frames, i32 count) {
    const int fade = sdl_audio_fadein_left;
    if (fade > 0 && count > 0) {
        const i32 n = fade < count ? fade : count;
        const float g0 = 1.0f - (float)fade / PSX_AUDIO_FADE_FRAMES;
        const float h = ((1.0f - (float)(fade - n) / PSX_AUDIO_FADE_FRAMES) - g0) / (float)n;
        for (i32 k = 0; k < n; ++k) {
            const float g = g0 + (float)k * h;
            frames[k * 2] = scaled(frames[k * 2], g);
            frames[k * 2 + 1] = scaled(frames[k * 2 + 1], g);
        }
        sdl_audio_fadein_left = fade - n;
    }
    const int v = host_volume_get();
    if (v <= 99) {
        const float g = (float)v / 100.0f;
        for (i32 k = 0; k < count * 2; ++k) frames[k] = scaled(frames[k], g);
    }
}

void sdl_audio_pump(int sink) {
    u32 aux = 0;
    const bool allowed = !sink && output_allowed(&aux);
    const i64 frames = frames_due();
    if (frames <= 0) return;
    audio_trace_event(AUDIO_EV_RENDER, (u32)frames, aux);
    const i32 count = render(frames, sink != 0);
    if (sink || !allowed || !sdl_audio_device) return;
    host_audio_shape(sdl_audio_buf, count);
    host_audio_output(sdl_audio_buf, count);
}

void sdl_audio_pump_midframe(void) {
    if (s_audio_gate != 1) sdl_audio_pump(s_audio_gate == 2);
}

void sdl_drc_callback(void* userdata, u8* buffer, int bytes) {
    (void)userdata;
    const i32 frames = bytes / (i32)kBytesPerFrame;
    i16* out = reinterpret_cast<i16*>(buffer);
    if (!s_drc_ready) {
        SDL_memset(buffer, 0, (size_t)bytes);
        return;
    }
    rab_pull(&s_drc, out, frames);
    audio_trace_pcm(AUDIO_TAP_HOST, out, frames);
}

int psx_audio_out_stats(double* fill_ms, double* target_ms, u64* underruns, u64* overflows,
                        double* correction, int* legacy_out, int* host_rate) {
    const int lg = psx_audio_legacy_mode();
    double fill = 0.0, target = 0.0, corr = 0.0;
    u64 under = g_legacy_underruns, over = 0;
    int result = sdl_audio_device ? 1 : 0;
    if (!lg && s_drc_ready) {
        RabStats st;
        rab_get_stats(&s_drc, &st);
        fill = st.fill_ms;
        target = s_drc.cfg.target_ms;
        under = st.underruns;
        over = st.overflow_drops;
        corr = st.correction;
        result = 1;
    } else if (sdl_audio_device) {
        fill = psx_sdl_audio_queued_size() / kLegacyBytesPerSecond * 1000.0;
    }
    if (fill_ms) *fill_ms = fill;
    if (target_ms) *target_ms = target;
    if (underruns) *underruns = under;
    if (overflows) *overflows = over;
    if (correction) *correction = corr;
    if (legacy_out) *legacy_out = lg;
    if (host_rate) *host_rate = g_audio_host_rate;
    return result;
}

void host_audio_bring_up(void) {
    audio_trace_init();
    open_device();
    install_pump();
}

void host_audio_bring_up_headless(void) {
    audio_trace_init();
    install_pump();
}

void host_audio_release(void) {
    if (sdl_audio_device) {
        psx_sdl_audio_clear();
        psx_sdl_audio_close(sdl_audio_device);
        sdl_audio_device = 0;
    }
    if (s_drc_ready) {
        rab_free(&s_drc);
        s_drc_ready = false;
    }
}

void host_audio_pump_reset(void) {
    s_pumped = false;
    s_last_cycles = 0;
    s_cycle_carry = 0;
    s_had_audio = false;
    s_prev_underruns = 0;
    sdl_audio_fadein_left = 0;
    g_audio_cycle_resync = 0;
    g_audio_unmute_resync = 0;
}

}  // extern "C"
