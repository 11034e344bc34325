/* What the host pad sampling asks of the layers above it: the self-check's
 * injected input and pad record, start-up's Start-button diagnostics and the
 * rollback state its capture log reports. Every entry starts as a no-op that
 * answers "nothing here" (no override, switches off); the modules that serve
 * them install their entries from their attach functions once they exist.
 * Whether netplay owns the pads is asked through runtime/core/netplay_hooks.h. */
#ifndef PSX_PAD_HOOKS_H
#define PSX_PAD_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct PsxPadHooks {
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
    /* 1 while the rollback engine holds its tip (the capture log). */
    int (*netplay_rb_tip_holding)(void);
} PsxPadHooks;

extern const PsxPadHooks* g_psx_pad_hooks;            /* never null */
void psx_pad_hooks_install(const PsxPadHooks* hooks); /* null restores the no-op defaults */

PSX_EXTERN_C_END

#endif
