// bench_demo_headless [FRAMES] [--demo-only]
// Plays the demo disc headless (no window, no presenter), unthrottled, for
// FRAMES vblanks (1200 by default) after a warm-up that covers the boot, in
// turns with `bench_guest_cpu --native-ips`, best of three rounds each. Prints
// the demo's frames per second, translated code's native guest instructions
// per second, and their ratio: frames a second per million native
// instructions a second, which stays put when only the machine gets faster
// or slower and grows when the work around the guest's code (device
// scheduling, the rasteriser, the frame work) gets cheaper.
//
// It also prints the run's fingerprint: the guest cycle count at the last
// timed frame, a CRC over the guest's registers and its store and I/O access
// counts at every timed frame's vblank, and the machine digest at the last one. Two builds whose fingerprints agree timed the same
// guest work to the cycle.
//
// --demo-only plays one round of the demo and prints its lines alone (for
// instruction counts under `perf stat`).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/demo_session.h"
#include "app/runtime_paths_cpp.h"
#include "app/startup_cpp.h"
#include "present/host_present.h"
#include "runtime/core/hash.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/scheduler.h"
#include "state/state_digest.h"

extern char** environ;

namespace {

constexpr int kWarmupFrames = 180;
constexpr int kRounds = 3;

using Clock = std::chrono::steady_clock;

struct Run {
    double fps = -1.0;
    u64 last_cycle = 0;
    u32 frames_crc = 0;
    u32 digest = 0;
};

int s_frames = 0, s_budget = 0;
u32 s_crc = 0;
u64 s_mmio_base = 0, s_store_base = 0;  // the process-wide counts at the first timed frame
Run s_run;
Clock::time_point s_start;

void on_vblank() {
    // The frame work of a headless session: no window, no present, no pacing.
    sdl_vblank_present();
    ++s_frames;
    if (s_frames == kWarmupFrames) {
        s_start = Clock::now();
        s_mmio_base = g_mmio_access_count;
        s_store_base = g_guest_store_count;
    }
    if (s_frames <= kWarmupFrames) return;
    // Where the guest stands when the vblank is raised, and how often it
    // stored and touched I/O registers so far: its polling loops make any
    // change of device timing show in these counts.
    const CPUState* cpu = session_cpu();
    const u64 counts[3] = {psx_get_cycle_count(), g_mmio_access_count - s_mmio_base,
                           g_guest_store_count - s_store_base};
    const u64 cycle = counts[0];
    s_crc = crc32_update(s_crc, counts, sizeof counts);
    s_crc = crc32_update(s_crc, cpu->gpr, sizeof cpu->gpr);
    s_crc = crc32_update(s_crc, &cpu->pc, sizeof cpu->pc);
    if (s_frames < kWarmupFrames + s_budget) return;
    s_run.fps = s_budget / std::chrono::duration<double>(Clock::now() - s_start).count();
    s_run.last_cycle = cycle;
    s_run.frames_crc = ~s_crc;
    s_run.digest = netplay_core_digest(session_cpu());
    psx_request_return_to_lobby();
}

// One headless session of the demo; fps is negative when it failed.
Run play_demo(const std::filesystem::path& dir) {
    s_frames = 0;
    s_crc = 0xFFFFFFFFu;
    s_run = Run{};
    SessionPlan plan = demo_session_plan(dir, on_vblank);
    plan.headless = true;
    const int rc = run_session(plan);
    if (rc != 0 || s_frames < kWarmupFrames + s_budget) s_run.fps = -1.0;
    return s_run;
}

// Native instructions per second of bench_guest_cpu, or a negative value.
double native_ips() {
    if (!GUEST_CPU_BENCH[0]) return -1.0;
    int out[2];
    if (pipe(out) != 0) return -1.0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    char arg0[] = GUEST_CPU_BENCH, arg1[] = "--native-ips";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, GUEST_CPU_BENCH, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while (rc == 0 && (n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
    close(out[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    double ips = -1.0;
    if (std::sscanf(text.c_str(), "native_ips %lf", &ips) != 1) return -1.0;
    return ips;
}

void print_demo(const Run& r) {
    std::printf("headless demo: %.1f frames/s over %d frames after %d of boot\n", r.fps, s_budget, kWarmupFrames);
    std::printf("fingerprint: cycle %llu at the last frame, frames crc %08x, machine digest %08x\n",
                (unsigned long long)r.last_cycle, r.frames_crc, r.digest);
}

}  // namespace

int main(int argc, char** argv) {
    bool demo_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo-only") == 0)
            demo_only = true;
        else
            s_budget = std::atoi(argv[i]);
    }
    if (s_budget <= 0) s_budget = 1200;
    char tmpl[] = "/tmp/bench_demo_headless_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir || chdir(dir) != 0) return 1;
    // The session's progress lines go to a log; only the results are printed.
    std::fflush(stdout);
    const int saved = dup(1);
    const std::string log = std::string(dir) + "/session.log";
    if (saved < 0 || !std::freopen(log.c_str(), "w", stdout)) return 1;
    Run best;
    double best_ips = -1.0;
    bool ok = true, same = true;
    for (int round = 0; round < (demo_only ? 1 : kRounds) && ok; ++round) {
        // A fresh memory card each round: the demo counts its runs on it.
        const std::filesystem::path cards = std::filesystem::path(dir) / std::to_string(round);
        std::filesystem::create_directory(cards);
        const Run r = play_demo(cards);
        ok = r.fps > 0;
        if (round > 0)
            same = same && r.last_cycle == best.last_cycle && r.frames_crc == best.frames_crc && r.digest == best.digest;
        if (r.fps > best.fps) best = r;
        if (demo_only || !ok) continue;
        const double ips = native_ips();
        ok = ips > 0;
        if (ips > best_ips) best_ips = ips;
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ok) {
        std::printf("bench_demo_headless: %s failed\n", best.fps > 0 ? "bench_guest_cpu --native-ips" : "the demo session");
        return 1;
    }
    print_demo(best);
    if (!same) std::printf("warning: the rounds' fingerprints differ (the run is not deterministic)\n");
    if (demo_only) return 0;
    std::printf("native guest instructions/s (bench_guest_cpu): %.3g\n", best_ips);
    std::printf("frames/s per million native instructions/s: %.2f\n", best.fps / (best_ips / 1e6));
    return 0;
}
