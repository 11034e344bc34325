/* Stand-in for the fatal stop and the diagnostics hooks until its owner lands it (then delete this file and its .cpp). */
#ifndef PSX_PLACEHOLDER_EXEC_DIAG_H
#define PSX_PLACEHOLDER_EXEC_DIAG_H
#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"
PSX_EXTERN_C_BEGIN
PSX_NORETURN void psx_fatal_halt(const char* reason);
int parity_trace_is_armed(void);
void parity_trace_record(int kind, u32 pc, u32 ra, u32 sp, u32 target, u32 (*read_word)(CPUState* cpu, u32 address), CPUState* cpu);
void debug_server_trace_dispatch(u32 key);
void psx_crash_trace_dump(const char* reason);
void psx_unknown_dispatch_record(u32 target, u32 key, u32 r31, u32 a0, u32 a1);
PSX_EXTERN_C_END
#endif
