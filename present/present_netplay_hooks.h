/* What the frame work and the presenter ask of a netplay session running
 * above them: whether the next frame is admitted, what the rollback engine
 * holds back, the soft exit, the split-screen view of the local player and
 * the notes the session's timing keeps. The netplay front installs the table
 * (psx_netplay_attach); the defaults answer as when no session runs: a frame
 * is admitted at once, nothing is held or cropped and nothing is noted.
 *
 * Whether a session runs is asked of runtime/core/netplay_hooks.h
 * (psx_netplay_active_if_armed), as are its simulation tick and whether it
 * re-simulates. The frame work and the presenter call this table only while
 * g_psx_netplay_armed is set (dual_quality: while a netplay presentation lock
 * is set, sw_present.h), so a program without a session pays one test per
 * frame. */
#ifndef PSX_PRESENT_NETPLAY_HOOKS_H
#define PSX_PRESENT_NETPLAY_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* The session's timing since the last FPS readout, in performance-counter
 * ticks of the host clock. */
typedef struct PsxPresentNetplayTiming {
    u64 frames;       /* frames timed */
    u64 guest_ticks;  /* in the guest between two admits */
    u64 admit_ticks;  /* waiting inside the admit barrier */
    u64 replay_ticks; /* simulation ticks the rollback engine replayed */
    u32 gap_p95_ms;   /* 95th percentile of the gaps between presents */
    u32 gap_max_ms;   /* the longest gap */
} PsxPresentNetplayTiming;

typedef struct PsxPresentNetplayHooks {
    /* ---- After a netplay frame (the vblank callback) ---- */
    /* Waits until the next simulation tick is admitted (or a soft exit
     * asked for the return to the lobby). */
    void (*admit_frame)(void);
    /* Carries out a rollback resume that waited for the frame's end. */
    void (*flush_resume)(void);
    /* 1 while the rollback engine holds the tip: nothing is paced. */
    int (*tip_held)(void);
    /* Frames the session wants run without pacing to catch up, and taking
     * one of them. */
    int (*catchup_budget)(void);
    void (*catchup_take_frame)(void);

    /* ---- The frame work ---- */
    /* 1 while the session waits for a state load shared by the peers. */
    int (*in_load_barrier)(void);
    /* The pad step of a netplay frame: the session feeds the pads. */
    void (*finish_frame)(void);
    /* Ends the session for the reason given (a closed window, Escape). */
    int (*soft_exit)(const char* reason);
    /* Fills *out and starts the timing over; 0 (nothing written) while the
     * timing is off or no frame was timed. */
    int (*timing_take)(PsxPresentNetplayTiming* out);
    /* Re-simulated frames: the confirmed frames still to replay, whether
     * rollback media (a movie) is playing, and whether a catch-up frame may
     * be shown live for that remainder. */
    u32 (*replay_remaining)(void);
    int (*replay_media_active)(void);
    int (*replay_present_live)(u32 remaining);
    /* Shows the last picture again (at most once per frame period). */
    void (*hold_last_present)(void);

    /* ---- The present ---- */
    /* The local player's half of a split screen (0 or 1), else -1. */
    int (*local_view_slot)(void);
    /* Keeps only the local half of a staged picture: 1 when it did, with
     * *width halved. */
    int (*crop_to_local_view)(u32* pixels, i32* width, i32 height);
    /* 1 when a picture may be staged scaled although a netplay lock is set
     * (OpenGL presents a second, scaled raster). */
    int (*dual_quality)(void);
    /* A picture was shown. */
    void (*present_noted)(void);
} PsxPresentNetplayHooks;

extern const PsxPresentNetplayHooks* g_psx_present_netplay_hooks;            /* never null */
void psx_present_netplay_hooks_install(const PsxPresentNetplayHooks* hooks); /* null restores the defaults */

PSX_EXTERN_C_END

#endif
