/* Placeholder (helper "interp"): psx_syscall is declared in traps.h but not
 * defined yet; placeholder_interp.cpp gives it a weak, neutral definition
 * (SYSCALL does nothing). Delete both files once the real one lands. */
#ifndef PSX_EXEC_PLACEHOLDER_INTERP_H
#define PSX_EXEC_PLACEHOLDER_INTERP_H
#include "runtime/exec/traps.h"
#endif
