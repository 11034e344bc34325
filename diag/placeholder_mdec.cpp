// Placeholder program stop (see placeholder_mdec.h); weak so the real debug
// server's definition replaces it.
#include "diag/placeholder_mdec.h"

#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((weak)) void psx_fatal_halt(const char* reason) {
    std::fprintf(stderr, "FATAL: %s\n", reason && *reason ? reason : "(fatal)");
    std::fflush(stderr);
    std::exit(1);
}
