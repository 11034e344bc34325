/* The guest's top-level run loop and the escapes that restart it. */
#ifndef PSX_SCHEDULER_H
#define PSX_SCHEDULER_H

#include <setjmp.h>

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

PSX_EXTERN_C_BEGIN

enum {
    PSX_SCHED_ESC_NONE = 0,
    PSX_SCHED_ESC_THREAD_SWITCH = 1,
    PSX_SCHED_ESC_RESUME_AT = 2,
    PSX_SCHED_ESC_RUN_FINISHED = 3,
    PSX_SCHED_ESC_RETURN_TO_LOBBY = 4,
    PSX_SCHED_ESC_STRUCTURED_FATAL = 5
};

typedef struct SchedEscape {
    u32 kind;
    u32 target_tcb;
    u32 resume_pc;
} SchedEscape;

#define PSX_SCHED_ESCAPE_RING_ENTRIES 256u

extern SchedEscape g_sched_escape;
extern jmp_buf g_scheduler_jmpbuf;
extern u8 g_in_scheduler_run;
extern i32 g_sched_top_level_resume;
extern i32 g_return_to_lobby_req;
extern u32 g_sched_return_tcb;
/* seq, frame, kind, from tcb, to tcb, 0, pc, r31, r29 */
extern u32 g_sched_escape_ring[PSX_SCHED_ESCAPE_RING_ENTRIES][9];
extern u64 g_sched_escape_seq;

void psx_scheduler_run(CPUState* cpu);
void psx_scheduler_resume_at(u32 pc);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
int psx_is_dispatchable(u32 pc);

/* Appends a thread-switch record to the escape ring. */
void psx_sched_escape_ring_append(CPUState* cpu, u32 from_tcb, u32 to_tcb);

PSX_EXTERN_C_END

#endif
