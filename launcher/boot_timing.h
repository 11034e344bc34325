/* The launcher's boot-timing marks, which start-up also sets. */
#ifndef PSX_LAUNCHER_BOOT_TIMING_H
#define PSX_LAUNCHER_BOOT_TIMING_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Prints "[boot-timing] ..." to standard error when PSX_LAUNCHER_BOOT_TIMING
 * (else LNG_BOOT_TIMING) is on; decided once, at the first call. */
void launcher_boot_timing_mark(const char* text);

PSX_EXTERN_C_END

#endif
