// MDEC decode speed in macroblocks per second: the scalar definitions
// against the SSE2 fast paths, for 24-bit and 15-bit output, and the whole
// device path (bulk DMA input, word reads) that a movie frame takes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "runtime/mdec/mdec.h"
#include "runtime/mdec/mdec_block_cpp.h"

using namespace psx::mdec;

namespace {

constexpr u32 kMacroblocks = 300;  // one 320 x 240 frame

// A movie-like stream: a first coefficient and 4 to 20 short runs per block.
std::vector<u16> movie_stream(u32 macroblocks) {
    std::mt19937 rng(2024);
    std::vector<u16> h;
    for (u32 b = 0; b < macroblocks * 6; ++b) {
        h.push_back((u16)((8u << 10) | (rng() & 0x3FF)));
        int n = 4 + (int)(rng() % 17);
        for (int i = 0; i < n; ++i) h.push_back((u16)(((rng() % 3) << 10) | (((rng() % 64) - 32) & 0x3FF)));
        h.push_back(kEndOfBlock);
    }
    if (h.size() % 2) h.push_back(kEndOfBlock);
    return h;
}

struct Tables {
    u8 quant_y[64], quant_c[64];
    i16 scale[64];
    Tables() {
        for (int i = 0; i < 64; ++i) {
            quant_y[i] = (u8)(2 + i / 4);
            quant_c[i] = (u8)(3 + i / 3);
        }
        // A DCT-like basis at the usual fixed-point scale.
        static const i16 row[8] = {0x5A82, 0x7D8A, 0x7641, 0x6A6D, 0x5A82, 0x471C, 0x30FB, 0x18F8};
        i16 sent[64];
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) sent[8 * r + c] = (i16)(((r + c) % 2 ? -1 : 1) * row[(r * c) % 8]);
        store_scale_table(scale, sent);
    }
};

void BM_DecodeMacroblocks(benchmark::State& state) {
    const bool simd = state.range(0) != 0;
    const int depth = (int)state.range(1);
    static const std::vector<u16> h = movie_stream(kMacroblocks);
    static const Tables t;
    std::vector<u8> out(kMacroblocks * kMacroblockBytes24);
    u64 total = 0;
    for (auto _ : state) {
        total += decode_macroblocks(h.data(), (u32)h.size(), t.quant_y, t.quant_c, t.scale, depth, false, false, simd,
                                    out.data(), kMacroblocks);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["macroblocks/s"] = benchmark::Counter((double)total, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(simd ? "sse2" : "scalar") + (depth == 2 ? " 24-bit" : " 15-bit"));
}
BENCHMARK(BM_DecodeMacroblocks)->ArgNames({"sse2", "depth"})->ArgsProduct({{0, 1}, {2, 3}});

void BM_DeviceFrame(benchmark::State& state) {
    static const std::vector<u16> h = movie_stream(kMacroblocks);
    std::vector<u32> words;
    words.push_back(1u << 29 | 3u << 27 | (u32)(h.size() / 2));
    for (size_t i = 0; i < h.size(); i += 2) words.push_back((u32)h[i] | (u32)h[i + 1] << 16);
    std::vector<u32> out(kMacroblocks * kMacroblockBytes15 / 4);
    mdec_init();
    u64 total = 0;
    for (auto _ : state) {
        mdec_dma_write_words(words.data(), (u32)words.size());
        u32 n = 0;
        while (mdec_dma_read_ready() && n < out.size()) out[n++] = mdec_dma_read_word();
        benchmark::DoNotOptimize(out.data());
        MdecDebugState s;
        mdec_debug_get_state(&s);
        total += s.decode_macroblocks;
    }
    state.counters["macroblocks/s"] = benchmark::Counter((double)total, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeviceFrame);

}  // namespace
