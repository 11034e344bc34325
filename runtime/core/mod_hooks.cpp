// The PsxModHooks table and its no-op defaults.
#include "runtime/core/mod_hooks.h"

#include "runtime/core/hooks.h"

namespace {

// Keeps a table of mod callbacks that can be called with no null check: the pointer starts at
// do-nothing functions, and the installer moves it to whatever psx_hooks_install returns.
void no_mod_runtime_patch_disc_sector(u32 lba, int raw, u8* buffer, u32 size) {}
void no_mod_runtime_on_dispatch(u32 target) {}
void no_psx_mod_function_entry(CPUState* cpu, u32 address) {}
void no_mod_runtime_on_vblank(void) {}

const PsxModHooks k_defaults = {
    .mod_runtime_patch_disc_sector = no_mod_runtime_patch_disc_sector,
    .mod_runtime_on_dispatch = no_mod_runtime_on_dispatch,
    .psx_mod_function_entry = no_psx_mod_function_entry,
    .mod_runtime_on_vblank = no_mod_runtime_on_vblank,
};
PsxModHooks s_installed;

}  // namespace

extern "C" {

i32 g_psx_mod_armed = 0;
const PsxModHooks* g_psx_mod_hooks = &k_defaults;

// Leaves g_psx_mod_armed alone, so installing a table does not by itself start the per-dispatch
// calls.
void psx_mod_hooks_install(const PsxModHooks* hooks) {
    g_psx_mod_hooks = static_cast<const PsxModHooks*>(
        psx_hooks_install(&s_installed, hooks, &k_defaults, g_psx_mod_hooks, sizeof s_installed));
}

}  // extern "C"
