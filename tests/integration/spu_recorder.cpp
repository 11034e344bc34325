/*
 * Turns elapsed guest cycles into stereo frames and appends them to the caller's vector, which
 * must outlive the recording.
 */
#include "spu_recorder.h"

#include "runtime/audio/spu.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"

namespace {

constexpr uint64_t kCyclesPerSample = 768;
constexpr int kMaxRenderFrames = 2048;
std::vector<int16_t>* s_out = nullptr;
uint64_t s_cycle = 0;
int16_t s_buf[kMaxRenderFrames * 2];

}  // namespace

void spu_recorder_pump() {
    if (!s_out) return;
    uint64_t frames = (psx_get_cycle_count() - s_cycle) / kCyclesPerSample;
    // Advances by whole frames only, so the remainder carries over: 2000 elapsed cycles give 2
    // frames and leave 464 for the next call.
    s_cycle += frames * kCyclesPerSample;
    while (frames > 0) {
        const int n = frames < (uint64_t)kMaxRenderFrames ? (int)frames : kMaxRenderFrames;
        spu_render(s_buf, n);
        s_out->insert(s_out->end(), s_buf, s_buf + n * 2);
        frames -= (uint64_t)n;
    }
}

void spu_recorder_start(std::vector<int16_t>* out) {
    s_out = out;
    s_cycle = psx_get_cycle_count();
    psx_set_midframe_audio_pump(spu_recorder_pump);
}

void spu_recorder_stop() {
    psx_set_midframe_audio_pump(nullptr);
    s_out = nullptr;
}
