// state_kill_writer ROOT FIRST: saves the machine into save-state slots 0
// and 1 of ROOT over and over, each save with a new generation number in
// RAM (starting at FIRST), and prints "saved G" once generation G is
// complete (state file and thumbnail). Runs until killed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/spu.h"
#include "runtime/core/memory.h"
#include "state/boot_state.h"
#include "state/savestate.h"
#include "state_test_machine.h"

using namespace statetest;

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    CPUState cpu{};
    machine_reset(cpu, 11);
    // Mostly empty memory: each save is quick, so that the trials are many.
    std::memset(memory_get_ram_ptr() + 0x10000, 0, PSX_RAM_SIZE - 0x10000);
    std::memset(spu_get_ram_ptr(), 0, spu_get_ram_bytes());
    savestate_configure(argv[1], kBios, kEntry, "openbios", kBios);
    for (unsigned g = (unsigned)std::strtoul(argv[2], nullptr, 10);; ++g) {
        std::memcpy(memory_get_ram_ptr(), &g, sizeof g);
        char path[1024];
        const int slot = (int)(g % 2);
        if (!savestate_slot_path(slot, path, sizeof path) || !boot_state_save(&cpu, kBios, kEntry, path) ||
            !savestate_capture_thumb(slot))
            return 1;
        std::printf("saved %u\n", g);
        std::fflush(stdout);
    }
}
