// The SPU mixer: 24 looping voices with reverb (both voice paths), and the
// cost of rendering while every voice is off. "x_realtime" is seconds of
// audio produced per second of one core; the goal for 24 voices with
// reverb is at least 100.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu.h"
#include "runtime/audio/spu_mix_cpp.h"

namespace {

constexpr int kFramesPerCall = 1024;

void w(u32 address, u32 value) { spu_write(address, value); }

// Sound RAM of varied ADPCM blocks, each voice looping over its own 4 KiB.
void fill_sound_ram() {
    u8* ram = spu_get_ram_ptr();
    u32 x = 12345;
    for (u32 a = 0x1000; a < 0x1000 + 24 * 0x1000; a += 16) {
        x = x * 1103515245u + 12345u;
        ram[a] = (u8)((x >> 16) % 0x4D);
        const u32 in_loop = a % 0x1000;
        ram[a + 1] = in_loop == 0 ? 0x04 : in_loop == 0xFF0 ? 0x03 : 0x00;
        for (u32 i = 2; i < 16; ++i) {
            x = x * 1103515245u + 12345u;
            ram[a + i] = (u8)(x >> 24);
        }
    }
}

void reverb_on() {
    w(0x1F801DA2u, 0xC000);  // work area 0x60000 up
    const u16 cfg[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0,
                         0x5280, 0x4EC0, 0x0904, 0x0876, 0x0D4C, 0x0C7E, 0x08C4, 0x0892,
                         0x0D1E, 0x0C00, 0x0802, 0x0710, 0x0A82, 0x09C0, 0x0792, 0x0600,
                         0x0A1E, 0x0822, 0x06A6, 0x04EC, 0x03F6, 0x02BA, 0x8000, 0x8000};
    for (u32 i = 0; i < 32; ++i) w(0x1F801DC0u + 2 * i, cfg[i]);
    w(0x1F801D84u, 0x3000);
    w(0x1F801D86u, 0x3000);
}

// The telemetry rings (95 s of audio each) are in memory once a session has
// played that long; the benchmark measures that steady state, not the page
// faults of their first pass.
void warm_telemetry() {
    static bool warm = false;
    if (warm) return;
    warm = true;
    static i16 silence[4096 * 2];
    for (u32 done = 0; done < AUDIO_TAP_FRAMES; done += 4096) {
        audio_trace_pcm(AUDIO_TAP_SPU_OUT, silence, 4096);
        audio_trace_pcm(AUDIO_TAP_VOICES, silence, 4096);
    }
}

void setup(bool voices) {
    warm_telemetry();
    spu_init();
    fill_sound_ram();
    reverb_on();
    w(0x1F801DAAu, 0x8000 | 0x0080 | 0x0001);  // enabled, reverb, CD audio
    w(0x1F801D80u, 0x3FFF);
    w(0x1F801D82u, 0x3FFF);
    if (!voices) return;
    for (int v = 0; v < 24; ++v) {
        const u32 base = 0x1F801C00u + 16u * (u32)v;
        w(base + 0x0, v % 4 == 0 ? 0xC000 | 0x7E : 0x1800);  // some voices sweep
        w(base + 0x2, 0x1800);
        w(base + 0x4, 0x0800 + 0x0080 * (u32)v);             // 22 kHz to 34 kHz samples
        w(base + 0x6, (0x1000 + 0x1000 * (u32)v) / 8);
        w(base + 0x8, 0x0F0F);                               // attack, decay, sustain level
        w(base + 0xA, 0x1FC0);                               // sustain holds
    }
    w(0x1F801D98u, 0xFFFF);  // every voice into the reverb
    w(0x1F801D9Au, 0x00FF);
    w(0x1F801D88u, 0xFFFF);
    w(0x1F801D8Au, 0x00FF);
}

void report(benchmark::State& state) {
    const double frames = (double)state.iterations() * kFramesPerCall;
    state.SetItemsProcessed((int64_t)frames);
    state.counters["x_realtime"] = benchmark::Counter(frames / SPU_OUTPUT_RATE, benchmark::Counter::kIsRate);
}

void render_loop(benchmark::State& state) {
    std::vector<i16> out(kFramesPerCall * 2);
    for (auto _ : state) {
        spu_render(out.data(), kFramesPerCall);
        benchmark::DoNotOptimize(out.data());
    }
    report(state);
}

void BM_Spu24VoicesReverb(benchmark::State& state) {
    setup(true);
    spu::set_mix_mode(spu::MixMode::Auto);
    render_loop(state);
}
BENCHMARK(BM_Spu24VoicesReverb);

void BM_Spu24VoicesReverbFrameMajorLoop(benchmark::State& state) {
    setup(true);
    spu::set_mix_mode(spu::MixMode::FrameMajorOnly);
    render_loop(state);
    spu::set_mix_mode(spu::MixMode::Auto);
}
BENCHMARK(BM_Spu24VoicesReverbFrameMajorLoop);

// Every voice off, SPU enabled with reverb and CD audio: what silence costs.
void BM_SpuAllVoicesOff(benchmark::State& state) {
    setup(false);
    render_loop(state);
}
BENCHMARK(BM_SpuAllVoicesOff);

}  // namespace
