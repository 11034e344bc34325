/* Stand-in declarations of the widescreen engine's GTE-facing calls until the
 * engine lands. Delete this pair of files then. */
#ifndef PSX_RUNTIME_GPU_WS_GTE_NEUTRAL_H
#define PSX_RUNTIME_GPU_WS_GTE_NEUTRAL_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

int gpu_ws_precise_nclip_enabled(void);
void psx_ws_note_gte_project(int vertices);
int gpu_pgxp_rederive_enable(void);

PSX_EXTERN_C_END

#endif
