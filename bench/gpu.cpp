// GPU core throughput: GP0 packets decoded and handed to the backend per
// second, the CPU-to-VRAM data path (words per second), 15-bit display
// readout with and without a colour table, and building a CRT colour table.
#include <benchmark/benchmark.h>

#include "runtime/gpu/color_lut.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

void setup() {
    gr_set_backend_ops(nullptr);
    gpu_init();
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 319u | (239u << 10));
}

// A mix of a frame's typical packets: gouraud triangles, textured sprites,
// flat rectangles and environment commands.
void BM_Gp0PacketMix(benchmark::State& state) {
    setup();
    for (auto _ : state) {
        for (int i = 0; i < 100; i++) {
            const u32 x = (u32)(i % 200);
            const u32 pk[] = {0x30FF0000u, x, 0x0000FF00u, x + 20, 0x000000FFu, (x + 10) | (20u << 16),
                              0x2C808080u, x, 0, x + 16, 0x00070010u, x | (16u << 16), 0x1000u,
                              (x + 16) | (16u << 16), 0x1010u, 0x60101010u, x, 0x00080008u, 0xE1000205u};
            for (u32 w : pk) gpu_write_gp0(w);
        }
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_Gp0PacketMix);

void BM_CpuToVramUpload(benchmark::State& state) {
    setup();
    for (auto _ : state) {
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0(0);
        gpu_write_gp0(0x01000100u);  // 256 x 256
        for (u32 i = 0; i < 256 * 256 / 2; i++) gpu_write_gp0(i * 0x00010001u);
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256 / 2);
}
BENCHMARK(BM_CpuToVramUpload);

void BM_DisplayReadout(benchmark::State& state) {
    setup();
    gpu_set_screen_kind((u32)state.range(0));
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    for (auto _ : state) {
        u32 acc = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) acc += gpu_display_pixel_argb(&d, x, y);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * 320 * 240);
    gpu_set_screen_kind(0);
}
BENCHMARK(BM_DisplayReadout)->Arg(0)->Arg(1);

void BM_CrtTableBuild(benchmark::State& state) {
    const ColorLutParams p = {SCREEN_KIND_CRT, -1.0, 0};
    for (auto _ : state) {
        ColorLut* lut = color_lut_create(&p);
        benchmark::DoNotOptimize(lut);
        color_lut_destroy(lut);
    }
}
BENCHMARK(BM_CrtTableBuild);

}  // namespace
