/* The host audio pump: turns elapsed guest time into SPU audio (one frame
 * per 768 guest cycles) and hands it to the audio device, through the
 * resampling ring that SDL's audio thread pulls from, or in legacy mode
 * straight into the device's queue. It renders even without a device, so
 * that SPU time keeps pace with the guest. Guest thread, apart from the
 * pull callback. */
#ifndef PSX_PRESENT_AUDIO_PUMP_H
#define PSX_PRESENT_AUDIO_PUMP_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define PSX_AUDIO_CYCLES_PER_FRAME 768u
#define PSX_AUDIO_MAX_RENDER 2048
/* Frames of a fade in or out: 40 ms at 44,100 Hz. */
#define PSX_AUDIO_FADE_FRAMES 1764

extern u32 sdl_audio_device;         /* 0: no audio device */
extern int s_audio_gate;             /* 0 normal, 1 muted (no pumping), 2 turbo sink */
extern int g_audio_cycle_resync;     /* after a state load: the next pump restarts its accounting */
extern int g_audio_unmute_resync;    /* the next pump takes the ring's underruns as its baseline */
extern int sdl_audio_fadein_left;    /* frames of fade-in still to apply */
extern u64 g_legacy_underruns;
extern int g_audio_host_rate;        /* device rate in Hz */
extern u64 g_turbo_audio_sink_frames;
extern int g_audio_freq;             /* requested output rate (44,100 by default) */
extern u32 g_audio_buffer_ms;        /* the ring's target fill (180 ms by default) */

/* Renders the frames the guest time since the last call is worth; sink
 * discards them. */
void sdl_audio_pump(int sink);
/* The cycle core's hook at SPU sample boundaries: pumps unless muted. */
void sdl_audio_pump_midframe(void);
/* SDL's pull callback: bytes / 4 stereo frames from the ring (silence while
 * it is not ready). */
void sdl_drc_callback(void* userdata, u8* buffer, int bytes);
/* The output path's state; 1 when it is meaningful (ring ready, or a legacy
 * device open). */
int psx_audio_out_stats(double* fill_ms, double* target_ms, u64* underruns, u64* overflows,
                        double* correction, int* legacy, int* host_rate);
/* QUORVANE_AUDIO_LEGACY: set, not empty and not starting with '0'; read once. */
int psx_audio_legacy_mode(void);

/* Set-up of the SDL front end: the audio subsystem, the device and the
 * ring, the pump hook and the first pump (which sets the cycle baseline).
 * Never fails: without a device the session runs silent, with one line. */
void host_audio_bring_up(void);
/* Set-up of the headless front end: no device, the pump alone. */
void host_audio_bring_up_headless(void);
/* Shutdown: the device is cleared and closed, the ring freed. */
void host_audio_release(void);

/* Hands count frames to the device as the pump does: the legacy queue, or
 * the ring under the device's lock. Nothing without a device. */
void host_audio_output(const i16* frames, i32 count);
/* Fade-in and host volume, as the pump applies them to count frames. */
void host_audio_shape(i16* frames, i32 count);
/* Forgets the pump's cycle baseline and carry and the fade-in (a new
 * session starts its accounting afresh). */
void host_audio_pump_reset(void);

/* The presenter's audio gate, once per vblank: a forced movie skip fades the
 * output out over one 1764-frame block and mutes it, eight frames after the
 * skip it fades back in; load acceleration with the turbo sink renders and
 * discards; then the pump. */
extern int g_turbo_audio_sink_active;
void sdl_audio_update(int fmv_skip_forced, int accelerated);
/* Clears the gate (muted, hangover, sink) for a new session. */
void sdl_audio_gate_reset(void);

PSX_EXTERN_C_END

#endif
