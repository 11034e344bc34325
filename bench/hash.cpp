// Throughput of the checksum helpers over a 1 MiB buffer.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/core/hash.h"

namespace {

// Times a CRC-32 and a SHA-256 helper over identical generated data. Each benchmark builds its
// buffer before the timed loop, so filling it is not measured, and reports iterations times buffer
// size as the bytes processed.
std::vector<u8> make_buffer() {
    std::vector<u8> b(1 << 20);
    // The cast keeps bits 24 to 31 of the product: i = 1 gives 0x9E.
    for (size_t i = 0; i < b.size(); ++i) b[i] = (u8)(i * 2654435761u >> 24);
    return b;
}

void BM_Crc32(benchmark::State& state) {
    const std::vector<u8> buf = make_buffer();
    for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(buf.data(), buf.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)buf.size());
}
BENCHMARK(BM_Crc32);

void BM_Sha256(benchmark::State& state) {
    const std::vector<u8> buf = make_buffer();
    u8 digest[32];
    for (auto _ : state) {
        psx_sha256_compute(buf.data(), buf.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)buf.size());
}
BENCHMARK(BM_Sha256);


}  // namespace
