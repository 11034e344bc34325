/* The widescreen engine's backdrop classifier, as the software renderer asks
 * it. Until the engine lands, ws_backdrop_neutral.cpp calls every primitive
 * "not backdrop", so the software renderer never stretches. */
#ifndef PSX_RUNTIME_GPU_WS_BACKDROP_H
#define PSX_RUNTIME_GPU_WS_BACKDROP_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* 0 not backdrop, 1 backdrop, 2 textured edge, for the primitive being drawn. */
int psx_ws_prim_in_backdrop(void);

PSX_EXTERN_C_END

#endif
