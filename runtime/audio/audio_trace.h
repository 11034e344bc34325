/* Audio telemetry: four PCM taps (rings of the newest stereo frames at four
 * points of the sound path), a ring of audio events and a few counters. Writing
 * never fails and never blocks. The counters and statistics are always kept;
 * the rings (80 MiB) record only while armed. Their only reader is the debug
 * server, which arms them when it starts. */
#ifndef PSX_AUDIO_TRACE_H
#define PSX_AUDIO_TRACE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define AUDIO_TAP_COUNT 4
#define AUDIO_TAP_SPU_OUT 0
#define AUDIO_TAP_CD_IN 1
#define AUDIO_TAP_HOST 2
#define AUDIO_TAP_VOICES 3
#define AUDIO_TAP_FRAMES 4194304u
#define AUDIO_EVENT_ENTRIES 524288u

/* Event types. */
#define AUDIO_EV_REG 1
#define AUDIO_EV_RENDER 2
#define AUDIO_EV_SKIP 3
#define AUDIO_EV_UNDERRUN 4
#define AUDIO_EV_MUTE 5
#define AUDIO_EV_UNMUTE 6
#define AUDIO_EV_CD_PUSH 7
#define AUDIO_EV_DMA 8
#define AUDIO_EV_XA_ZERO 9
#define AUDIO_EV_SINK_DROP 10
#define AUDIO_EV_DMA_OUT 11

typedef struct AudioTraceEvent {
    u64 seq;
    u64 tap0_frames;  /* tap 0 total at the time */
    u32 frame;        /* host frame last noted */
    u16 type;
    u16 zero;
    i32 value;
    i32 aux;
} AudioTraceEvent;

typedef struct AudioTraceStats {
    u64 tap_frames[4];
    u64 tap_nonzero[4];
    u64 tap_audible[4];
    i32 tap_peak[4];
    u64 pump_calls;
    u64 pump_skips;
    u64 underruns;
    u32 queue_hiwater;
    u32 queue_lowater;  /* 0 while no render was recorded */
    u64 mute_events;
    u64 unmute_events;
    u64 event_total;
} AudioTraceStats;

void audio_trace_init(void);
/* Arms the rings (on: they are allocated now and keep what follows) or stops
 * them (off: nothing is kept from then on, and the event ring is emptied).
 * Guest thread. Arming returns 0 when there is no memory for the rings. */
int audio_trace_arm(int on);
int audio_trace_armed(void);
void audio_trace_set_tap_rate(int tap, u32 rate);
u32 audio_trace_tap_rate(int tap);
void audio_trace_note_frame(u32 frame);
void audio_trace_pcm(int tap, const i16* frames, i32 count);
void audio_trace_event(u32 type, u32 value, u32 aux);
void audio_trace_get_stats(AudioTraceStats* out);
u64 audio_trace_tap_total(int tap);
u64 audio_trace_events_total(void);
/* The newest min(count, recorded, ring size) events, oldest first. */
u32 audio_trace_events_get(AudioTraceEvent* out, u32 count);
/* Writes a tap's kept frames (those since the rings were armed, at most a
 * ring's worth) as a 16-bit stereo WAV file; frames written or -1. */
i64 audio_trace_dump_wav(int tap, const char* path, i64 start_frame, u64 frame_count);

PSX_EXTERN_C_END

#endif
