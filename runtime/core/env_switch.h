/* Environment switches, read the same way everywhere. Each call reads the
 * environment afresh: callers that sit on a hot path keep the answer in a
 * static of their own and read it once. */
#ifndef PSX_ENV_SWITCH_H
#define PSX_ENV_SWITCH_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Unset or empty: fallback. Any other value: 0 when it starts with '0', else 1
 * ("0", "01" and "0x10" are off; "1", "10" and "yes" are on). */
int psx_env_flag(const char* name, int fallback);

/* 1 only when the variable's value starts with '1' ("1", "10", "1x"); unset,
 * empty, "0" and "yes" are 0. */
int psx_env_on_if_1(const char* name);

/* Unset or empty: fallback, as given. Any other value: its leading decimal
 * number (strtol, base 10: "0x10" is 0, "01" is 1, "-5" is -5, no digits is
 * 0), clamped to [min, max]. */
long psx_env_long(const char* name, long fallback, long min, long max);

PSX_EXTERN_C_END

#endif
