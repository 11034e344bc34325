// Neutral placeholders (weak) for diagnostics services; the real definitions
// replace them when diagnostics land.
#include "diag/placeholder_gpu.h"

#include <cstdio>
#include <cstdlib>

extern "C" {
__attribute__((weak)) void psx_fatal_halt(const char* reason) {
    std::fprintf(stderr, "FATAL: %s\n", reason ? reason : "(fatal)");
    std::fflush(stderr);
    std::exit(1);
}
__attribute__((weak)) void event_ring_record_aux(int, u8, u32) {}
__attribute__((weak)) CPUState* debug_cpu_ptr = nullptr;
__attribute__((weak)) u32 debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
__attribute__((weak)) u32 debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }
}
