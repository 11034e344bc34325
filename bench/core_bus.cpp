// Hot paths of the guest machine core, one guest operation per iteration, so
// the reported time is nanoseconds per operation: RAM word loads and stores
// through the bus, the per-instruction cycle step, the inline RAM timed load,
// the slow timed load of a BIOS ROM word, an instruction-cache hit, and a
// guest loop polling I_STAT and one polling GPUSTAT (each read brings the
// devices up to date).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/dma.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/gpu/gpu.h"
#include "runtime/exec/machine.h"

namespace {
CPUState make_cpu() {
    CPUState c;
    std::memset(&c, 0, sizeof c);
    c.ld_which = 32;
    memory_bind_cpu_slots(&c);
    psx_machine_attach_devices();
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

// The devices put together on a blank ROM; false (and the run skipped) when
// the ROM file cannot be made.
bool running_devices(benchmark::State &state, CPUState &cpu) {
    char rom[] = "/tmp/psx_bench_rom_XXXXXX";
    const int fd = mkstemp(rom);
    if (fd < 0) {
        state.SkipWithError("cannot create a temporary ROM file");
        return false;
    }
    std::vector<char> zeros(PSX_BIOS_ROM_SIZE, 0);
    const bool written = write(fd, zeros.data(), zeros.size()) == (ssize_t)zeros.size();
    close(fd);
    if (!written) {
        unlink(rom);
        state.SkipWithError("cannot write the temporary ROM file");
        return false;
    }
    memory_init(rom);
    unlink(rom);
    cpu = make_cpu();
    interrupts_controller_reset();
    timers_init();
    dma_init();
    gpu_init();
    return true;
}

// A wait loop as games write it: a few instructions' cycles, then a timed
// read of I_STAT. The devices run (timers, DMA, GPU vblank), so every read
// finds them behind the count and services them first.
void BM_PollIStat(benchmark::State &state) {
    CPUState cpu;
    if (!running_devices(state, cpu)) return;
    for (auto _ : state) {
        psx_cyc_charge(4);
        benchmark::DoNotOptimize(psx_cyc_load_word_slow(&cpu, 0x1F801070u, 8, 1u << 4));
    }
}
BENCHMARK(BM_PollIStat);

// The same loop on GPUSTAT, a register whose access may move a device's next
// event: the service point is chosen again at the charge after each read.
void BM_PollGpuStat(benchmark::State &state) {
    CPUState cpu;
    if (!running_devices(state, cpu)) return;
    for (auto _ : state) {
        psx_cyc_charge(4);
        benchmark::DoNotOptimize(psx_cyc_load_word_slow(&cpu, 0x1F801814u, 8, 1u << 4));
    }
}
BENCHMARK(BM_PollGpuStat);
}  // namespace
