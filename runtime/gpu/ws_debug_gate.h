/* The widescreen engine's debug-gate counters (matches of the diagnostics'
 * watched primitive classes), as the OpenGL presenter publishes them once per
 * frame. Until the gate is built, ws_debug_gate_neutral.cpp has nothing to
 * publish. */
#ifndef PSX_RUNTIME_GPU_WS_DEBUG_GATE_H
#define PSX_RUNTIME_GPU_WS_DEBUG_GATE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Publishes the debug-gate match counters for the diagnostics and zeroes them
 * (once per presented or skipped frame). */
void psx_ws_dbg_gate_frame_snapshot(void);

PSX_EXTERN_C_END

#endif
