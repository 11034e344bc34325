// CPU-bound guest program (sorting, hashing, matrix arithmetic) run three
// ways: translated and run natively, interpreted, and the same C source
// compiled for the host. Prints guest instructions per second for each and
// the native/interpreted and host/native ratios.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/code_guard.h"
#include "runtime/core/core_testing_cpp.h"
#include "runtime/core/dma.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/mdec.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/dirty_ram_interp.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/psx_exe.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

extern "C" {
#include "cpu_work.h"
}

namespace {

constexpr u32 kStackTop = 0x801FFF00u;

struct Program {
    std::vector<u8> payload;
    std::vector<u8> zeros;
    u32 base = 0, pc0 = 0, gp0 = 0;
    std::string rom;
    u64 instructions = 0;   // counted on an interpreted run
    unsigned int expected = 0;
} prog;

double g_seconds[3];  // native, interpreted, host: seconds per run

bool load_program() {
    std::string error;
    auto exe = Quorvane::PS1ExeParser::parse_file(QV_BENCH_EXE, error);
    if (!exe) {
        std::fprintf(stderr, "%s: %s\n", QV_BENCH_EXE, error.c_str());
        return false;
    }
    prog.payload = exe->payload;
    prog.zeros.assign(prog.payload.size(), 0);
    prog.base = exe->header.t_addr & 0x1FFFFFu;
    prog.pc0 = exe->header.pc0;
    prog.gp0 = exe->header.gp0;
    char tmpl[] = "/tmp/qv_bench_rom_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return false;
    std::vector<u8> rom(PSX_BIOS_ROM_SIZE, 0);
    const bool ok = write(fd, rom.data(), rom.size()) == (ssize_t)rom.size();
    close(fd);
    prog.rom = tmpl;
    prog.expected = cpu_work(CPU_WORK_ROUNDS, CPU_WORK_SEED);
    return ok;
}

// Fresh machine with the program loaded. Native runs register the program as
// the text reference; interpreted runs register a blank reference and force
// the pages to be compared, so no translated function passes the check.
void prepare(CPUState& cpu, bool native) {
    if (native)
        unsetenv("PSX_FORCE_INTERP");
    else
        setenv("PSX_FORCE_INTERP", "1", 1);
    psx_core_reset_switches_for_test();
    memory_init(prog.rom.c_str());
    psx_cycles_reset_for_boot();
    interrupts_controller_reset();
    timers_init();
    dma_init();
    mdec_init();
    gpu_init();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_init(gpu_get_vram());
    psx_bios_activate(&OpenBIOS_psx_bios_backend);
    std::memcpy(memory_get_ram_ptr() + prog.base, prog.payload.data(), prog.payload.size());
    dirty_ram_register_text_image(prog.base, native ? prog.payload.data() : prog.zeros.data(),
                                  (u32)prog.payload.size());
    std::memset(&cpu, 0, sizeof cpu);
    cpu.ld_which = 32;
    cpu.read_fudge = 32;
    memory_bind_cpu_slots(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    cpu.gpr[28] = prog.gp0;
    cpu.gpr[29] = kStackTop;
}

unsigned int run_guest(CPUState& cpu) {
    psx_dispatch_impl(&cpu, prog.pc0, 0);
    return cpu.gpr[2];
}

void run_mode(benchmark::State& state, bool native, int slot) {
    static CPUState cpu;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare(cpu, native);
        const u64 before = g_dirty_ram_insns_run;
        state.ResumeTiming();
        const unsigned int v = run_guest(cpu);
        state.PauseTiming();
        if (v != prog.expected) {
            state.SkipWithError("guest checksum differs from the host build's");
            break;
        }
        const u64 interpreted = g_dirty_ram_insns_run - before;
        if (!native && !prog.instructions) prog.instructions = interpreted;
        if (native && interpreted * 10 > prog.instructions) {
            state.SkipWithError("the native run went through the interpreter");
            break;
        }
        state.ResumeTiming();
    }
    (void)total;
    state.counters["guest_ips"] = benchmark::Counter((double)prog.instructions,
                                                     benchmark::Counter::kIsIterationInvariantRate);
    (void)slot;
}

void BM_Interpreted(benchmark::State& state) { run_mode(state, false, 1); }
void BM_Native(benchmark::State& state) { run_mode(state, true, 0); }
void BM_Host(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cpu_work(CPU_WORK_ROUNDS, CPU_WORK_SEED));
    state.counters["guest_ips"] = benchmark::Counter((double)prog.instructions,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

// Interpreted first: it counts the guest instructions of one run.
BENCHMARK(BM_Interpreted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Host)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string n = r.benchmark_name();
            const int slot = n.find("Native") != std::string::npos        ? 0
                             : n.find("Interpreted") != std::string::npos ? 1
                                                                          : 2;
            if (r.iterations > 0) g_seconds[slot] = r.GetAdjustedRealTime() / 1e3;  // ms -> s
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!load_program()) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    unlink(prog.rom.c_str());
    const double ins = (double)prog.instructions;
    if (ins > 0 && g_seconds[0] > 0 && g_seconds[1] > 0 && g_seconds[2] > 0) {
        std::printf("guest instructions per run: %.0f\n", ins);
        std::printf("guest instructions/s: native %.3g, interpreted %.3g, host build %.3g\n",
                    ins / g_seconds[0], ins / g_seconds[1], ins / g_seconds[2]);
        std::printf("native/interpreted: %.1fx   host/native: %.1fx\n", g_seconds[1] / g_seconds[0],
                    g_seconds[0] / g_seconds[2]);
    }
    benchmark::Shutdown();
    return 0;
}
