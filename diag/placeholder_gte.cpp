// Neutral stand-in for the fatal stop: reports the reason and exits with
// status 1. Replaced by the diagnostics module's crash-report version.
#include "diag/placeholder_gte.h"

#include <cstdio>
#include <cstdlib>

extern "C" void psx_fatal_halt(const char* reason) {
    std::fprintf(stderr, "FATAL: %s\n", reason ? reason : "(fatal)");
    std::fflush(stderr);
    std::exit(1);
}
