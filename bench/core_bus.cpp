// Hot paths of the guest machine core, one guest operation per iteration, so
// the reported time is nanoseconds per operation: RAM word loads and stores
// through the bus, the per-instruction cycle step, the inline RAM timed load,
// the slow timed load of a BIOS ROM word, and an instruction-cache hit.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"

namespace {
CPUState make_cpu() {
    CPUState c;
    std::memset(&c, 0, sizeof c);
    c.ld_which = 32;
    memory_bind_cpu_slots(&c);
    psx_cycles_reset_for_boot();
    return c;
}

void BM_BusReadWordRam(benchmark::State &state) {
    u32 addr = 0x80010000u;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_read_word(addr));
        addr = 0x80010000u + ((addr + 4) & 0xFFFC);
    }
}
BENCHMARK(BM_BusReadWordRam);

void BM_BusWriteWordRam(benchmark::State &state) {
    u32 addr = 0x80100000u, v = 0;
    for (auto _ : state) {
        psx_write_word(addr, v++);
        addr = 0x80100000u + ((addr + 4) & 0xFFFC);
    }
}
BENCHMARK(BM_BusWriteWordRam);

void BM_CycStep(benchmark::State &state) {
    CPUState cpu = make_cpu();
    for (auto _ : state) {
        psx_cyc_step(&cpu, (1u << 4) | (1u << 5));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CycStep);

void BM_CycLoadWordRam(benchmark::State &state) {
    CPUState cpu = make_cpu();
    u32 addr = 0x80010000u;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_cyc_load_word(&cpu, addr, 8, 1u << 4));
        addr = 0x80010000u + ((addr + 4) & 0xFFFC);
    }
}
BENCHMARK(BM_CycLoadWordRam);

void BM_CycLoadWordSlowBios(benchmark::State &state) {
    CPUState cpu = make_cpu();
    u32 addr = 0xBFC00000u;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_cyc_load_word_slow(&cpu, addr, 8, 1u << 4));
        addr = 0xBFC00000u + ((addr + 4) & 0xFFFC);
    }
}
BENCHMARK(BM_CycLoadWordSlowBios);

void BM_CycLoadByteRam(benchmark::State &state) {
    CPUState cpu = make_cpu();
    u32 addr = 0x80010000u;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_cyc_load_byte(&cpu, addr, 8, 1u << 4));
        addr = 0x80010000u + ((addr + 1) & 0xFFFF);
    }
}
BENCHMARK(BM_CycLoadByteRam);

void BM_ICacheFetchHit(benchmark::State &state) {
    CPUState cpu = make_cpu();
    psx_icache_reset();
    for (u32 a = 0x80010000u; a < 0x80010400u; a += 4) psx_icache_fetch(&cpu, a);
    u32 pc = 0x80010000u;
    for (auto _ : state) {
        psx_icache_fetch(&cpu, pc);
        pc = 0x80010000u + ((pc + 16) & 0x3F0);
    }
}
BENCHMARK(BM_ICacheFetchHit);
}  // namespace
