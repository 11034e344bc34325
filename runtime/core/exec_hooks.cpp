// The PsxExecHooks table and its no-op defaults.
#include "runtime/core/exec_hooks.h"

#include "runtime/core/hooks.h"

namespace {

// Gives the core and the devices a callable execution-layer table from program start. Until one is
// installed, calls through g_psx_exec_hooks land on these no-ops, so callers need no null check.
i32 no_fntrace_is_game_started(void) { return 0; }
// Hands the caller's value back unchanged, so a read that goes through the hook keeps its result
// when no execution layer is installed.
u32 no_ls_read_hook(u32 address, u32 size, u32 value) { return value; }
void no_ls_write_hook(u32 address, u32 size, u32 value) {}
void no_dirty_ram_ld_delay_discard(void) {}
void no_dirty_ram_irq_ambient_resync_after_restore(void) {}
u32 no_psx_compiled_irq_resume_pc(void) { return 0; }
u32 no_psx_last_irq_check_pc(void) { return 0; }

const PsxExecHooks k_defaults = {
    .fntrace_is_game_started = no_fntrace_is_game_started,
    .ls_read_hook = no_ls_read_hook,
    .ls_write_hook = no_ls_write_hook,
    .dirty_ram_ld_delay_discard = no_dirty_ram_ld_delay_discard,
    .dirty_ram_irq_ambient_resync_after_restore = no_dirty_ram_irq_ambient_resync_after_restore,
    .psx_compiled_irq_resume_pc = no_psx_compiled_irq_resume_pc,
    .psx_last_irq_check_pc = no_psx_last_irq_check_pc,
};
PsxExecHooks s_installed;

}  // namespace

extern "C" {

const PsxExecHooks* g_psx_exec_hooks = &k_defaults;

// The current pointer goes in along with both tables, and whatever psx_hooks_install returns
// becomes the table in use.
void psx_exec_hooks_install(const PsxExecHooks* hooks) {
    g_psx_exec_hooks = static_cast<const PsxExecHooks*>(
        psx_hooks_install(&s_installed, hooks, &k_defaults, g_psx_exec_hooks, sizeof s_installed));
}

}  // extern "C"
