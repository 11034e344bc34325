// GPU register snapshot block: load, then feed the GP0 port the words a
// guest would send next (zeros: parameters of a packet in progress, pixels
// of an upload, vertices of a polyline, or no-op commands), read GPUREAD and
// pass a vblank.
#include "fuzz_machine.h"
#include "fuzz_target.h"
#include "runtime/gpu/gpu.h"

namespace {

const fuzz::SnapshotOps kOps = {gpu_snapshot_bytes, gpu_snapshot_write, gpu_snapshot_read};

void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_write_gp0(w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::machine_once();
    gpu_write_gp1(0x01000000u);  // command buffer reset
    if (!fuzz::load_checked(kOps, data, size)) return 0;
    for (int i = 0; i < 16; ++i) gpu_write_gp0(0);
    for (int i = 0; i < 4; ++i) gpu_read_gpuread();
    gpu_vblank_tick();
    fuzz::check_rewrite(kOps);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    fuzz::machine_once();
    gpu_write_gp1(0);
    sink("reset", fuzz::seed_block(kOps));
    gp0({0xE1000205u, 0xE3000000u, 0xE4077E7Fu, 0xE5000800u, 0xE6000001u});  // draw environment
    gp0({0x28FF0000u, 0x00100010u});                                          // quad, two of five words
    sink("packet", fuzz::seed_block(kOps));
    gpu_write_gp1(0x01000000u);
    gp0({0xA0000000u, 0x00200010u, 0x00020004u, 0x11112222u});  // upload, one of four words
    sink("upload", fuzz::seed_block(kOps));
    gpu_write_gp1(0x01000000u);
    gp0({0x58FF00FFu, 0x00100010u, 0x00FF0000u, 0x00200030u});  // shaded polyline, vertices held
    sink("polyline", fuzz::seed_block(kOps));
    gpu_write_gp1(0x01000000u);
    gp0({0xC0000000u, 0x00000000u, 0x00020002u});  // VRAM read under way
    gpu_read_gpuread();
    sink("readback", fuzz::seed_block(kOps));
    gpu_write_gp1(0x08000037u);  // 24-bit interlaced display
    gpu_write_gp1(0x05000000u | 512u);
    sink("display", fuzz::seed_block(kOps));
}
