// bench_demo_memory [--window] [MINUTES]
// Plays the demo disc headless for MINUTES (10 by default) and prints the
// resident memory after 1 minute, halfway and at the end, beside the full
// size of the diagnostic rings that record in every run (the others are
// allocated only when armed). Those rings fill as the run goes, page by
// page, up to their size; the part of the resident memory that is not their
// filled pages is shown apart, and is what must not grow. The goals, judged
// at the end: after 10 minutes, at most 40 MiB above the rings' size, and
// the rest not growing over the last 5 minutes.
// With --window the demo plays in a window at its own frame rate instead
// (under xvfb-run when there is no display; PSX_REWIND and its family apply
// as in the program), and only the second goal is judged: the window adds
// the OpenGL driver's memory. A headless run is not paced, so its rings are
// full within minutes; a window run fills them at the console's frame rate,
// over about an hour, and its resident memory grows by as much meanwhile.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/demo_session.h"
#include "app/runtime_paths_cpp.h"
#include "app/startup_cpp.h"
#include "diag/debug_server.h"
#include "diag/telemetry.h"
#include "runtime/core/env_switch.h"
#include "present/frame_diag.h"
#include "present/host_present.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/exec/scheduler.h"
#include "runtime/core/dma.h"
#include "runtime/exec/bios_hle.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_census_cpp.h"
#include "runtime/input/sio_diag.h"
#include "state/rewind.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1024.0 * 1024.0;

double resident_bytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
    return 0;
}

// Resident bytes of [p, p + bytes), whole pages.
double resident_in(const void* p, double bytes) {
    if (!p || bytes <= 0) return 0;
    const long page = sysconf(_SC_PAGESIZE);
    const uintptr_t first = (uintptr_t)p & ~(uintptr_t)(page - 1);
    const size_t pages = (size_t)(((uintptr_t)p + (size_t)bytes - first + page - 1) / page);
    std::vector<unsigned char> in(pages);
    if (mincore((void*)first, pages * page, in.data()) != 0) return 0;
    double n = 0;
    for (unsigned char c : in) n += (c & 1) ? page : 0;
    return n;
}

// A ring that records in every run: its name, its full size and how much of
// it is filled so far.
struct Ring {
    const char* name;
    double bytes;
    double (*filled)();
};

template <typename T, u64 N>
constexpr double ring_bytes() {
    return (double)N * (double)sizeof(T);
}

// The pages the entries recorded so far have touched: a ring's entries are
// allocated by its first record and written in order.
template <typename T, u64 N>
double held_bytes(u64 total) {
    const double page = (double)sysconf(_SC_PAGESIZE);
    return std::ceil((double)std::min<u64>(total, N) * (double)sizeof(T) / page) * page;
}

// A ring whose count of records its own accessor gives.
#define COUNTED(name, T, N, total) {name, ring_bytes<T, N>(), [] { return held_bytes<T, N>(total); }}
// A ring whose resident pages are read where it lies.
#define RESIDENT(name, T, N, get)                     \
    {name, ring_bytes<T, N>(), [] {                    \
         void* ring = nullptr;                         \
         get;                                          \
         return resident_in(ring, ring_bytes<T, N>()); \
     }}

const void* census_base() {
    const u64 seq = gpu_ws_census_seq();
    const WsCensusRecord* r = seq ? ws_census_at(seq - 1) : nullptr;
    return r ? r - ((seq - 1) & (kWsCensusRecords - 1)) : nullptr;
}

const Ring kAlwaysOn[] = {
    {"widescreen census", ring_bytes<WsCensusRecord, kWsCensusRecords>(),
     [] { return resident_in(census_base(), ring_bytes<WsCensusRecord, kWsCensusRecords>()); }},
    RESIDENT("serial-port byte trace", SioByteTraceRecord, SIO_BYTE_TRACE_ENTRIES, sio_get_trace(&ring, nullptr)),
    RESIDENT("serial-port interrupts", SioIrqRecord, SIO_IRQ_RING_ENTRIES, sio_get_irq_ring(&ring, nullptr)),
    RESIDENT("memory-card transactions", SioCardTxnRecord, SIO_CARD_TXN_ENTRIES,
             sio_get_card_txns(&ring, nullptr, nullptr)),
    COUNTED("CD-ROM trace", CdromTraceEvent, CDROM_TRACE_ENTRIES, cdrom_debug_get_trace(nullptr)),
    COUNTED("CD-ROM commands", CdromCommandRecord, CDROM_COMMAND_HISTORY_ENTRIES,
            cdrom_debug_get_command_history(nullptr)),
    COUNTED("CD-ROM sectors", CdromSectorRecord, CDROM_SECTOR_HISTORY_ENTRIES,
            cdrom_debug_get_sector_history(nullptr)),
    COUNTED("CD-ROM timing", CdromTimingRecord, CDROM_TIMING_ENTRIES, cdrom_timing_total()),
    COUNTED("CD-ROM bursts", CdromBurst, CDROM_BURST_ENTRIES, cdrom_get_burst_total()),
    COUNTED("DMA trace", DmaTraceEntry, PSX_DMA_TRACE_SIZE, dma_debug_get_trace(nullptr)),
    COUNTED("CD-ROM DMA history", CdromDmaHistoryEntry, PSX_DMA_CDROM_HISTORY_SIZE,
            dma_debug_get_cdrom_history(nullptr)),
    COUNTED("CD-ROM DMA log", CdDmaLogEntry, PSX_CD_DMA_LOG_SIZE, cd_dma_log_get_total()),
    COUNTED("device event ring", EventRingEntry, EVENT_RING_SIZE, event_ring_total()),
    COUNTED("BIOS call ring", HleCallRecord, PSX_HLE_RING_ENTRIES, psx_hle_ring_seq()),
    COUNTED("present latency", LatencyRingEntry, LATENCY_RING_SLOTS, latency_ring_frames()),
    COUNTED("load transitions", LoadTransition, LOAD_TRANSITION_RING_CAPACITY, load_transition_total()),
};

double always_on_bytes() {
    double sum = 0;
    for (const Ring& r : kAlwaysOn) sum += r.bytes;
    return sum;
}

// The filled part of every always-on ring.
double rings_filled() {
    double sum = 0;
    for (const Ring& r : kAlwaysOn) sum += r.filled();
    return sum;
}

// The goals: resident memory after the run at most this far above the full
// size of the always-on rings, and the rest (not their filling) not growing
// by more than the allocator's page-level noise over the second half.
constexpr double kAboveRingsMiB = 40.0, kNoiseMiB = 1.0;

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

double load_average() {
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

struct Sample {
    double at_s = -1, rss = 0, rings = 0;
};

int s_minutes = 10;
Clock::time_point s_start;
Sample s_samples[3];  // after 1 minute, halfway, at the end

void on_vblank() {
    sdl_vblank_present();
    const double t = std::chrono::duration<double>(Clock::now() - s_start).count();
    const double marks[3] = {60.0, s_minutes * 30.0, s_minutes * 60.0};
    for (int i = 0; i < 3; ++i)
        if (s_samples[i].at_s < 0 && t >= marks[i]) s_samples[i] = {t, resident_bytes(), rings_filled()};
    if (s_samples[2].at_s >= 0) psx_request_return_to_lobby();
}

void print_sample(const char* when, const Sample& s) {
    std::printf("  after %-9s %7.1f MiB resident (always-on rings' filled pages %6.1f MiB, the rest %6.1f MiB)\n",
                when, s.rss / kMiB, s.rings / kMiB, (s.rss - s.rings) / kMiB);
}

// The demo executable's entry point, from its header: the window session
// starts rewind (and the save states) for the game at that address, as the
// program does with the game's configuration.
u32 demo_entry_pc() {
    std::ifstream f(DEMO_EXE, std::ios::binary);
    u8 h[0x14] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    return (u32)h[0x10] | (u32)h[0x11] << 8 | (u32)h[0x12] << 16 | (u32)h[0x13] << 24;
}

// No display: the benchmark runs itself again under xvfb-run; false when it
// cannot.
bool run_under_xvfb(char** argv) {
    if (!XVFB_RUN[0]) return false;
    setenv(psx_env_row(ENV_PSX_BENCH_UNDER_XVFB)->name, "1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string minutes = std::to_string(s_minutes);
    execl(XVFB_RUN, XVFB_RUN, "-a", "-s", "-screen 0 1280x720x24", argv[0], "--window", minutes.c_str(),
          (char*)nullptr);
    std::perror("bench_demo_memory: xvfb-run");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool window = argc > 1 && std::string(argv[1]) == "--window";
    const int minutes_arg = window ? 2 : 1;
    s_minutes = argc > minutes_arg ? std::atoi(argv[minutes_arg]) : 10;
    if (s_minutes < 2) s_minutes = 10;
    // DISPLAY: the X server's, not a switch.
    if (window && !std::getenv("DISPLAY") && !psx_env_on(ENV_PSX_BENCH_UNDER_XVFB) && !run_under_xvfb(argv)) {
        std::printf("bench_demo_memory: no display and no xvfb-run; the window run is skipped\n");
        return 0;
    }
    char tmpl[] = "/tmp/bench_demo_memory_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir || chdir(dir) != 0) return 1;
    setenv("APPIMAGE", (std::string(dir) + "/program").c_str(), 1);
    // The session's progress lines go to a log; only the results are printed.
    std::fflush(stdout);
    const int saved = dup(1);
    if (!std::freopen((std::string(dir) + "/session.log").c_str(), "w", stdout)) return 1;
    SessionPlan plan = demo_session_plan(dir, on_vblank);
    plan.headless = !window;
    if (window) plan.entry_pc = demo_entry_pc();
    s_start = Clock::now();
    const int rc = run_session(plan);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (rc != 0 || s_samples[2].at_s < 0) {
        std::printf("bench_demo_memory: the session ended early (status %d)\n", rc);
        return 1;
    }
    const double rings = always_on_bytes();
    char rewind[64] = "";
    if (window && psx_rewind_wanted())
        std::snprintf(rewind, sizeof rewind, ", rewind depth %u every %u frames", psx_rewind_depth(),
                      psx_rewind_interval());
    else if (window)
        std::snprintf(rewind, sizeof rewind, ", rewind off");
    std::printf("%s demo%s, resident memory over %d minutes of play:\n", window ? "Window" : "Headless", rewind,
                s_minutes);
    std::printf("  the rings that always record, at full size: %.1f MiB\n", rings / kMiB);
    for (const Ring& r : kAlwaysOn)
        if (r.bytes >= kMiB) std::printf("    %-26s %6.1f MiB\n", r.name, r.bytes / kMiB);
    print_sample("1 minute", s_samples[0]);
    char half[32];
    std::snprintf(half, sizeof half, "%d min", s_minutes / 2);
    print_sample(half, s_samples[1]);
    char end[32];
    std::snprintf(end, sizeof end, "%d min", s_minutes);
    print_sample(end, s_samples[2]);
    const Sample& a = s_samples[1];
    const Sample& b = s_samples[2];
    const double above = (b.rss - rings) / kMiB;
    const double grown = (b.rss - a.rss) / kMiB, rings_grown = (b.rings - a.rings) / kMiB;
    const double rest_grown = grown - rings_grown;
    if (window)
        std::printf("  at the end: %+.1f MiB against the rings' full size (no goal: the window adds the OpenGL "
                    "driver's memory)\n",
                    above);
    else
        std::printf("  at the end: %+.1f MiB against the rings' full size (goal: at most %+.0f): %s\n", above,
                    kAboveRingsMiB, verdict(above <= kAboveRingsMiB));
    std::printf("  over the last %d min: %+.1f MiB resident, of it %+.1f MiB the rings filling and %+.1f MiB the "
                "rest (goal: the rest does not grow, within %.0f MiB): %s\n",
                s_minutes - s_minutes / 2, grown, rings_grown, rest_grown, kNoiseMiB,
                verdict(rest_grown <= kNoiseMiB));
    std::printf("  load average over the last minute at the end: %.2f on %u cores\n", load_average(),
                std::thread::hardware_concurrency());
    return 0;
}
