// Root counters snapshot block: load, then let guest time run.
#include <cstring>

#include "fuzz_machine.h"
#include "fuzz_target.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/root_counters.h"

namespace {

// The block size is a constant, so a captureless lambda wraps it to give the table a function like
// its other two entries.
const fuzz::SnapshotOps kOps = {[]() -> uint32_t { return PSX_TIMERS_SNAPSHOT_BYTES; }, timers_snapshot_write,
                                timers_snapshot_read};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::machine_once();
    // Starts each input from freshly initialised counters, so a refused or earlier block leaves
    // nothing behind for the next.
    timers_init();
    if (!fuzz::load_checked(kOps, data, size)) return 0;
    i_mask = 0x7F;
    for (uint32_t cycles : {1u, 7u, 2146u, 33868u, 564480u}) {
        timers_cycles_to_irq(0xFFFFFFFFu);
        timers_advance(cycles);
    }
    fuzz::check_rewrite(kOps);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    fuzz::machine_once();
    auto seed = [&](const char* name) { sink(name, fuzz::seed_block(kOps)); };
    timers_init();
    seed("reset");
    // Every clock source, a target, toggling and one-shot modes, part-way.
    const u32 modes[3] = {(1u << 8) | (1u << 4) | (1u << 6) | (1u << 3), (1u << 8) | (1u << 5) | (1u << 7),
                          (1u << 9) | (1u << 4)};
    for (int n = 0; n < 3; ++n) {
        // Registers of successive counters lie 0x10 apart: n = 2 puts target 200 at 0x1F801128,
        // then its mode at 0x1F801124.
        timers_write(0x1F801108u + 0x10u * n, 100u + 50u * n);
        timers_write(0x1F801104u + 0x10u * n, modes[n]);
    }
    timers_advance(12345);
    seed("running");
    timers_advance(2145);
    seed("running_later");
}
