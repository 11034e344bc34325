/* The determinism self-check: at regular intervals it takes a raw snapshot
 * at a safe resume address, records the pad input and the state digests of
 * the following frames, reloads the snapshot several times and re-simulates
 * the same frames with the recorded input, comparing digests frame by frame;
 * each window ends with one PASS or FAIL line on standard error. Switched on
 * by PSX_RB_SELFCHECK; needs the deterministic HLE thread scheduler; off for
 * good once netplay becomes active. Guest (main) thread only. */
#ifndef PSX_SELFCHECK_H
#define PSX_SELFCHECK_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

enum SelfcheckPhase {
    SELFCHECK_OFF = 0,
    SELFCHECK_IDLE = 1,
    SELFCHECK_ARM_SNAP = 2,
    SELFCHECK_RECORD = 3,
    SELFCHECK_ARM_LOAD = 4,
    SELFCHECK_REPLAY = 5
};

/* Session set-up: reads the switches and starts the self-check when asked. */
void psx_selfcheck_init(struct CPUState* cpu, u32 bios_checksum, u32 entry_pc);
/* psx_selfcheck_enabled and psx_selfcheck_poll are declared in savestate.h. */
int psx_selfcheck_defer_present(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_replay_input(void);
int psx_selfcheck_input_locked(void);
void psx_selfcheck_note_pad(u32 slot, u16 buttons, u8 s0, u8 s1, u8 s2, u8 s3, int analog);
int psx_selfcheck_mash_override(u16* word);
/* Once per guest frame after pad sampling; no_new_window keeps a window
 * from starting this frame. */
void psx_selfcheck_finish_frame(int no_new_window);
/* After each present: performs a reload that waited for it. */
void psx_selfcheck_flush_load(void);

/* The current phase, windows passed and failed (tests). */
int psx_selfcheck_phase(void);
u32 psx_selfcheck_windows_passed(void);
u32 psx_selfcheck_windows_failed(void);
/* Back to off with nothing read (tests). */
void psx_selfcheck_reset_for_tests(void);

PSX_EXTERN_C_END

#endif
