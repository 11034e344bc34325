// Software present path per frame: staging a 15-bit 320 x 240 display and a
// 24-bit 640 x 480 one into the CPU buffer, and the 60 FPS smoothing pass on
// a repeated and on a new picture.
#include <benchmark/benchmark.h>

#include <vector>

#include "present/sw_present.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

void show(bool depth24, bool hires) {
    gr_set_backend_ops(nullptr);
    gpu_init();
    gpu_write_gp1(0x08000000u | (hires ? 0x27u : 0x01u) | (depth24 ? 0x10u : 0u));
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | (0x260u + 2560u) << 12 | 0x260u);
    gpu_write_gp1(0x07000000u | (16u + 240u) << 10 | 16u);
    gpu_write_gp1(0x03000000u);
    for (u32 i = 0; i < GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT; i++) vram[i] = (u16)(i * 2654435761u >> 16);
}

void BM_StageDisplay(benchmark::State& state) {
    const bool depth24 = state.range(0) != 0;
    show(depth24, depth24);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    std::vector<u32> buf(640 * 576);
    PresentStaged st{};
    for (auto _ : state) {
        present_stage_display(&info, depth24, buf.data(), &st);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)st.width * st.height);
}
BENCHMARK(BM_StageDisplay)->Arg(0)->Arg(1);

// Smoothing on a 320 x 240 frame: arg 0 shows the same picture every frame
// (hash plus full compare), arg 1 alternates pictures with a repeat between
// them (hash, sparse difference and the blend).
void BM_Smooth60(benchmark::State& state) {
    g_smooth_60fps = 1;
    smooth_60_reset();
    std::vector<u32> a(320 * 240, 0xFF204060u), b(320 * 240, 0xFF224264u), frame(320 * 240);
    int i = 0;
    for (auto _ : state) {
        const std::vector<u32>& src = state.range(0) == 0 ? a : ((i++ / 2) % 2 ? b : a);
        frame = src;
        smooth_60_present(frame.data(), 320, 240, 1);
        benchmark::DoNotOptimize(frame.data());
    }
    g_smooth_60fps = 0;
    state.SetItemsProcessed(state.iterations() * 320 * 240);
}
BENCHMARK(BM_Smooth60)->Arg(0)->Arg(1);

}  // namespace
