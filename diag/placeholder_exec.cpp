// Neutral stand-in: does nothing and reports nothing happened.
#include "diag/placeholder_exec.h"
extern "C" {
}
#include <cstdio>
#include <cstdlib>
extern "C" {
// A null reason prints as "(fatal)". std::exit does not return, which keeps the header's
// PSX_NORETURN promise, and ends the process with status 1.
void psx_fatal_halt(const char* reason) {
    std::fprintf(stderr, "FATAL: %s\n", reason ? reason : "(fatal)");
    std::fflush(stderr);
    std::exit(1);
}
int parity_trace_is_armed(void) { return 0; }
void parity_trace_record(int, u32, u32, u32, u32, u32 (*)(CPUState*, u32), CPUState*) {}
void debug_server_trace_dispatch(u32) {}
void psx_crash_trace_dump(const char*) {}
void psx_unknown_dispatch_record(u32, u32, u32, u32, u32) {}
}
