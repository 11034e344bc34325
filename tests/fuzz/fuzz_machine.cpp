/*
 * Brings up one emulated machine per process and holds the round-trip checks that the snapshot
 * targets share. The devices are global state, so machine_once has to run before a block is saved
 * or read. load_checked and seed_block both pass through check_rewrite, so an accepted input and a
 * seed meet the same rule. A broken rule goes to the local finding, which adds the text of
 * psx_snapshot_refusal and does not return.
 */
#include "fuzz_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_target.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/dma.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/core/snap_pack_cpp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/mdec/mdec.h"

namespace fuzz {

void machine_once() {
    static bool done = false;
    if (done) return;
    done = true;
    const std::vector<uint8_t> bios(PSX_BIOS_ROM_SIZE, 0);
    const std::string path = write_scratch("bios.bin", bios.data(), bios.size());
    memory_init(path.c_str());
    psx_cycles_reset_for_boot();
    // Hours into a session: ages and due times in blocks all lie after boot.
    // The devices count as serviced up to then, as after a state load.
    psx_cycle_count = 1ull << 40;
    psx_cycles_resync_after_restore(nullptr);
    interrupts_controller_reset();
    timers_init();
    dma_init();
    mdec_init();
    gpu_init();
    cdrom_init(nullptr);
}

std::vector<uint8_t> save(const SnapshotOps& ops) {
    std::vector<uint8_t> b(ops.bytes());
    ops.write(b.data());
    return b;
}

std::vector<uint8_t> seed_block(const SnapshotOps& ops) {
    check_rewrite(ops);
    return save(ops);
}

namespace {

[[noreturn]] void finding(const char* what) {
    fuzz::finding("snapshot", std::string(what) + " (" + psx_snapshot_refusal() + ")");
}

}  // namespace

bool load_checked(const SnapshotOps& ops, const uint8_t* data, size_t size) {
    const std::vector<uint8_t> before = save(ops);
    // read takes a 32-bit length. Without this test the cast below would cut a larger size,
    // turning 0x100000001 into 1.
    if (size > UINT32_MAX) return false;
    if (!ops.read(data, (uint32_t)size)) {
        if (save(ops) != before) finding("a refused block changed the device");
        return false;
    }
    check_rewrite(ops);
    return true;
}

void check_rewrite(const SnapshotOps& ops) {
    // The first save is the reference. It is read into the same device and saved again, and the
    // two saves must match byte for byte.
    const std::vector<uint8_t> again = save(ops);
    if (!ops.read(again.data(), (uint32_t)again.size())) finding("the device refused a block it wrote itself");
    if (save(ops) != again) finding("a block the device wrote did not load back the same");
}

}  // namespace fuzz
