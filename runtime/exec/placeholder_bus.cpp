// Placeholder (helper "bus"): neutral execution-side names until the real
// modules land. Weak, so the real definitions replace them.
#include "runtime/exec/placeholder_bus.h"

extern "C" {
__attribute__((weak)) u32 g_debug_last_store_pc = 0;
__attribute__((weak)) u32 g_debug_current_func_addr = 0;
__attribute__((weak)) int fntrace_is_game_started(void) { return 0; }
__attribute__((weak)) i32 g_psx_call_bail = 0;
__attribute__((weak)) PsxBiosImage psx_bios_image;
__attribute__((weak)) const KernelBody *psx_bios_kernel_bodies = nullptr;
__attribute__((weak)) u32 psx_bios_kernel_body_count = 0;
}
