// Save states', rewind's, the self-check's and the boot-state capture's hooks
// in the machine, and the self-check's part of the pad sampling.
#include "hostinput/pad_hooks.h"
#include "runtime/core/state_hooks.h"
#include "state/boot_state.h"
#include "state/savestate.h"
#include "state/selfcheck.h"

namespace {
const PsxStateHooks k_hooks = {
    .savestate_poll = savestate_poll,
    .psx_rewind_poll = psx_rewind_poll,
    .psx_selfcheck_poll = psx_selfcheck_poll,
    .psx_selfcheck_enabled = psx_selfcheck_enabled,
    .boot_state_trigger_capture = boot_state_trigger_capture,
};

void note_pad(int slot, u16 buttons, u8 lx, u8 ly, u8 rx, u8 ry, int analog) {
    if (slot >= 0) psx_selfcheck_note_pad((u32)slot, buttons, lx, ly, rx, ry, analog);
}

PsxPadHooks pad_hooks() {
    PsxPadHooks h{};
    h.selfcheck_mash_override = psx_selfcheck_mash_override;
    h.selfcheck_note_pad = note_pad;
    return h;
}
}  // namespace

extern "C" void psx_state_attach(void) {
    psx_state_hooks_install(&k_hooks);
    const PsxPadHooks pads = pad_hooks();
    psx_pad_hooks_install(&pads);
}
