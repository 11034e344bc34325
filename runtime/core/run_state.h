/* State of the run that the core and the devices read and the layers above
 * write: the host frame counter, where the guest is, and the mode flags of
 * the execution layer's checkers and recorders. Each variable is defined in
 * the core because something in the core or a device reads it; its writer is
 * named beside it. Compiles as C11 (generated code reads some of them). */
#ifndef PSX_RUN_STATE_H
#define PSX_RUN_STATE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* Host frame counter: zeroed at session start, incremented once per guest
 * vblank by the presenter's frame work, restored by the self-check. Its low
 * 32 bits are every ring's frame stamp. */
extern u64 s_frame_count;

/* ---- Where the guest is ---- */
/* Guest PC of the last store, written by generated code before each store. */
extern u32 g_debug_last_store_pc;
/* Guest function being run, written by the dispatcher. */
extern u32 g_debug_current_func_addr;
/* Execution phase, written by the interpreter, the overlay dispatch and the
 * GPU; writers restore it. */
extern i32 g_exec_phase;
#define PSX_PHASE_NONE 0
#define PSX_PHASE_INTERP 1
#define PSX_PHASE_OVERLAY 2
#define PSX_PHASE_COMPILED_NESTED 3
#define PSX_PHASE_GP0 4
/* The session's CPU record for debug readers (debug_server_set_cpu), and its
 * r31 / r29 (0 while none is registered). */
extern struct CPUState* debug_cpu_ptr;
u32 debug_guest_ra(void);
u32 debug_guest_sp(void);

/* ---- Guest exception entry ---- */
/* 1 while a guest interrupt handler runs, written by the exception entry. */
extern u8 in_exception;
i32 psx_get_in_exception(void);

/* ---- Execution layer ---- */
/* Unwind request of the dispatcher (read by the idle detector). */
extern i32 g_psx_call_bail;
/* 1 while a precise interpreter slice runs. */
extern i32 g_precise_mode;

/* Lockstep verification: mode 0 off, 1 record, 2 replay; while recording or
 * replaying the bus calls the lockstep hooks (bus hooks). */
extern i32 g_ls_mode;
extern i32 g_ls_replay_active;   /* 1 while a replay runs; nothing is charged */
extern i32 g_ls_suppress_record; /* >0: the bus does not record */

/* Data-shard recorder: while set, the inline loads take the bus's slow path
 * and the bus calls the recorder's note hooks. */
extern i32 g_ds_recording;

/* ---- Diagnostics ---- */
/* The debug server's RAM read watch: while set, RAM word reads are reported
 * to its hook. */
extern i32 g_ram_read_watch_active;
/* Set by the presenter's post-load probe; while set, the device service
 * counts its calls. */
extern i32 g_plp_cycle_diag;

PSX_EXTERN_C_END

#endif
