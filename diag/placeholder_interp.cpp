// Placeholder (helper "interp"): weak, neutral diagnostics services until
// diag/debug_server.h lands.
#include "diag/placeholder_interp.h"

#include <cstdio>
#include <cstdlib>

extern "C" {
#if !__has_include("diag/debug_server.h")
__attribute__((weak)) void psx_fatal_halt(const char* reason) {
    std::fprintf(stderr, "fatal: %s\n", reason ? reason : "(fatal)");
    std::exit(1);
}
__attribute__((weak)) void debug_server_poll(void) {}
__attribute__((weak)) void debug_server_wait_if_paused(void) {}
#endif
}
