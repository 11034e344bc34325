/* Interface of a stand-alone MIPS interpreter with breakpoints and an
 * instruction trace, meant for a debugging build. This build leaves that
 * interpreter out: every function answers "nothing happened" (the
 * interpreter that runs guest code without a generated function is the
 * fallback interpreter of the dispatcher). */
#ifndef PSX_INTERP_API_H
#define PSX_INTERP_API_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

PSX_EXTERN_C_BEGIN

/* One instruction of the trace. */
typedef struct InterpTraceEntry {
    u32 pc;
    u32 insn;
} InterpTraceEntry;

#define INTERP_NO_BREAKPOINT 0xFFFFFFFFu

void interp_init(CPUState* cpu);
/* Executes one instruction; returns the instructions executed (0 here). */
int interp_step(CPUState* cpu);
/* Executes up to max_steps instructions; returns the number executed (0). */
int interp_run(CPUState* cpu, u32 max_steps);
/* 1 when the last step stopped at a breakpoint (never here). */
int interp_hit_breakpoint(void);
/* Adds a breakpoint; returns its slot or INTERP_NO_BREAKPOINT (always here). */
u32 interp_break_add(u32 address);
/* Removes a breakpoint; returns 1 when one was removed (0 here). */
int interp_break_remove(u32 address);
void interp_break_clear_all(void);
void interp_trace_enable(int on);
u32 interp_trace_count(void);
/* The trace entry at index, null when there is none (always here). */
const InterpTraceEntry* interp_trace_get(u32 index);

PSX_EXTERN_C_END

#endif
