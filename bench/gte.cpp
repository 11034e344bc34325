// Cost of one GTE command as generated code issues it: gte_execute copies the
// register file in, runs the command and copies it back canonically.
#include <benchmark/benchmark.h>

#include "runtime/gte/gte.h"

namespace {

// Times two GTE commands on a fixed scene of three vertices, loaded once before the timed loop
// into a CPUState that each benchmark owns. The inputs are not rewritten between iterations, so
// register set-up stays out of the measured cost.
u32 xy(int x, int y) { return ((u32)(u16)(i16)y << 16) | (u16)(i16)x; }

void setup_scene(CPUState& cpu) {
    gte_write_ctrl(&cpu, GTE_R11R12, xy(0x0E00, 0x0100));
    gte_write_ctrl(&cpu, GTE_R13R21, xy(-0x0200, 0x0080));
    gte_write_ctrl(&cpu, GTE_R22R23, xy(0x0F00, 0x0040));
    gte_write_ctrl(&cpu, GTE_R31R32, xy(0x0200, -0x0100));
    gte_write_ctrl(&cpu, GTE_R33, 0x0E80);
    gte_write_ctrl(&cpu, GTE_TRZ, 2000);
    // The screen offsets are 16.16 fixed point, hence the shift: 160 and 120 are the centre of a
    // 320x240 picture.
    gte_write_ctrl(&cpu, GTE_OFX, 160u << 16);
    gte_write_ctrl(&cpu, GTE_OFY, 120u << 16);
    gte_write_ctrl(&cpu, GTE_H, 300);
    gte_write_ctrl(&cpu, GTE_DQA, (u32)-200);
    gte_write_ctrl(&cpu, GTE_DQB, 0x1400000);
    // Packs x low and y high: -120 is 0xFF88 and 80 is 0x0050, giving 0x0050FF88.
    gte_write_data(&cpu, GTE_VXY0, xy(-120, 80));
    gte_write_data(&cpu, GTE_VZ0, 40);
    gte_write_data(&cpu, GTE_VXY1, xy(130, 90));
    gte_write_data(&cpu, GTE_VZ1, (u32)-60);
    gte_write_data(&cpu, GTE_VXY2, xy(10, -140));
    gte_write_data(&cpu, GTE_VZ2, 15);
}

void BM_Rtpt(benchmark::State& state) {
    CPUState cpu{};
    setup_scene(cpu);
    for (auto _ : state) {
        gte_execute(&cpu, GTE_OP_RTPT | GTE_CMD_SF);
        benchmark::DoNotOptimize(cpu.gte_data[GTE_SXY2]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Rtpt);

void BM_Nclip(benchmark::State& state) {
    CPUState cpu{};
    setup_scene(cpu);
    // NCLIP works on the three projected screen points, which RTPT produces; without this call
    // they would all still be zero.
    gte_execute(&cpu, GTE_OP_RTPT | GTE_CMD_SF);
    for (auto _ : state) {
        gte_execute(&cpu, GTE_OP_NCLIP);
        benchmark::DoNotOptimize(cpu.gte_data[GTE_MAC0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Nclip);

}  // namespace
