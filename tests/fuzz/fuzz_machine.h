// A machine for the device snapshot targets: memory with a blank BIOS image
// and every core device and the GPU, MDEC and CD-ROM (no disc) initialised,
// once per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

void machine_once();

// A device's snapshot functions, for the checks every snapshot target makes.
struct SnapshotOps {
    uint32_t (*bytes)();
    void (*write)(uint8_t* buffer);
    int (*read)(const uint8_t* buffer, uint32_t length);
};

std::vector<uint8_t> save(const SnapshotOps& ops);
// A seed: the device's block as it is now, checked to load back.
std::vector<uint8_t> seed_block(const SnapshotOps& ops);

// Loads an input block. A refused block must leave the device as it was; an
// accepted one must come back out as a block the device accepts again.
// Returns whether the block was accepted. Stops the process (a finding) when
// a rule is broken.
bool load_checked(const SnapshotOps& ops, const uint8_t* data, size_t size);
// After the device ran from a loaded state: what it writes now it must accept.
void check_rewrite(const SnapshotOps& ops);

}  // namespace fuzz
