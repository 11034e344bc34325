// Save states of a whole machine: writing the compressed file, loading it,
// and the raw in-memory form. Arg 0 fills every memory with noise (the
// worst case for compression), arg 1 leaves most of it empty as a running
// game mostly does. The "file_bytes" counter is the size of a state on disk.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/audio/spu.h"
#include "runtime/core/memory.h"
#include "state/boot_state.h"
#include "state/rewind.h"
#include "state/savestate.h"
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

// A damaged slot: a whole machine followed by as many small compressed
// sections as the 64 MiB container bound holds, each inflating to a lot.
// Arg 0: sections of an unknown id inflating to 64 MiB each (about 1,000);
// arg 1: more copies of RAM (2 MiB each, about 32,000). The load refuses either
// once what the sections inflate to passes 64 MiB in all; the goal is a
// refusal well within a second.
std::vector<u8> hostile_container(const CPUState& cpu, bool repeated_ram) {
    const u32 id = repeated_ram ? 2u : 40u, inflated = repeated_ram ? PSX_RAM_SIZE : (u32)BOOT_STATE_MAX_BYTES;
    std::vector<u8> zeros(inflated);
    uLongf packed = compressBound(inflated);
    Section extra{id, 1, std::vector<u8>(4 + packed)};
    std::memcpy(extra.payload.data(), &inflated, 4);
    compress2(extra.payload.data() + 4, &packed, zeros.data(), inflated, 9);
    extra.payload.resize(4 + packed);
    const std::vector<u8> good = machine_container(cpu);
    std::vector<Section> sections = split_sections(good);
    const size_t room = BOOT_STATE_MAX_BYTES - good.size();
    sections.insert(sections.end(), room / (BOOT_STATE_SECTION_HEADER_BYTES + extra.payload.size()), extra);
    return join_sections(good, sections);
}

void BM_LoadHostileFile(benchmark::State& state) {
    CPUState cpu{};
    machine(cpu, true);
    TempFile f;
    {
        const std::vector<u8> c = hostile_container(cpu, state.range(0) != 0);
        std::FILE* out = std::fopen(f.path.c_str(), "wb");
        if (!out || std::fwrite(c.data(), 1, c.size(), out) != c.size()) state.SkipWithError("cannot write the file");
        if (out) std::fclose(out);
    }
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // the reject line
    for (auto _ : state) {
        if (boot_state_load(f.path.c_str(), kBios, kEntry, &cpu)) state.SkipWithError("a hostile slot loaded");
    }
    (void)quiet;
    state.counters["file_bytes"] = (double)std::filesystem::file_size(f.path);
}
BENCHMARK(BM_LoadHostileFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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

// One rewind capture per frame (interval 1) on a full history of 50: the
// raw snapshot, the ring's eviction of the oldest and the thumbnail. The
// goal is under 5% of a 60 Hz frame (16.7 ms): "frame_share" is the share.
void BM_RewindCapture(benchmark::State& state) {
    CPUState cpu{};
    machine(cpu, true);
    psx_rewind_set_enabled(1);
    psx_rewind_set_depth(50);
    psx_rewind_set_interval(1);
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // the configuration line
    (void)quiet;
    if (!psx_rewind_configure(kBios, kEntry)) state.SkipWithError("rewind off");
    for (int i = 0; i < 60; ++i) {  // fill the history first
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, 0x80010000u);
    }
    for (auto _ : state) {
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, 0x80010000u);
    }
    if (psx_rewind_count() != 50) state.SkipWithError("captures did not happen");
    state.counters["frame_share"] =
        benchmark::Counter(1.0 / 59.94, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
    psx_rewind_shutdown();
}
BENCHMARK(BM_RewindCapture)->Unit(benchmark::kMillisecond);

}  // namespace
