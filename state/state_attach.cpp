// Save states', rewind's, the self-check's and the boot-state capture's hooks
// in the machine.
#include "runtime/core/state_hooks.h"
#include "state/boot_state.h"
#include "state/savestate.h"

namespace {
const PsxStateHooks k_hooks = {
    .savestate_poll = savestate_poll,
    .psx_rewind_poll = psx_rewind_poll,
    .psx_selfcheck_poll = psx_selfcheck_poll,
    .psx_selfcheck_enabled = psx_selfcheck_enabled,
    .boot_state_trigger_capture = boot_state_trigger_capture,
};
}  // namespace

extern "C" void psx_state_attach(void) { psx_state_hooks_install(&k_hooks); }
