// Placeholder (helper "bus"): neutral execution-side names until the real
// modules land. Weak, so the real definitions replace them.
#include "runtime/exec/placeholder_bus.h"

extern "C" {
__attribute__((weak)) i32 g_ls_mode = 0;
__attribute__((weak)) i32 g_ls_replay_active = 0;
__attribute__((weak)) i32 g_ls_suppress_record = 0;
__attribute__((weak)) u32 ls_read_hook(u32, u32, u32 value) { return value; }
__attribute__((weak)) void ls_write_hook(u32, u32, u32) {}
__attribute__((weak)) i32 g_precise_mode = 0;
__attribute__((weak)) u32 g_dirty_ram_exec_page_bitmap[16];
__attribute__((weak)) u32 g_dirty_ram_exec_pc_bitmap[16384];
__attribute__((weak)) u32 g_dirty_ram_dispatch_pc_bitmap[16384];
__attribute__((weak)) void dirty_ram_ld_delay_discard(void) {}
__attribute__((weak)) void dirty_ram_irq_ambient_resync_after_restore(void) {}
}
