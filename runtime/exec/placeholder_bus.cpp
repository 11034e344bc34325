// Placeholder (helper "bus"): neutral execution-side names until the real
// modules land.
#include "runtime/exec/placeholder_bus.h"

extern "C" {
i32 g_ls_mode = 0;
i32 g_ls_replay_active = 0;
i32 g_ls_suppress_record = 0;
u32 ls_read_hook(u32, u32, u32 value) { return value; }
void ls_write_hook(u32, u32, u32) {}
u32 g_debug_last_store_pc = 0;
u32 g_debug_current_func_addr = 0;
int fntrace_is_game_started(void) { return 0; }
i32 g_psx_call_bail = 0;
i32 g_precise_mode = 0;
u32 g_dirty_ram_exec_page_bitmap[16];
u32 g_dirty_ram_exec_pc_bitmap[16384];
u32 g_dirty_ram_dispatch_pc_bitmap[16384];
void dirty_ram_ld_delay_discard(void) {}
void dirty_ram_irq_ambient_resync_after_restore(void) {}
PsxBiosImage psx_bios_image;
const KernelBody *psx_bios_kernel_bodies = nullptr;
u32 psx_bios_kernel_body_count = 0;
}
