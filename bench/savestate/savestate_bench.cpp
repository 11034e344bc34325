// Save states of a whole machine: writing the compressed file, loading it,
// and the raw in-memory form. Arg 0 fills every memory with noise (the
// worst case for compression), arg 1 leaves most of it empty as a running
// game mostly does. The "file_bytes" counter is the size of a state on disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/audio/spu.h"
#include "runtime/core/memory.h"
#include "state/boot_state.h"
#include "state_test_machine.h"

using namespace statetest;

namespace {

void machine(CPUState& cpu, bool sparse) {
    machine_reset(cpu, 3);
    if (!sparse) return;
    std::memset(memory_get_ram_ptr() + 0x40000, 0, PSX_RAM_SIZE - 0x40000);
    std::memset(spu_get_ram_ptr() + 0x10000, 0, spu_get_ram_bytes() - 0x10000);
}

struct TempFile {
    std::string dir = temp_dir("bench_savestate");
    std::string path = dir + "/slot.pst";
    ~TempFile() { std::filesystem::remove_all(dir); }
};

void BM_SaveFile(benchmark::State& state) {
    CPUState cpu{};
    machine(cpu, state.range(0) != 0);
    TempFile f;
    for (auto _ : state) {
        if (!boot_state_save(&cpu, kBios, kEntry, f.path.c_str())) state.SkipWithError("save failed");
    }
    state.counters["file_bytes"] = (double)std::filesystem::file_size(f.path);
}
BENCHMARK(BM_SaveFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadFile(benchmark::State& state) {
    CPUState cpu{};
    machine(cpu, state.range(0) != 0);
    TempFile f;
    boot_state_save(&cpu, kBios, kEntry, f.path.c_str());
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // the load's timing line
    for (auto _ : state) {
        if (!boot_state_load(f.path.c_str(), kBios, kEntry, &cpu)) state.SkipWithError("load failed");
    }
    (void)quiet;
    state.counters["file_bytes"] = (double)std::filesystem::file_size(f.path);
}
BENCHMARK(BM_LoadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaveRawBuffer(benchmark::State& state) {
    CPUState cpu{};
    machine(cpu, state.range(0) != 0);
    u64 bytes = 0;
    for (auto _ : state) {
        u8* buf = nullptr;
        if (!boot_state_save_buffer_raw(&cpu, kBios, kEntry, &buf, &bytes)) state.SkipWithError("save failed");
        std::free(buf);
    }
    state.counters["bytes"] = (double)bytes;
}
BENCHMARK(BM_SaveRawBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
