/* The widescreen engine's calls as the GTE and the precision code reach them.
 * Until the engine lands, ws_gte_neutral.cpp gives their neutral answers. */
#ifndef PSX_RUNTIME_GPU_WS_GTE_H
#define PSX_RUNTIME_GPU_WS_GTE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

int gpu_ws_precise_nclip_enabled(void);
void psx_ws_note_gte_project(int vertices);
int gpu_pgxp_rederive_enable(void);
/* 1 when the picture is shown as plain 4:3 (no widening applies). */
int gpu_ws_present_native_43(void);

PSX_EXTERN_C_END

#endif
