/* Launcher services that start-up calls before the launcher exists in this
 * build: the boot-timing marks and the first-run setup hand-over hook
 * (weak definitions; the launcher's own replace them). */
#ifndef PSX_LAUNCHER_LAUNCHER_NEUTRAL_H
#define PSX_LAUNCHER_LAUNCHER_NEUTRAL_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Prints "[boot-timing] ..." to standard error when PSX_LAUNCHER_BOOT_TIMING
 * (else LNG_BOOT_TIMING) is on; decided once, at the first call. */
void launcher_boot_timing_mark(const char* text);
/* Hand-over from a first-run setup build to a built game: nothing here. */
void psx_game_codegen_forward_if_built(int argc, char** argv);

PSX_EXTERN_C_END

#endif
