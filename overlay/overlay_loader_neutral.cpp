// Overlay loader with no cache loaded: no candidates, so every run-time code
// dispatch and call goes to the interpreter, there is never a native or shadow
// run to clean up, and the fingerprint log is off.
#include "overlay/overlay_loader.h"
#include "runtime/exec/cpu_state.h"

extern "C" {

i32 g_call_unit_depth = 0;
void (*g_overlay_flush_pending_cycles)(void) = nullptr;

int overlay_loader_dispatch(struct CPUState* cpu, u32 pc) {
    (void)cpu;
    (void)pc;
    return 0;
}

int overlay_loader_is_candidate(u32 address) {
    (void)address;
    return 0;
}

int overlay_loader_call_native(struct CPUState* cpu, u32 pc) {
    (void)cpu;
    (void)pc;
    return 0;
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {}

void overlay_loader_shadow_escape_fixup(u64 epoch) { (void)epoch; }

i32 overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }

void overlay_loader_note_code_write(void) {}

int overlay_loader_active_write_check(u32 ram_offset, u32 size) {
    (void)ram_offset;
    (void)size;
    return 0;
}

void overlay_loader_resync_validation_after_restore(void) {}

int overlay_fp_enabled(void) { return 0; }

void overlay_regs_snap(u32 snap[OVERLAY_REGS_SNAP_WORDS], const struct CPUState* cpu) {
    for (int i = 0; i < 32; ++i) snap[i] = cpu->gpr[i];
    snap[32] = cpu->hi;
    snap[33] = cpu->lo;
}

void overlay_fp_log(u32 address, const u32 before[OVERLAY_REGS_SNAP_WORDS],
                    const struct CPUState* after, int mode) {
    (void)address;
    (void)before;
    (void)after;
    (void)mode;
}

}  // extern "C"
