// Pixels per second of the software rasteriser: flat, gouraud and textured
// triangles and sprites, at scale 1 and with the scale-2 shadow.
#include <benchmark/benchmark.h>

#include <functional>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

// Times drawing calls and reports pixels per second. Triangles and sprites go through run(), which
// prepares VRAM, counts the pixels of one untimed call and multiplies that count by the
// iterations. Readout, fill and copy have fixed rectangles, so they compute their pixel count
// instead. The scale is global state, so each benchmark puts it back to 1 at the end.
constexpr int kTexPage = 10 | (0 << 7);  // x 640, 4-bit
constexpr int kClutX = 0, kClutY = 480;

// Fresh VRAM with a 4-bit texture page and a CLUT of non-zero colours.
void setup(int scale) {
    gr_set_backend_ops(nullptr);
    gr_set_scale(scale);
    gpu_init();
    gr_set_draw_area(0, 0, 1023, 511);
    // 64 halfwords of four 4-bit texels each make the page 256 texels wide.
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 64; x++) vram[y * 1024 + 640 + x] = (u16)(x * 0x1111 + y * 0x0123);
    // Non-zero entries matter because coverage() takes a zero pixel as unwritten. Entry 0 is
    // 0x0421 and entry 15 is 0xC210.
    for (int i = 0; i < 16; i++) vram[kClutY * 1024 + kClutX + i] = (u16)(0x0421 * (i + 1) | (i & 1 ? 0x8000 : 0));
}

// Pixels one call writes into VRAM, counted on a cleared VRAM.
long long coverage(const std::function<void()>& draw) {
    // Clears only the 512 x 256 corner, which leaves the texture page at x 640 and the CLUT at row
    // 480 intact. A shape must stay inside this corner and write non-zero colours to be counted in
    // full; a pixel written twice counts once.
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 512; x++) vram[y * 1024 + x] = 0;
    draw();
    long long n = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 512; x++) n += vram[y * 1024 + x] != 0;
    return n;
}

void run(benchmark::State& state, const std::function<void()>& draw) {
    setup((int)state.range(0));
    // Counts in VRAM at scale 1 size, so the scale-2 rate does not include the extra shadow
    // pixels. It has to follow setup(), which supplies the texture and CLUT that the draw reads.
    const long long pixels = coverage(draw);
    for (auto _ : state) {
        draw();
        // Makes the compiler assume that memory is read here, so the drawn pixels count as used.
        benchmark::ClobberMemory();
    }
    state.counters["pixels_per_second"] =
        benchmark::Counter((double)pixels * (double)state.iterations(), benchmark::Counter::kIsRate);
    gr_set_scale(1);
}

void BM_FlatTriangle(benchmark::State& state) {
    run(state, [] { gr_draw_flat_triangle(0, 0, 256, 10, 20, 250, 0x7C1F); });
}
void BM_GouraudTriangle(benchmark::State& state) {
    run(state, [] { gr_draw_gouraud_triangle(0, 0, 0x001F, 256, 10, 0x03E0, 20, 250, 0x7C00); });
}
void BM_TexturedTriangle(benchmark::State& state) {
    gr_set_color_modulation(128, 128, 128, 0);
    run(state, [] {
        gr_set_color_modulation(128, 128, 128, 0);
        // u ends at 255 while x ends at 256, since 255 is the last texel column of the page.
        gr_draw_textured_triangle(0, 0, 0, 0, 256, 10, 255, 10, 20, 250, 20, 250, kClutX, kClutY, kTexPage);
    });
}
void BM_ShadedTexturedTriangle(benchmark::State& state) {
    run(state, [] {
        gr_draw_shaded_textured_triangle(0, 0, 0, 0, 0x808080, 256, 10, 255, 10, 0x4080FF, 20, 250, 20, 250,
                                         0xFF8040, kClutX, kClutY, kTexPage, 0);
    });
}
void BM_Sprite(benchmark::State& state) {
    run(state, [] {
        gr_set_color_modulation(128, 128, 128, 0);
        gr_draw_textured_rect(0, 0, 256, 256, 0, 0, kClutX, kClutY, kTexPage);
    });
}

BENCHMARK(BM_FlatTriangle)->Arg(1)->Arg(2);
BENCHMARK(BM_GouraudTriangle)->Arg(1)->Arg(2);
BENCHMARK(BM_TexturedTriangle)->Arg(1)->Arg(2);
BENCHMARK(BM_ShadedTexturedTriangle)->Arg(1);
BENCHMARK(BM_Sprite)->Arg(1)->Arg(2);

}  // namespace

namespace {

void BM_DisplayReadout(benchmark::State& state) {
    setup((int)state.range(0));
    // Room for 640 x 480 at scale 4, which is 2560 x 1920 pixels; the pitch below is that width in
    // bytes, 10240. Static because close to 20 MB does not belong on the stack.
    static u32 out[640 * 480 * 16];
    for (auto _ : state) {
        benchmark::DoNotOptimize(gr_render_display_hires(out, 640 * 4 * 4, 0, 0, 320, 240));
        benchmark::ClobberMemory();
    }
    // Output pixels grow with the square of the scale: 76,800 per readout at scale 1 and 307,200
    // at scale 2.
    const double s = (double)gr_scale();
    state.counters["pixels_per_second"] =
        benchmark::Counter(320.0 * 240.0 * s * s * (double)state.iterations(), benchmark::Counter::kIsRate);
    gr_set_scale(1);
}
BENCHMARK(BM_DisplayReadout)->Arg(1)->Arg(2);

}  // namespace

namespace {

// A 320 x 240 screen clear and a 256 x 240 VRAM copy, with the shadow of
// the given scale kept in step.
void BM_Fill(benchmark::State& state) {
    setup((int)state.range(0));
    for (auto _ : state) {
        gr_fill_rect(0, 0, 320, 240, 0x1234);
        benchmark::ClobberMemory();
    }
    // Counts 76,800 pixels per fill at every scale, so the cost of keeping a larger shadow in step
    // shows up as a lower rate.
    state.counters["pixels_per_second"] =
        benchmark::Counter(320.0 * 240.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
    gr_set_scale(1);
}
BENCHMARK(BM_Fill)->Arg(1)->Arg(2)->Arg(4);

void BM_Copy(benchmark::State& state) {
    setup((int)state.range(0));
    for (auto _ : state) {
        // The two areas cover columns 0 to 255 and 320 to 575, so they do not overlap.
        gr_copy_rect(0, 0, 320, 0, 256, 240);
        benchmark::ClobberMemory();
    }
    state.counters["pixels_per_second"] =
        benchmark::Counter(256.0 * 240.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
    gr_set_scale(1);
}
BENCHMARK(BM_Copy)->Arg(1)->Arg(2)->Arg(4);

}  // namespace
