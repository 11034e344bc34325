// Interrupt controller snapshot block (12 bytes, or the older 8): load, then
// let guest time run through vblanks.
#include "fuzz_machine.h"
#include "fuzz_target.h"
#include "runtime/core/interrupts.h"

namespace {

// The block size is fixed, so a lambda without captures, which converts to a plain function
// pointer, stands in for a size function.
const fuzz::SnapshotOps kOps = {[]() -> uint32_t { return 12; }, interrupts_snapshot_write,
                                interrupts_snapshot_read};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::machine_once();
    // Clears what the previous input left, so that a run depends on its own block.
    interrupts_controller_reset();
    if (!fuzz::load_checked(kOps, data, size)) return 0;
    for (uint32_t cycles : {1u, 1000u, 564480u}) {
        // Asked before each step, so the first call sees the state exactly as loaded.
        interrupts_cycles_to_vblank();
        interrupts_advance_cycles(cycles);
    }
    fuzz::check_rewrite(kOps);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    fuzz::machine_once();
    interrupts_controller_reset();
    sink("reset", fuzz::seed_block(kOps));
    i_mask = 0x0D;
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    interrupts_advance_cycles(300000);
    const std::vector<uint8_t> b = fuzz::seed_block(kOps);
    sink("mid_frame", b);
    // The older layout is the first 8 of the 12 bytes. It skips seed_block, which writes 12.
    sink("old_layout", std::vector<uint8_t>(b.begin(), b.begin() + 8));
}
