// The PsxStateHooks table and its no-op defaults.
#include "runtime/core/state_hooks.h"

#include "runtime/core/hooks.h"

namespace {

void no_savestate_poll(CPUState* cpu, u32 pc) {}
void no_psx_rewind_poll(CPUState* cpu, u32 pc) {}
void no_psx_selfcheck_poll(CPUState* cpu, u32 pc) {}
i32 no_psx_selfcheck_enabled(void) { return 0; }
void no_boot_state_trigger_capture(CPUState* cpu) {}

// Designated initializers must follow the member order of PsxStateHooks, and a hook left out would
// be null, though psx_selfcheck_enabled_if_armed calls its hook without a test.
const PsxStateHooks k_defaults = {
    .savestate_poll = no_savestate_poll,
    .psx_rewind_poll = no_psx_rewind_poll,
    .psx_selfcheck_poll = no_psx_selfcheck_poll,
    .psx_selfcheck_enabled = no_psx_selfcheck_enabled,
    .boot_state_trigger_capture = no_boot_state_trigger_capture,
};
PsxStateHooks s_installed;

}  // namespace

extern "C" {

i32 g_psx_selfcheck_armed = 0;
// Starts at the defaults, so a poll made before any install still finds a callable table.
const PsxStateHooks* g_psx_state_hooks = &k_defaults;

void psx_state_hooks_install(const PsxStateHooks* hooks) {
    // The installer is untyped, hence the size argument and the cast; the table it returns is the
    // live one from here on.
    g_psx_state_hooks = static_cast<const PsxStateHooks*>(
        psx_hooks_install(&s_installed, hooks, &k_defaults, g_psx_state_hooks, sizeof s_installed));
}

}  // extern "C"
