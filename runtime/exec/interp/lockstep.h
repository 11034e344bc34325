/* Lockstep verification: a trace of every guest memory access of one run,
 * replayed under a second run of the same code. While a replay runs the
 * memory bus answers reads from the trace and only compares writes, so the
 * second run has no side effects and sees exactly the first run's inputs.
 *
 * Users: the shadow record/replay of the overlay loader's diff mode, frame
 * lockstep (each compiled block re-run by the interpreter) and function
 * lockstep (a whole compiled call re-run from its entry state). */
#ifndef PSX_LOCKSTEP_H
#define PSX_LOCKSTEP_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/run_state.h"

PSX_EXTERN_C_BEGIN

#define PSX_LS_OFF 0
#define PSX_LS_RECORD 1
#define PSX_LS_REPLAY 2

extern i32 g_ls_dirty_observe;   /* nonzero: frame lockstep records no block */

#define PSX_LS_TRACE_ENTRIES 65536u
#define PSX_LS_DIVERGE_TRACE 48u

typedef struct LsTraceEntry {
    u8 kind;   /* 0 read, 1 write */
    u8 size;   /* 1, 2 or 4 */
    u32 address;
    u32 value;
} LsTraceEntry;

/* Mismatch kinds of a replay. */
#define PSX_LS_MISMATCH_NONE 0
#define PSX_LS_MISMATCH_READ_ADDR 1
#define PSX_LS_MISMATCH_WRITE_ADDR 2
#define PSX_LS_MISMATCH_WRITE_VALUE 3

/* Bus hooks: in replay mode instead of the access, in record mode beside
 * it. The read hook returns the value the bus must use. */
u32 ls_read_hook(u32 address, u32 size, u32 value);
void ls_write_hook(u32 address, u32 size, u32 value);

/* Shadow protocol of the overlay loader. */
int ls_shadow_record_begin(void);
int ls_shadow_record_end(i32* entries, int* exception_seen);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(i32* index, i32* kind, u32* pc, u32* address, u32* expected,
                         u32* actual);
void ls_shadow_abort(void);
void ls_note_exception_entry(void);
void ls_suppress_begin(void);
void ls_suppress_end(void);

/* Trace inspection (diagnostics and tests). */
i32 ls_trace_count(void);
const LsTraceEntry* ls_trace_entry(i32 index);
/* The instruction being replayed, for mismatch reports. */
void ls_set_replay_pc(u32 pc);

/* Debug-server controls. */
void ls_set_window(u32 first, u32 last);
void ls_set_record_only(int flag);
void ls_func_set_window(u32 first, u32 last);
void ls_func_set_record_only(int flag);
size_t ls_get_diverge_json(char* buffer, size_t size);
size_t ls_get_func_json(char* buffer, size_t size);

/* Block-leader and function entry/exit probes. */
void ls_at_leader(u32 block, const CPUState* snapshot);
void ls_func_enter(u32 address, int flag);
void ls_func_exit(u32 address, CPUState* cpu, int handled);

PSX_EXTERN_C_END

#endif
