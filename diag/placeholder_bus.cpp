// Placeholder (helper "bus"): neutral diagnostics until the real module lands.
#include "diag/placeholder_bus.h"

#include <cstdio>
#include <cstdlib>

extern "C" {

void psx_fatal_halt(const char *reason) {
    std::fprintf(stderr, "FATAL: %s\n", reason ? reason : "(fatal)");
    std::fflush(stderr);
    std::exit(1);
}
void event_ring_record(int, u8) {}
void event_ring_record_aux(int, u8, u32) {}
void device_trace_note(i32, i32) {}
void debug_server_trace_write_check(u32, u32, u32, u32) {}
void debug_server_trace_mmio_read(u32, u32, u32) {}
void debug_server_trace_mmio_write(u32, u32, u32) {}
void debug_server_trace_ram_read_watch(u32, u32) {}
i32 g_ram_read_watch_active = 0;
void parity_trace_note_write(u32, u32, u32) {}
int card_data_writes_check(u32, u32, int) { return 0; }
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
CPUState *debug_cpu_ptr = nullptr;
}
