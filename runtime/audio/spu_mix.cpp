// The SPU mixer: spu_render turns SPU time into stereo frames. Voices, then
// per frame CD audio, the capture buffers, the noise clock, the reverb at
// half rate and the main volume. The voice stage has two interchangeable
// paths: the frame-major loop, which follows the console's order exactly,
// and a voice-major path that gives the same frames faster wherever the
// order cannot show (see spu_mix_paths.cpp).
#include <cstring>

#include "runtime/audio/audio_trace.h"
#include "runtime/audio/cd_audio.h"
#include "runtime/audio/spu_envelope_cpp.h"
#include "runtime/audio/spu_mix_cpp.h"

namespace spu {

namespace {

i16 s_voice_sum[kMaxCallFrames * 2];  // dry voice mix of a call, for tap 3
i16 s_cd[kMaxCallFrames * 2];         // CD audio frames of the chunk being mixed
const i16 s_silence[kMaxCallFrames * 2] = {};

void write_capture(u32 offset, i32 sample) {
    const u32 a = g.capture_pos + offset;
    irq_check(a, 2);
    ram_write16(a, (u16)(i16)sample);
}

// The reverb runs on every second frame on the mean of two frames' input;
// the frame that runs it outputs the midpoint of the old and new value.
void reverb_frame(const Call& c, i32 in_l, i32 in_r, i32& out_l, i32& out_r) {
    if (g.rev_phase == 0) {
        g.rev_in_hold_l = in_l;
        g.rev_in_hold_r = in_r;
        out_l = g.rev_out_l;
        out_r = g.rev_out_r;
        g.rev_phase = 1;
        return;
    }
    const i32 old_l = g.rev_out_l, old_r = g.rev_out_r;
    reverb_step(clamp16((in_l + g.rev_in_hold_l) >> 1), clamp16((in_r + g.rev_in_hold_r) >> 1),
                c.reverb_on);
    out_l = (old_l + g.rev_out_l) >> 1;
    out_r = (old_r + g.rev_out_r) >> 1;
    g.rev_phase = 0;
}

i32 limit_output(i32 main, i32 mixed) {
    const i32 v = (main * mixed) >> 15;
    return v > 0x7FFF ? 0x7FFF : v;
}

i32 magnitude(i32 v) { return v < 0 ? -v : v; }

}  // namespace

void noise_clock(u16& lfsr, i32& timer, u32 step, u32 shift) {
    timer -= (i32)(step + 4);
    if (timer >= 0) return;
    const u32 b = ((lfsr >> 15) ^ (lfsr >> 12) ^ (lfsr >> 11) ^ (lfsr >> 10)) & 1u;
    lfsr = (u16)((lfsr << 1) | (1u ^ b));
    const i32 period = (i32)(0x20000u >> shift);
    timer += period;
    if (timer < 0) timer += period;
}

void frame_main_volume(i16& main_l, i16& main_r) {
    main_l = current_volume(g.regs[kMainVolL], g.sweep_main_env[0]);
    main_r = current_volume(g.regs[kMainVolR], g.sweep_main_env[1]);
    sweep_env_step(g.sweep_main_env[0], g.regs[kMainVolL]);
    sweep_env_step(g.sweep_main_env[1], g.regs[kMainVolR]);
}

i32 finish_frame(Call& c, i32 i, FrameSums s, i16 main_l, i16 main_r, i16* out) {
    if (i < kMaxCallFrames) {
        s_voice_sum[i * 2] = (i16)clamp16(s.dry_l);
        s_voice_sum[i * 2 + 1] = (i16)clamp16(s.dry_r);
    }
    const i32 cd_l = c.cd[(i - c.cd_first) * 2], cd_r = c.cd[(i - c.cd_first) * 2 + 1];
    if (c.cd_on) {
        const i32 l = (cd_l * c.cd_vol_l) >> 15, r = (cd_r * c.cd_vol_r) >> 15;
        s.dry_l += l;
        s.dry_r += r;
        if (c.cd_reverb) {
            s.rev_l += l;
            s.rev_r += r;
        }
    }
    write_capture(0x000, cd_l);
    write_capture(0x400, cd_r);
    write_capture(0x800, s.cap1);
    write_capture(0xC00, s.cap3);
    g.capture_pos = (g.capture_pos + 2) & 0x3FF;
    noise_clock(g.noise_lfsr, g.noise_timer, c.noise_step, c.noise_shift);

    i32 rev_l, rev_r;
    reverb_frame(c, s.rev_l, s.rev_r, rev_l, rev_r);
    const i32 l = limit_output(main_l, clamp16(s.dry_l + rev_l));
    const i32 r = limit_output(main_r, clamp16(s.dry_r + rev_r));
    out[i * 2] = (i16)l;
    out[i * 2 + 1] = (i16)r;
    if (c.taps && i < kMaxCallFrames) {
        c.taps[i].main_l = (i16)(main_l >> 1);
        c.taps[i].main_r = (i16)(main_r >> 1);
        c.taps[i].enabled = 1;
    }
    const i32 m = magnitude(l) > magnitude(r) ? magnitude(l) : magnitude(r);
    if (m) ++g.nonzero_frames;
    return m;
}

namespace {

Call begin_call(i32 frames) {
    Call c{};
    c.ctrl = g.regs[kCtrl];
    c.enabled = (c.ctrl & kCtrlEnable) != 0;
    c.cd_on = (c.ctrl & kCtrlCd) != 0;
    c.cd_reverb = (c.ctrl & kCtrlCdReverb) != 0;
    c.reverb_on = (c.ctrl & kCtrlReverb) != 0;
    c.noise_step = (c.ctrl >> 8) & 3u;
    c.noise_shift = (c.ctrl >> 10) & 0xFu;
    c.eon = reg_pair(kReverbOnLo);
    c.cd_vol_l = (i16)g.regs[kCdVolL];
    c.cd_vol_r = (i16)g.regs[kCdVolR];
    c.taps = spu_shadow_enabled() ? spu_shadow_taps_for_call(frames) : nullptr;
    if (c.enabled)
        for (const SpuVoice& v : g.voices) c.any_active |= v.active != 0;
    return c;
}

// A call with no voice active at its start: the voices contribute nothing
// and their sweeps rest; everything after the voices still runs.
i32 mix_without_voices(Call& c, i16* out, i32 start, i32 n) {
    i32 peak = 0;
    for (i32 i = start; i < start + n; ++i) {
        i16 ml, mr;
        frame_main_volume(ml, mr);
        const i32 m = finish_frame(c, i, FrameSums{}, ml, mr, out);
        if (m > peak) peak = m;
    }
    return peak;
}

void render_disabled(Call& c, i16* out, i32 frames) {
    std::memset(out, 0, (size_t)frames * 2 * sizeof(i16));
    if (!c.taps) return;
    const i32 n = frames < kMaxCallFrames ? frames : kMaxCallFrames;
    for (i32 i = 0; i < n; ++i) {
        c.taps[i].main_l = (i16)(current_volume(g.regs[kMainVolL], g.sweep_main_env[0]) >> 1);
        c.taps[i].main_r = (i16)(current_volume(g.regs[kMainVolR], g.sweep_main_env[1]) >> 1);
    }
}

void record_voice_tap(i32 frames) {
    const i32 n = frames < kMaxCallFrames ? frames : kMaxCallFrames;
    audio_trace_pcm(AUDIO_TAP_VOICES, s_voice_sum, n);
    for (i32 done = n; done < frames; done += kMaxCallFrames) {
        const i32 piece = frames - done < kMaxCallFrames ? frames - done : kMaxCallFrames;
        audio_trace_pcm(AUDIO_TAP_VOICES, s_silence, piece);
    }
}

}  // namespace

}  // namespace spu

using namespace spu;

extern "C" void spu_render(i16* out, i32 frames) {
    if (!out || frames <= 0) return;
    Call c = begin_call(frames);
    i32 peak = 0;
    if (!c.enabled) {
        render_disabled(c, out, frames);
    } else {
        for (i32 start = 0; start < frames; start += kMaxCallFrames) {
            const i32 n = frames - start < kMaxCallFrames ? frames - start : kMaxCallFrames;
            // Nothing else touches the CD ring during a call: the chunk's
            // frames can be taken at once.
            spu_cd_audio_take_frames(s_cd, (u32)n, c.cd_on);
            c.cd = s_cd;
            c.cd_first = start;
            const i32 m = c.any_active ? mix_voices(c, out, start, n) : mix_without_voices(c, out, start, n);
            if (m > peak) peak = m;
        }
        record_voice_tap(frames);
    }
    g.render_frames += (u64)frames;
    g.last_peak = peak;
    if (peak > g.peak) g.peak = peak;
    spu_shadow_process(out, frames);
    audio_trace_pcm(AUDIO_TAP_SPU_OUT, out, frames);
}
