// The host audio stream on SDL2's audio device. SDL3 gives a stream with a
// get callback that the caller fills with SDL_PutAudioStreamData; SDL2's
// nearest form is a device whose callback fills a buffer in place (pull
// mode), or a device fed by SDL_QueueAudio (push mode). The device converts
// from the requested format to its own, as SDL3's stream does.
#include "present/audio_stream.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>

namespace {

SDL_AudioDeviceID s_audio_stream = 0;
std::atomic<PsxAudioPull> s_audio_callback{nullptr};
void* s_audio_userdata = nullptr;

// SDL3 picks the device's buffer size itself (the request's samples are only
// kept for the caller); SDL2 must be told one. 20 ms of frames is close to
// SDL3's own choice, and a whole number of milliseconds, which keeps the
// drivers that pace themselves by sleeping (disk, dummy) on time.
u16 device_buffer_frames(int freq) {
    const int frames = (freq + 25) / 50;
    return (u16)(frames < 256 ? 256 : frames > 8192 ? 8192 : frames);
}

// SDL2's audio callback: the whole buffer is to be filled.
void sdl2_callback(void* userdata, Uint8* stream, int len) { psx_sdl3_audio_feed(userdata, stream, len); }

}  // namespace

extern "C" {

void psx_sdl3_audio_feed(void* userdata, u8* stream, int bytes) {
    static u8 piece_buf[PSX_AUDIO_PULL_PIECE];
    int done = 0;
    while (done < bytes) {
        const PsxAudioPull pull = s_audio_callback.load(std::memory_order_acquire);
        if (!pull) break;  // unregistered meanwhile: the rest stays silent
        const int piece = bytes - done < PSX_AUDIO_PULL_PIECE ? bytes - done : PSX_AUDIO_PULL_PIECE;
        pull(userdata, piece_buf, piece);
        std::memcpy(stream + done, piece_buf, (size_t)piece);
        done += piece;
    }
    if (done < bytes) std::memset(stream + done, 0, (size_t)(bytes - done));
}

u32 psx_sdl_audio_open(const PsxAudioSpec* request, PsxAudioSpec* result) {
    if (!request || s_audio_stream) return 0;
    SDL_AudioSpec want{};
    want.freq = request->freq;
    want.format = (SDL_AudioFormat)request->format;
    want.channels = request->channels;
    want.samples = device_buffer_frames(request->freq);
    if (request->callback) {
        want.callback = sdl2_callback;
        want.userdata = request->userdata;
    }
    s_audio_userdata = request->userdata;
    s_audio_callback.store(request->callback, std::memory_order_release);
    // No allowed changes: SDL converts to the device's real format.
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (dev == 0) {
        s_audio_callback.store(nullptr, std::memory_order_release);
        s_audio_userdata = nullptr;
        return 0;
    }
    s_audio_stream = dev;
    if (result) {
        *result = PsxAudioSpec{};
        result->freq = request->freq;
        result->format = request->format;
        result->channels = request->channels;
        result->samples = request->samples;
    }
    return dev;
}

int psx_sdl_audio_resume(u32 device) {
    (void)device;
    if (!s_audio_stream) return -1;
    SDL_PauseAudioDevice(s_audio_stream, 0);
    return 0;
}

void psx_sdl_audio_close(u32 device) {
    (void)device;
    if (!s_audio_stream) return;
    SDL_CloseAudioDevice(s_audio_stream);  // stops the callback before returning
    s_audio_stream = 0;
    s_audio_callback.store(nullptr, std::memory_order_release);
    s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear(void) {
    if (s_audio_stream) SDL_ClearQueuedAudio(s_audio_stream);
}

u32 psx_sdl_audio_queued_size(void) { return s_audio_stream ? SDL_GetQueuedAudioSize(s_audio_stream) : 0; }

int psx_sdl_audio_queue(u32 device, const void* data, u32 bytes) {
    (void)device;
    if (!s_audio_stream) return -1;
    return SDL_QueueAudio(s_audio_stream, data, bytes) == 0 ? 0 : -1;
}

void psx_sdl_audio_lock(u32 device) {
    (void)device;
    if (s_audio_stream) SDL_LockAudioDevice(s_audio_stream);
}

void psx_sdl_audio_unlock(u32 device) {
    (void)device;
    if (s_audio_stream) SDL_UnlockAudioDevice(s_audio_stream);
}

}  // extern "C"
