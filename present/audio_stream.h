/* The host audio stream: one playback device on the default output, opened
 * with a requested format and either a pull callback (SDL's audio thread
 * asks for data) or a queue the caller fills. At most one is open; every
 * function works on it and ignores its device argument. Main thread, apart
 * from the pull callback. */
#ifndef PSX_PRESENT_AUDIO_STREAM_H
#define PSX_PRESENT_AUDIO_STREAM_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Signed 16-bit little-endian samples. */
#define PSX_AUDIO_S16LE 0x8010u
/* Largest piece the pull callback is asked for at once. */
#define PSX_AUDIO_PULL_PIECE 16384

typedef void (*PsxAudioPull)(void* userdata, u8* buffer, int bytes);

typedef struct PsxAudioSpec {
    i32 freq;
    u32 format;
    u8 channels;
    u16 samples;
    i32 pull_mode;     /* set by the caller; not read here */
    PsxAudioPull callback;
    void* userdata;
} PsxAudioSpec;

/* Opens the default playback device, paused: 0 when the request is null, a
 * stream is already open or the device cannot be opened. The result (when
 * given) holds the request's rate, format, channels and samples: the device
 * converts from them to its own format. */
u32 psx_sdl_audio_open(const PsxAudioSpec* request, PsxAudioSpec* result);
/* 0 on success, -1 on failure or with nothing open. */
int psx_sdl_audio_resume(u32 device);
void psx_sdl_audio_close(u32 device);
void psx_sdl_audio_clear(void);
u32 psx_sdl_audio_queued_size(void);
int psx_sdl_audio_queue(u32 device, const void* data, u32 bytes);
void psx_sdl_audio_lock(u32 device);
void psx_sdl_audio_unlock(u32 device);

/* The device's request for bytes: served from the pull callback in pieces
 * of at most PSX_AUDIO_PULL_PIECE bytes (SDL's audio thread calls it). */
void psx_sdl3_audio_feed(void* userdata, u8* stream, int bytes);

PSX_EXTERN_C_END

#endif
