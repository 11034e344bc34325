// The mod runtime's hooks in the machine.
#include "mods/mod_runtime.h"
#include "runtime/core/mod_hooks.h"

namespace {
// Puts the mod runtime's entry points into one constant table for psx_mods_attach to install;
// being static, the table outlives the call that hands over its address.
const PsxModHooks k_hooks = {
    .mod_runtime_patch_disc_sector = mod_runtime_patch_disc_sector,
    .mod_runtime_on_dispatch = mod_runtime_on_dispatch,
    .psx_mod_function_entry = psx_mod_function_entry,
    .mod_runtime_on_vblank = mod_runtime_on_vblank,
};
}  // namespace

extern "C" void psx_mods_attach(void) { psx_mod_hooks_install(&k_hooks); }
