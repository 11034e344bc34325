// CPU-bound guest program (sorting, hashing, matrix arithmetic) run three
// ways: translated and run natively, interpreted, and the same C source
// compiled for the host. Prints guest instructions per second for each and
// the native/interpreted and host/native ratios. With --native-ips it prints
// only the native rate (bench_demo_headless sets the demo's frame rate beside it).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/code_guard.h"
#include "runtime/core/core_testing_cpp.h"
#include "runtime/core/dma.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/mdec/mdec.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/machine.h"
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
    psx_machine_attach_devices();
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

// One run of the program; false when its checksum differs from the host
// build's or, natively, when its code went through the interpreter.
bool run_checked(CPUState& cpu, bool native, const char** why) {
    const u64 before = g_dirty_ram_insns_run;
    const unsigned int v = run_guest(cpu);
    const u64 interpreted = g_dirty_ram_insns_run - before;
    if (v != prog.expected) {
        *why = "guest checksum differs from the host build's";
        return false;
    }
    if (native && interpreted * 10 > prog.instructions) {
        *why = "the native run went through the interpreter";
        return false;
    }
    return true;
}

void run_mode(benchmark::State& state, bool native) {
    static CPUState cpu;
    for (auto _ : state) {
        state.PauseTiming();
        prepare(cpu, native);
        state.ResumeTiming();
        const char* why = nullptr;
        const bool ok = run_checked(cpu, native, &why);
        if (!ok) {
            state.SkipWithError(why);
            break;
        }
    }
    state.counters["guest_ips"] = benchmark::Counter((double)prog.instructions,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

// The guest instructions of one run, counted on an interpreted run.
bool count_instructions() {
    static CPUState cpu;
    prepare(cpu, false);
    const u64 before = g_dirty_ram_insns_run;
    const unsigned int v = run_guest(cpu);
    prog.instructions = g_dirty_ram_insns_run - before;
    if (v != prog.expected || prog.instructions == 0) {
        std::fprintf(stderr, "%s: the interpreted run did not compute the host build's checksum\n",
                     QV_BENCH_EXE);
        return false;
    }
    return true;
}

void BM_Interpreted(benchmark::State& state) { run_mode(state, false); }
void BM_Native(benchmark::State& state) { run_mode(state, true); }
void BM_Host(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cpu_work(CPU_WORK_ROUNDS, CPU_WORK_SEED));
    state.counters["guest_ips"] = benchmark::Counter((double)prog.instructions,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Interpreted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Host)->Unit(benchmark::kMillisecond);

enum Form { kNative, kInterpreted, kHost };

// Seconds of one run of the form; negative when the run fails its checks.
double time_one_run(Form form) {
    static CPUState cpu;
    if (form != kHost) prepare(cpu, form == kNative);
    const auto t0 = std::chrono::steady_clock::now();
    const char* why = nullptr;
    if (form == kHost) {
        benchmark::DoNotOptimize(cpu_work(CPU_WORK_ROUNDS, CPU_WORK_SEED));
    } else if (!run_checked(cpu, form == kNative, &why)) {
        std::fprintf(stderr, "%s\n", why);
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The printed ratios come from runs of the three forms taken in turn, best of
// several rounds each: a shared machine's speed drifts over seconds, and
// timing one form after the other would fold that drift into the ratios.
bool print_ratios() {
    constexpr int kRounds = 7;
    double best[3] = {1e30, 1e30, 1e30};
    for (int round = 0; round < kRounds; ++round)
        for (Form form : {kNative, kInterpreted, kHost}) {
            const double s = time_one_run(form);
            if (s < 0) return false;
            best[form] = std::min(best[form], s);
        }
    const double ins = (double)prog.instructions;
    std::printf("guest instructions per run: %.0f\n", ins);
    std::printf("guest instructions/s: native %.3g, interpreted %.3g, host build %.3g\n",
                ins / best[kNative], ins / best[kInterpreted], ins / best[kHost]);
    std::printf("native/interpreted: %.1fx   host/native: %.1fx\n",
                best[kInterpreted] / best[kNative], best[kNative] / best[kHost]);
    return true;
}

// `--native-ips`: only the native form, best of several runs, printed as one
// "native_ips N" line for a bench that sets another rate beside it.
int print_native_ips() {
    constexpr int kRounds = 7;
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const double s = time_one_run(kNative);
        if (s < 0) return 1;
        best = std::min(best, s);
    }
    std::printf("native_ips %.6g\n", (double)prog.instructions / best);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool native_only = argc > 1 && std::strcmp(argv[1], "--native-ips") == 0;
    if (native_only) {
        const bool ready = load_program() && count_instructions();
        const int rc = ready ? print_native_ips() : 1;
        unlink(prog.rom.c_str());
        return rc;
    }
    benchmark::Initialize(&argc, argv);
    if (!load_program() || !count_instructions()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    const bool ok = print_ratios();
    unlink(prog.rom.c_str());
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
