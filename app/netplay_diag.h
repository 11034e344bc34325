/* Start-button diagnostics: how the Start button travels from the host to
 * the guest, offline and (with a transport) online. Each switch is read once
 * from its environment variable, on only for exactly "1", and announced on
 * standard error the first time it is found on. */
#ifndef PSX_APP_NETPLAY_DIAG_H
#define PSX_APP_NETPLAY_DIAG_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

int psx_start_bisect_enabled(void);                /* PSX_START_BISECT */
int psx_start_bisect_no_gc_update_in_admit(void);  /* PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT */
int psx_start_bisect_no_tiphold_capture(void);     /* PSX_START_BISECT_NO_TIPHOLD_CAPTURE */
int psx_start_bisect_no_catchup(void);             /* PSX_START_BISECT_NO_CATCHUP */
int psx_start_bisect_no_replay_produce(void);      /* PSX_START_BISECT_NO_REPLAY_PRODUCE */
int psx_start_bisect_spin_log(void);               /* PSX_START_BISECT_SPIN (not announced) */
/* One sample line while PSX_START_BISECT is on; a negative sample prints
 * "na". */
void psx_start_bisect_log(const char* path, u32 tick, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim);

int psx_start_consumer_enabled(void); /* PSX_START_CONSUMER */
/* 0 while off; else the next offline frame number, from 1. */
u32 psx_start_consumer_offline_frame(void);
/* One line per Start edge of a pad word handed to the serial port (slots 0
 * and 1; the first note of a slot always prints). */
void psx_start_consumer_note(int slot, u32 tick, u16 buttons);

/* Forgets the cached switches and the counters (tests). */
void psx_start_diag_reset(void);

PSX_EXTERN_C_END

#endif
