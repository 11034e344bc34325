// DMA controller snapshot block: load, then run the transfers it holds
// against the MDEC, the CD-ROM controller and the GPU.
#include <cstring>

#include "fuzz_machine.h"
#include "fuzz_target.h"
#include "runtime/core/dma.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/mdec/mdec.h"

namespace {

const fuzz::SnapshotOps kOps = {dma_snapshot_bytes, dma_snapshot_write, dma_snapshot_read};

void reset() {
    dma_init();
    mdec_write(0x1F801824u, 0x80000000u);
    gpu_write_gp1(0x01000000u);
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::machine_once();
    reset();
    if (!fuzz::load_checked(kOps, data, size)) return 0;
    for (uint32_t cycles : {1u, 100u, 20000u, 564480u}) {
        dma_cycles_to_irq(0xFFFFFFFFu);
        dma_cycles_to_internal_event();
        dma_advance(cycles);
    }
    fuzz::check_rewrite(kOps);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    fuzz::machine_once();
    reset();
    sink("reset", fuzz::seed_block(kOps));
    psx_write_word(0x1F8010F0u, 0x0FFFFFFFu);  // every channel enabled
    // MDEC in: 32 words from 0x1000 in blocks of 16, sync mode 1.
    psx_write_word(0x1F801080u, 0x1000);
    psx_write_word(0x1F801084u, 0x00020010u);
    psx_write_word(0x1F801088u, 0x01000201u);
    // GPU: a linked list of two nodes at 0x2000.
    psx_write_word(0x2000, 0x01002010u);
    psx_write_word(0x2004, 0xE1000000u);
    psx_write_word(0x2010, 0x00FFFFFFu);
    psx_write_word(0x1F8010A0u, 0x2000);
    psx_write_word(0x1F8010A8u, 0x01000401u);
    // SPU: a block transfer waiting for its completion.
    psx_write_word(0x1F8010C0u, 0x3000);
    psx_write_word(0x1F8010C4u, 0x00010010u);
    psx_write_word(0x1F8010C8u, 0x01000201u);
    sink("started", fuzz::seed_block(kOps));
    dma_advance(9);
    sink("part_way", fuzz::seed_block(kOps));
}
