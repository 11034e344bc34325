/* Stand-in for the widescreen engine's backdrop classifier until it lands:
 * every primitive is "not backdrop", so the software renderer never
 * stretches. Whoever lands the real function deletes this pair of files. */
#ifndef PSX_RUNTIME_GPU_WS_BACKDROP_NEUTRAL_H
#define PSX_RUNTIME_GPU_WS_BACKDROP_NEUTRAL_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* 0 not backdrop, 1 backdrop, 2 textured edge, for the primitive being drawn. */
int psx_ws_prim_in_backdrop(void);

PSX_EXTERN_C_END

#endif
