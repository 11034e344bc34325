// Neutral stand-ins (see placeholder_exec.h): a plain cycle counter without
// devices, loads through the CPU record's slots, no instruction cache, and a
// code guard that reports every page clean and the kernel copy intact.
#include "runtime/core/placeholder_exec.h"
#include "runtime/core/placeholder_mdec.h"

#include "diag/debug_server.h"

extern "C" {

i32 g_psx_cyc_bb_defer = 0;
u32 g_psx_cyc_batch = 0;
i32 psx_in_device_service = 0;
// The count itself is the cycle core's psx_cycle_count (declared, and
// defined weakly, beside the MDEC's stand-in); the batch is ours.
__attribute__((weak)) u64 psx_get_cycle_count(void) { return psx_cycle_count + g_psx_cyc_batch; }
void psx_advance_cycles(u64 cycles) {
    psx_cycle_count += g_psx_cyc_batch + (u32)cycles;
    g_psx_cyc_batch = 0;
}
void psx_cyc_step(CPUState*, u32) { g_psx_cyc_batch += 1; }
void psx_cyc_batch_flush(void) {
    psx_cycle_count += g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
}
u32 psx_cyc_load_word(CPUState* cpu, u32 address, u32, u32) {
    g_psx_cyc_batch += 1;
    return cpu->read_word ? cpu->read_word(address) : 0;
}
void psx_icache_fetch(CPUState*, u32) {}
u32 psx_read_word(u32) { return 0; }

int dirty_ram_text_native_ok(u32) { return 1; }
int dirty_ram_is_dirty(u32) { return 0; }
int psx_kernel_bless_dispatchable(u32) { return 1; }
int dirty_ram_text_native_ok_ranges_from(const u32* pairs, u32 count, u32) {
    return pairs != nullptr && count != 0;
}
int dirty_ram_text_native_ok_ranges(const u32* pairs, u32 count) {
    return dirty_ram_text_native_ok_ranges_from(pairs, count, 0);
}
int dirty_ram_text_image_registered(void) { return 0; }
void dirty_ram_clear_image_baseline(void) {}
void memory_clear_low_boot_scratch(void) {}

void psx_check_interrupts(CPUState*) {}
void psx_check_interrupts_at(CPUState*, u32) {}
void psx_check_interrupts_dispatch_entry(CPUState*, u32) {}
void psx_rfe_escape_check(CPUState*) {}
void psx_irq_arm_compiled_resume_pc(u32) {}
int psx_get_in_exception(void) { return 0; }
// No handler ever runs here, so there is no handler frame to leave.
void psx_exception_longjmp(void) { psx_fatal_halt("exception escape with no handler running"); }
void psx_irq_refresh_cause_ip2(void) {}

}
