/* The widescreen engine's backdrop classifier, as both renderers ask it for
 * the primitive being drawn, and the span of packet addresses it saw. */
#ifndef PSX_RUNTIME_GPU_WS_BACKDROP_H
#define PSX_RUNTIME_GPU_WS_BACKDROP_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* 0 not backdrop, 1 backdrop, 2 textured edge, for the primitive being drawn. */
int psx_ws_prim_in_backdrop(void);

/* Lowest and highest guest packet address classified this frame (the low
 * bound starts at 0xFFFFFFFF), for the diagnostics. */
extern u32 g_bdg_src_lo;
extern u32 g_bdg_src_hi;

PSX_EXTERN_C_END

#endif
