/* The launcher's boot-timing marks, which start-up also sets. */
#ifndef PSX_LAUNCHER_BOOT_TIMING_H
#define PSX_LAUNCHER_BOOT_TIMING_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Prints "[boot-timing] ..." to standard error when PSX_LAUNCHER_BOOT_TIMING
 * (else LNG_BOOT_TIMING) is on; decided once, at the first call. */
void launcher_boot_timing_mark(const char* text);
/* Whether timing is on for these two variable values: PSX_LAUNCHER_BOOT_TIMING
 * decides when it is set and not empty, else LNG_BOOT_TIMING; a value is on
 * when its first character is not '0'. */
int launcher_boot_timing_switch(const char* psx_value, const char* lng_value);

PSX_EXTERN_C_END

#endif
