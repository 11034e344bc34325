/* The widescreen engine's native-wide answers, as the presenters and the
 * OpenGL renderer ask them. Until the engine lands, ws_native_wide_neutral.cpp
 * answers that native-wide rendering is never active for a frame, the
 * flat-backdrop option is off, the textured-edge percent is automatic (0)
 * and the debug-gate counters have nothing to publish. */
#ifndef PSX_RUNTIME_GPU_WS_NATIVE_WIDE_H
#define PSX_RUNTIME_GPU_WS_NATIVE_WIDE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Textured-edge stretch percent of the native-wide margins (0 or below: automatic). */
extern int g_ws_tex_edge_pct;
/* The native-wide flat-backdrop option (0/1). */
int gpu_ws_nw_flat_backdrop_enabled(void);
/* Publishes the debug-gate match counters and zeroes them (once per frame). */
void psx_ws_dbg_gate_frame_snapshot(void);
/* 1 when native-wide rendering is configured and this frame is not shown at 4:3. */
int ws_native_wide_active(void);
/* Extra width in pixels of a native-wide frame (both margins), else 0. */
int ws_nw_extra(void);

PSX_EXTERN_C_END

#endif
