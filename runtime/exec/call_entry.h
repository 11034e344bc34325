/* Call-entry hook: every address the dispatcher runs passes fntrace_record
 * once. It feeds the mod runtime and the text translator, keeps the small
 * dispatch rings and the optional function trace, and detects the hand-over
 * from the BIOS to the game (game start). */
#ifndef PSX_CALL_ENTRY_H
#define PSX_CALL_ENTRY_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

PSX_EXTERN_C_BEGIN

#define PSX_DISP_TAIL_ENTRIES 128u
#define PSX_SPDOM_ENTRIES 512u
#define PSX_FNTRACE_ENTRIES 4194304u
#define PSX_FNTRACE_ARM_MAX 32u

typedef struct PsxDispTailEntry {
    u64 cycle;
    u32 target;
    u32 ra;
    u32 sp;
} PsxDispTailEntry;

typedef struct PsxSpdomEntry {
    u64 seq;
    u64 cycle;
    u32 prev_sp;
    u32 new_sp;
    u32 target;
    u32 ra;
    u32 bios_thread;
    u32 frame;
} PsxSpdomEntry;

/* frame, target, ra, a0, a1, a2, a3, s3, sp */
typedef struct PsxFntraceEntry {
    u32 w[9];
} PsxFntraceEntry;

extern PsxDispTailEntry g_disp_tail[PSX_DISP_TAIL_ENTRIES];
extern u64 g_disp_tail_seq;
extern PsxSpdomEntry g_spdom_ring[PSX_SPDOM_ENTRIES];
extern u64 g_spdom_seq;
/* The function trace is allocated when the first entry is written; null
 * until then. */
extern PsxFntraceEntry* g_fntrace_ring;
extern u64 g_fntrace_seq;
extern i32 g_insn_log_frozen;

void fntrace_record(CPUState* cpu, u32 target);
void fntrace_set_game_range(u32 entry, u32 ignored);
i32 fntrace_is_game_started(void);
void fntrace_mark_game_started(CPUState* cpu);
void fntrace_maybe_mark_game_started(CPUState* cpu, u32 target);

void fntrace_arm(i32 target);
void fntrace_arm_clear(void);
u32 fntrace_arm_count(void);
u32 fntrace_arm_get(u32 index);
void fntrace_arm_from_env(const char* variable);
void fntrace_clear(void);

/* Reads a guest word through the record's word slot (cpu is the CPUState). */
u32 parity_rw_cb(void* cpu, u32 address);

PSX_EXTERN_C_END

#endif
