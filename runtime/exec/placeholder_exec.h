/* The fallback interpreter's entry points have landed; this header only
 * forwards to runtime/exec/dirty_ram_interp.h until its includers name it
 * directly. */
#ifndef PSX_EXEC_PLACEHOLDER_EXEC_H
#define PSX_EXEC_PLACEHOLDER_EXEC_H
#include "runtime/exec/dirty_ram_interp.h"
#endif
