// The PsxOverlayHooks table and its no-op defaults.
#include "runtime/core/overlay_hooks.h"

#include "runtime/core/hooks.h"

namespace {

// Lets the machine core call overlay services when no overlay module is present. Each default does
// nothing or returns 0, so callers carry on along their non-native path. The installer passes the
// current pointer and the defaults to psx_hooks_install and publishes the table it gets back.
void no_overlay_loader_note_code_write(void) {}
int no_overlay_loader_active_write_check(u32 ram_offset, u32 size) { return 0; }
void no_overlay_loader_resync_validation_after_restore(void) {}
void no_overlay_capture_before_dma(u32 ram_offset, u32 length) {}
void no_overlay_capture_on_dma(u32 ram_offset, u32 length, const u8* bytes) {}
// The 0 says that no native code ran and the CPU record is unchanged, so the caller still has to
// execute pc itself.
int no_overlay_loader_dispatch(CPUState* cpu, u32 pc) { return 0; }
int no_overlay_loader_is_candidate(u32 address) { return 0; }
int no_overlay_loader_call_native(CPUState* cpu, u32 pc) { return 0; }
void no_overlay_loader_shadow_scheduler_escape_fixup(void) {}
void no_overlay_loader_shadow_escape_fixup(u64 epoch) {}
i32 no_overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
int no_overlay_fp_enabled(void) { return 0; }
// Leaves snap unwritten, so its words mean nothing unless the caller filled them before.
void no_overlay_regs_snap(u32* snap, const CPUState* cpu) {}
void no_overlay_fp_log(u32 address, const u32* before, const CPUState* after, int mode) {}

// A member added to PsxOverlayHooks needs an entry here as well: designated initialisers leave an
// omitted one null, and calling it through the default table would crash.
const PsxOverlayHooks k_defaults = {
    .overlay_loader_note_code_write = no_overlay_loader_note_code_write,
    .overlay_loader_active_write_check = no_overlay_loader_active_write_check,
    .overlay_loader_resync_validation_after_restore =
        no_overlay_loader_resync_validation_after_restore,
    .overlay_capture_before_dma = no_overlay_capture_before_dma,
    .overlay_capture_on_dma = no_overlay_capture_on_dma,
    .overlay_loader_dispatch = no_overlay_loader_dispatch,
    .overlay_loader_is_candidate = no_overlay_loader_is_candidate,
    .overlay_loader_call_native = no_overlay_loader_call_native,
    .overlay_loader_shadow_scheduler_escape_fixup = no_overlay_loader_shadow_scheduler_escape_fixup,
    .overlay_loader_shadow_escape_fixup = no_overlay_loader_shadow_escape_fixup,
    .overlay_loader_shadow_native_thread_switch_bail =
        no_overlay_loader_shadow_native_thread_switch_bail,
    .overlay_fp_enabled = no_overlay_fp_enabled,
    .overlay_regs_snap = no_overlay_regs_snap,
    .overlay_fp_log = no_overlay_fp_log,
};
PsxOverlayHooks s_installed;

}  // namespace

extern "C" {

i32 g_psx_overlay_armed = 0;
// Set by constant initialisation, so the table is usable even from another file's start-up code.
const PsxOverlayHooks* g_psx_overlay_hooks = &k_defaults;

void psx_overlay_hooks_install(const PsxOverlayHooks* hooks) {
    g_psx_overlay_hooks = static_cast<const PsxOverlayHooks*>(psx_hooks_install(
        &s_installed, hooks, &k_defaults, g_psx_overlay_hooks, sizeof s_installed));
}

}  // extern "C"
