// Runs one guest program under the headless runner and prints one line that
// sums up how it ended: its status, guest cycles, hashes of its text, RAM,
// registers at exit and picture, and how many instructions went through the interpreter. Built
// twice by the lockstep tests: without a game layer (everything interpreted)
// and with the program's translated layer linked (native). --every-pass
// runs every pass of every loop one by one, each with its check point (no
// spin-loop skip, no passes counted at once).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "guest_runner.h"
#include "runtime/core/memory.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/spin_skip.h"

static unsigned long long fnv(const unsigned char* p, size_t n) {
    unsigned long long h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "--every-pass")) {
        std::fprintf(stderr, "usage: %s PROGRAM.EXE FRAMES [--every-pass]\n", argv[0]);
        return 2;
    }
    if (argc == 4) {
        psx_spin_skip_set_enabled(0);
        psx_chain_passes_set_enabled(0);
    }
    GuestRunResult r;
    const bool finished = guest_run(argv[1], std::atoi(argv[2]), r);
    std::fwrite(r.text.data(), 1, r.text.size(), stderr);
    if (!finished) {
        std::fprintf(stderr, "run did not finish: %s\n", r.error.c_str());
        return 1;
    }
    std::printf("status=%d cycles=%llu text=%016llx ram=%016llx regs=%016llx image=%016llx "
                "interpreted=%llu spin_skips=%llu chain_passes=%llu\n",
                r.status, (unsigned long long)r.cycles,
                fnv((const unsigned char*)r.text.data(), r.text.size()),
                fnv(memory_get_ram_ptr(), PSX_RAM_SIZE),
                fnv((const unsigned char*)r.regs, sizeof r.regs), (unsigned long long)guest_image_hash(r),
                (unsigned long long)g_dirty_ram_insns_run, (unsigned long long)psx_spin_skipped_passes(),
                (unsigned long long)g_psx_chain_passes_counted);
    return 0;
}
