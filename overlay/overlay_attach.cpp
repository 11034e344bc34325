// The overlay loader's and capture's hooks in the machine.
#include "overlay/overlay_loader.h"
#include "runtime/core/overlay_hooks.h"

namespace {
// Collects the loader and capture functions in one constant table and installs it with a single
// call, so the machine reaches the overlay code through pointers. The designated initialisers tie
// each function to the hook of the same name.
const PsxOverlayHooks k_hooks = {
    .overlay_loader_note_code_write = overlay_loader_note_code_write,
    .overlay_loader_active_write_check = overlay_loader_active_write_check,
    .overlay_loader_resync_validation_after_restore = overlay_loader_resync_validation_after_restore,
    .overlay_capture_before_dma = overlay_capture_before_dma,
    .overlay_capture_on_dma = overlay_capture_on_dma,
    .overlay_loader_dispatch = overlay_loader_dispatch,
    .overlay_loader_is_candidate = overlay_loader_is_candidate,
    .overlay_loader_call_native = overlay_loader_call_native,
    .overlay_loader_shadow_scheduler_escape_fixup = overlay_loader_shadow_scheduler_escape_fixup,
    .overlay_loader_shadow_escape_fixup = overlay_loader_shadow_escape_fixup,
    .overlay_loader_shadow_native_thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail,
    .overlay_fp_enabled = overlay_fp_enabled,
    .overlay_regs_snap = overlay_regs_snap,
    .overlay_fp_log = overlay_fp_log,
};
}  // namespace

// The table has static lifetime, so the installed pointer stays valid for the whole run.
extern "C" void psx_overlay_attach(void) { psx_overlay_hooks_install(&k_hooks); }
