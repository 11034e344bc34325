/* Runtime code overlays as the bus, the DMA engine, the dispatchers, the
 * interpreter and the escape paths reach them. The overlay module installs
 * the table; the defaults answer as when no overlay library is loaded. The
 * dispatch queries (every interpreted call) are asked only while
 * g_psx_overlay_armed is set, which the loader sets while it has native code. */
#ifndef PSX_OVERLAY_HOOKS_H
#define PSX_OVERLAY_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* Words of a fingerprint register snapshot: GPR 0-31, HI, LO. */
#define OVERLAY_REGS_SNAP_WORDS 34

/* Non-zero while the overlay loader has native code loaded. */
extern i32 g_psx_overlay_armed;

typedef struct PsxOverlayHooks {
    /* A store landed in a watched code page; a store into the code of a running
     * native function (returns the native calls in progress); after a RAM
     * restore every candidate re-verifies its code. */
    void (*overlay_loader_note_code_write)(void);
    int (*overlay_loader_active_write_check)(u32 ram_offset, u32 size);
    void (*overlay_loader_resync_validation_after_restore)(void);
    /* CD-ROM DMA into RAM: before (saves executed pages), after (keeps a copy). */
    void (*overlay_capture_before_dma)(u32 ram_offset, u32 length);
    void (*overlay_capture_on_dma)(u32 ram_offset, u32 length, const u8* bytes);
    /* Dispatch into a loaded native function: 1 when it ran. */
    int (*overlay_loader_dispatch)(struct CPUState* cpu, u32 pc);
    int (*overlay_loader_is_candidate)(u32 address);
    int (*overlay_loader_call_native)(struct CPUState* cpu, u32 pc);
    /* Clean-up on the escapes back to the run loop and out of a handler. */
    void (*overlay_loader_shadow_scheduler_escape_fixup)(void);
    void (*overlay_loader_shadow_escape_fixup)(u64 epoch);
    i32 (*overlay_loader_shadow_native_thread_switch_bail)(void);
    /* The fingerprint log of interpreted and native overlay calls. */
    int (*overlay_fp_enabled)(void);
    void (*overlay_regs_snap)(u32* snap, const struct CPUState* cpu);
    void (*overlay_fp_log)(u32 address, const u32* before, const struct CPUState* after, int mode);
} PsxOverlayHooks;

extern const PsxOverlayHooks* g_psx_overlay_hooks;            /* never null */
void psx_overlay_hooks_install(const PsxOverlayHooks* hooks); /* null restores the no-op defaults */

PSX_EXTERN_C_END

#endif
