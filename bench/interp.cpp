// Interpreted guest instructions per host second on a CPU-bound guest loop in
// dirty RAM (ALU work, a load, a store and a branch per iteration), run
// through the fallback dispatcher as the run loop would run it.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/machine.h"

namespace {

constexpr u32 kCode = 0x800A0000u;  // above the overlay floor: interpreted
constexpr u32 kData = 0x800B0000u;

constexpr u32 I(u32 op, u32 rs, u32 rt, u32 imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
constexpr u32 R(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}

void load_loop(u32 code) {
    const u32 words[] = {
        I(0x0F, 0, 4, kData >> 16),          // lui a0, data
        I(0x0F, 0, 9, 0x0001),               // lui t1, 1: 65,536 iterations
        // loop:
        I(0x23, 4, 8, 0),                    // lw t0, 0(a0)
        R(0x21, 8, 9, 8),                    // addu t0, t0, t1
        R(0x00, 0, 8, 10, 3),                // sll t2, t0, 3
        R(0x26, 10, 8, 8),                   // xor t0, t2, t0
        I(0x2B, 4, 8, 0),                    // sw t0, 0(a0)
        I(0x09, 9, 9, 0xFFFF),               // addiu t1, t1, -1
        I(0x05, 9, 0, 0xFFF9),               // bne t1, zero, loop
        0,                                   // nop
        R(0x08, 0, 0, 0),                    // jr zero: nothing pending
        0,
    };
    std::memcpy(memory_get_ram_ptr() + (code & 0x1FFFFFu), words, sizeof words);
}

void BM_InterpretedGuestLoop(benchmark::State& state) {
    load_loop(kCode);
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    cpu.ld_which = 32;
    cpu.read_fudge = 32;
    cpu.read_absorb_which = 32;
    memory_bind_cpu_slots(&cpu);
    psx_machine_attach_devices();
    psx_cycles_reset_for_boot();
    u64 insns = 0;
    for (auto _ : state) {
        const u64 before = g_dirty_ram_insns_run;
        u32 pc = kCode;
        while (pc != 0) {
            if (!dirty_ram_dispatch(&cpu, pc, 0)) {
                state.SkipWithError("interpreter declined the loop");
                break;
            }
            pc = cpu.pc;
        }
        insns += g_dirty_ram_insns_run - before;
    }
    state.counters["guest_insns_per_s"] =
        benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretedGuestLoop)->Unit(benchmark::kMillisecond);

// The same loop in unchanged game text of an empty game layer, through the
// trampoline dispatcher: every clean word goes back to the dispatcher.
void BM_InterpretedCleanTextThroughDispatcher(benchmark::State& state) {
    constexpr u32 kClean = 0x80020000u;
    load_loop(kClean);
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    cpu.ld_which = 32;
    cpu.read_fudge = 32;
    cpu.read_absorb_which = 32;
    memory_bind_cpu_slots(&cpu);
    psx_cycles_reset_for_boot();
    psx_bios_activate(&OpenBIOS_psx_bios_backend);
    u64 insns = 0;
    for (auto _ : state) {
        const u64 before = g_dirty_ram_insns_run;
        psx_dispatch_impl(&cpu, kClean, 0);
        insns += g_dirty_ram_insns_run - before;
    }
    state.counters["guest_insns_per_s"] =
        benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretedCleanTextThroughDispatcher)->Unit(benchmark::kMillisecond);

}  // namespace
