/* The setup host ("Generate & rebuild") as start-up uses it. */
#ifndef PSX_LAUNCHER_QUORVANE_CODEGEN_HOST_H
#define PSX_LAUNCHER_QUORVANE_CODEGEN_HOST_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Hand-over from a first-run setup build to a built game: an empty hook in
 * this build. */
void psx_game_codegen_forward_if_built(int argc, char** argv);

PSX_EXTERN_C_END

#endif
