/* What the host pad sampling asks of the layers above it: whether netplay
 * owns the pads, the self-check's injected input and pad record, and the
 * start-up's Start-button diagnostics. Every entry starts as a no-op that
 * answers "nothing here" (no netplay, no override, switches off); start-up
 * installs the entries whose services exist (psx_attach_all). */
#ifndef PSX_PAD_HOOKS_H
#define PSX_PAD_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct PsxPadHooks {
    /* 1 while a netplay session owns the pads. */
    int (*netplay_active)(void);
    /* The self-check's mashing input for pad 1: non-zero with *word set. */
    int (*selfcheck_mash_override)(u16* word);
    /* The pad state handed to the serial port, for the self-check's record. */
    void (*selfcheck_note_pad)(int slot, u16 buttons, u8 lx, u8 ly, u8 rx, u8 ry, int analog);
    /* PSX_START_CONSUMER diagnostics: switch, frame counter, one note per
     * pad word handed over. */
    int (*start_consumer_enabled)(void);
    u32 (*start_consumer_offline_frame)(void);
    void (*start_consumer_note)(int slot, u32 frame, u16 buttons);
    /* PSX_START_BISECT diagnostics: switch and one line per sample (sample
     * values: non-zero pressed, 0 released, negative not available). */
    int (*start_bisect_enabled)(void);
    void (*start_bisect_log)(const char* path, u32 tick, int sdl, int cap, int deb, int sio, int latch,
                             int tip_hold, int resim);
    /* Netplay state the capture log reports. */
    u32 (*netplay_sim_tick)(void);
    int (*netplay_rb_tip_holding)(void);
    int (*netplay_is_resimulating)(void);
} PsxPadHooks;

extern const PsxPadHooks* g_psx_pad_hooks;            /* never null */
void psx_pad_hooks_install(const PsxPadHooks* hooks); /* null restores the no-op defaults */

PSX_EXTERN_C_END

#endif
