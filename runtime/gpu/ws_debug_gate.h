/* The widescreen engine's debug gate: while its mode is not 0 the backdrop
 * classifier calls exactly the primitives of one watched class backdrop, so
 * that a game's backdrop can be found by watching what stretches. Only the
 * debug server changes the settings. */
#ifndef PSX_RUNTIME_GPU_WS_DEBUG_GATE_H
#define PSX_RUNTIME_GPU_WS_DEBUG_GATE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Gate modes: 0 off; 1 packet address in [g_dbg_lo, g_dbg_hi] (lo < hi);
 * 2 textured with CLUT g_dbg_clut; 3 textured with texture page
 * g_dbg_clut & 0x1FF; 4 sprite-tagged; 5 textured and untagged; 6 textured;
 * 7 every primitive; 8 untextured. */
extern int g_dbg_mode;
extern u32 g_dbg_lo, g_dbg_hi;
extern u32 g_dbg_clut;
/* Matches in the last published frame, and the sprite-tagged ones of them. */
extern int g_dbg_match_n, g_dbg_match_tagged;

/* Publishes the debug-gate match counters for the diagnostics and zeroes them
 * (once per presented or skipped frame). */
void psx_ws_dbg_gate_frame_snapshot(void);

PSX_EXTERN_C_END

#endif
