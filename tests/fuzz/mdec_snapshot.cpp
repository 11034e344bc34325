// MDEC snapshot block (header, pending input, unread output): load, then
// read the output, feed parameters and read the status as a guest would.
#include "fuzz_machine.h"
#include "fuzz_target.h"
#include "runtime/mdec/mdec.h"

namespace {

constexpr u32 kData = 0x1F801820u, kCtrl = 0x1F801824u;

const fuzz::SnapshotOps kOps = {mdec_snapshot_bytes, mdec_snapshot_write, mdec_snapshot_read};

u32 decode_cmd(u32 depth, u32 words) { return 1u << 29 | depth << 27 | words; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::machine_once();
    mdec_init();
    if (!fuzz::load_checked(kOps, data, size)) return 0;
    u32 out[64];
    mdec_dma_read_words(out, 64);
    for (int i = 0; i < 8; ++i) mdec_read(kData);
    const u32 words[4] = {0xFE00FE00u, 0x0401FE00u, 0xFE00FE00u, 0xFE00FE00u};
    mdec_dma_write_words(words, 4);
    mdec_read(kCtrl);
    mdec_recently_active(10);
    fuzz::check_rewrite(kOps);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    fuzz::machine_once();
    mdec_init();
    sink("reset", fuzz::seed_block(kOps));
    mdec_write(kCtrl, 0x60000000u);
    // Six end-of-block pairs: one colour macroblock (Cr, Cb, Y1-Y4), output pending.
    mdec_write(kData, decode_cmd(2, 6));
    for (int i = 0; i < 6; ++i) mdec_write(kData, 0xFE000401u);
    sink("output_pending", fuzz::seed_block(kOps));
    mdec_read(kData);
    sink("output_part_read", fuzz::seed_block(kOps));
    mdec_write(kCtrl, 0x80000000u);
    mdec_write(kData, decode_cmd(3, 8));
    mdec_write(kData, 0xFE000401u);
    sink("input_pending", fuzz::seed_block(kOps));
}
