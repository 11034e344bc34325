// Dispatch cost per call: the BIOS table search plus the call of a small
// generated function, and the game table search plus the call, over tables of
// the sizes the real layers have.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/exec/bios_backend.h"
#include "runtime/exec/dispatch.h"

constexpr u32 kGameRows = 24836;
constexpr u32 kGameBase = 0x80012304u;

// A game layer of the real layer's size: 24,836 rows over the game's text,
// replacing the empty default layer in this program. The rows are filled at
// start-up into storage that the layer's symbols alias.
extern "C" {
void bench_leaf(CPUState* cpu) { cpu->pc = 0; }
GameDispatchEntry bench_game_rows[kGameRows];
GameCodeRange bench_game_ranges[1] = {{kGameBase, 4 * kGameRows}};
extern const GameDispatchEntry k_psx_game_dispatch[] __attribute__((alias("bench_game_rows")));
extern const GameCodeRange k_psx_game_code_ranges[] __attribute__((alias("bench_game_ranges")));
const u32 k_psx_game_dispatch_count = kGameRows;
const u32 k_psx_game_code_range_count = 1;
const u32 k_psx_game_text_lo = 0x10000u;
const u32 k_psx_game_text_hi = 0xA6000u;
}

namespace {

constexpr u32 kBiosRows = 3989;

void leaf(CPUState* cpu) { cpu->pc = 0; }

std::vector<BiosDispatchEntry>& bios_rows() {
    static std::vector<BiosDispatchEntry> rows = [] {
        std::vector<BiosDispatchEntry> r;
        for (u32 i = 0; i < kBiosRows; ++i) r.push_back({0x1FC00000u + 8 * i, leaf});
        return r;
    }();
    return rows;
}

u32 g_ram[0x200000 / 4];
u32 rd(u32 a) { return g_ram[(a & 0x1FFFFCu) / 4]; }
void wr(u32 a, u32 v) { g_ram[(a & 0x1FFFFCu) / 4] = v; }

void BM_BiosDispatch(benchmark::State& state) {
    static const PsxBiosImage image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0,
                                       "", "BENCH", 0};
    static const PsxBiosLayout layout = {0x13D44, 0x1FC0A500, 0xFFFFFFFFu};
    static const PsxBiosBackend backend = {&image, OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call,
                                           nullptr, 0, bios_rows().data(), kBiosRows, &layout};
    psx_bios_activate(&backend);
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    cpu.read_word = rd;
    cpu.write_word = wr;
    u32 i = 0;
    for (auto _ : state) {
        psx_dispatch(&cpu, 0xBFC00000u + 8 * (i % kBiosRows));
        i += 997;  // spread over the table
        benchmark::DoNotOptimize(cpu.pc);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BiosDispatch);

const bool g_rows_filled = [] {
    for (u32 i = 0; i < kGameRows; ++i)
        bench_game_rows[i] = GameDispatchEntry{kGameBase + 4 * i, 0, 0, 1, bench_leaf};
    return true;
}();

void BM_GameCompiledDispatch(benchmark::State& state) {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    cpu.read_word = rd;
    cpu.write_word = wr;
    u32 i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_dispatch_game_compiled(&cpu, kGameBase + 4 * (i % kGameRows)));
        i += 997;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameCompiledDispatch);

}  // namespace
