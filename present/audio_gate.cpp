// The presenter's audio gate: mute with a fade-out while a movie skip is
// forced, a hangover before the fade back in, and the turbo sink while
// load acceleration runs.
#include <SDL2/SDL.h>

#include "present/audio_pump.h"
#include "present/audio_stream.h"
#include "present/host_frontend.h"
#include "present/host_osd.h"
#include "present/host_present.h"
#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu.h"

extern "C" int g_turbo_audio_sink_active = 0;

namespace {

constexpr int kHangoverFrames = 8;
constexpr u32 kTurboDetail = 2;

bool s_muted = false;
int s_hangover = 0;

// The first forced frame: one block of SPU output fading from the current
// level (volume, and what is left of a fade-in) to silence.
void fade_out_block() {
    static i16 block[PSX_AUDIO_FADE_FRAMES * 2];
    const float start = (float)host_volume_get() / 100.0f *
                        (1.0f - (float)sdl_audio_fadein_left / PSX_AUDIO_FADE_FRAMES);
    spu_render(block, PSX_AUDIO_FADE_FRAMES);
    for (int k = 0; k < PSX_AUDIO_FADE_FRAMES; ++k) {
        const float g = start * (1.0f - (float)k / PSX_AUDIO_FADE_FRAMES);
        block[k * 2] = (i16)(i32)((float)block[k * 2] * g);
        block[k * 2 + 1] = (i16)(i32)((float)block[k * 2 + 1] * g);
    }
    audio_trace_event(AUDIO_EV_MUTE, PSX_AUDIO_FADE_FRAMES, 0);
    host_audio_output(block, PSX_AUDIO_FADE_FRAMES);
}

void fade_in(u32 detail) {
    sdl_audio_fadein_left = PSX_AUDIO_FADE_FRAMES;
    audio_trace_event(AUDIO_EV_UNMUTE, PSX_AUDIO_FADE_FRAMES, detail);
    g_audio_unmute_resync = 1;
}

}  // namespace

extern "C" {

void sdl_audio_update(int fmv_skip_forced, int accelerated) {
    audio_trace_note_frame((u32)s_frame_count);
    if (fmv_skip_forced) {
        if (!s_muted) fade_out_block();
        s_muted = true;
        s_audio_gate = 1;
        s_hangover = kHangoverFrames;
        return;
    }
    if (s_muted) {
        if (s_hangover > 0) {
            --s_hangover;
            return;
        }
        s_muted = false;
        fade_in(0);
    }
    if (g_turbo_audio_sink_enabled && accelerated) {
        if (!g_turbo_audio_sink_active) audio_trace_event(AUDIO_EV_MUTE, 0, kTurboDetail);
        s_audio_gate = 2;
        g_turbo_audio_sink_active = 1;
    } else {
        if (g_turbo_audio_sink_active) fade_in(kTurboDetail);
        s_audio_gate = 0;
        g_turbo_audio_sink_active = 0;
    }
    sdl_audio_pump(s_audio_gate == 2);
}

void sdl_audio_gate_reset(void) {
    s_muted = false;
    s_hangover = 0;
    s_audio_gate = 0;
    g_turbo_audio_sink_active = 0;
}

}  // extern "C"
