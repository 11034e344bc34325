/* What the diagnostics ask of the presenter, which sits above them: the
 * OpenGL renderer's VRAM read-back, the present counters of the freeze
 * dump and the host audio output's state. The presenter installs the table (psx_present_attach); until then
 * there is no renderer read-back and the counters are 0. */
#ifndef PSX_DIAG_PRESENT_HOOKS_H
#define PSX_DIAG_PRESENT_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct PsxDiagPresentHooks {
    /* Reads a VRAM rectangle from the renderer into out (w x h pixels);
     * 1 on success, 0 when it cannot. */
    int (*fbo_peek)(int x, int y, int w, int h, u16* out);
    /* Presents that took too long, and 1 once vsync was given up. */
    int (*present_slow_count)(void);
    int (*present_vsync_disabled)(void);
    /* The host audio output's state (1 when meaningful): ring fill and
     * target in ms, underruns, overflow drops, rate correction, legacy
     * queue mode, host device rate. */
    int (*audio_out_stats)(double* fill_ms, double* target_ms, u64* underruns, u64* overflows, double* correction,
                           int* legacy, int* host_rate);
} PsxDiagPresentHooks;

extern const PsxDiagPresentHooks* g_psx_diag_present_hooks;            /* never null */
void psx_diag_present_hooks_install(const PsxDiagPresentHooks* hooks); /* null restores the defaults */

PSX_EXTERN_C_END

#endif
