/* The netplay glue of the frame loop: the lockstep admit barrier, the hold
 * that re-presents the last picture while the guest waits, the split-screen
 * crop to the local half, present-gap statistics, the local view's aspect
 * and the soft exit. With the transport absent netplay is never active, so
 * the barrier returns at once and the crop and gap functions do nothing. */
#ifndef PSX_APP_NETPLAY_GLUE_H
#define PSX_APP_NETPLAY_GLUE_H

#include "present/present_netplay_hooks.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Local split-screen aspect: 0 none, 1 16:9, 2 21:9, 3 adaptive. */
extern i32 g_netplay_local_viewport_aspect;
/* The session was started from the launcher's lobby. */
extern i32 g_netplay_from_lobby;

void netplay_barrier_admit(void);
void netplay_hold_last_present_tick(void);
/* The hold's period: the frame period rounded to whole milliseconds,
 * clamped to 8..33. */
u32 netplay_hold_period_ms(double frame_period_ms);
int netplay_replay_catchup_should_live_present(u32 frames_remaining);
int netplay_local_viewport_slot(void);
int crop_present_to_netplay_local_viewport(u32* pixels, i32* width, i32 height);
/* Moves slot's half of each row to the row's start (rows width / 2 wide;
 * slot 1 starts at width - width / 2) and sets *width to the half. */
void crop_rows_to_half(u32* pixels, i32* width, i32 height, int slot);
int netplay_timing_on(void);
void netplay_note_present(void);
/* Records the gap since the last present at now (SDL milliseconds; at most
 * 128 kept) and makes now the last present. */
void netplay_gap_note_at(u64 now_ms);
/* 95th percentile and maximum of the stored gaps (0 and 0 with none); the
 * list is emptied. */
void netplay_present_gap_stats(u32* p95, u32* max);
/* With the timing on and frames timed: the timing totals, the replayed
 * ticks and the gap statistics into *out, the totals zeroed, 1; else 0. */
int netplay_timing_take(PsxPresentNetplayTiming* out);
int netplay_soft_exit(const char* reason);
int netplay_gl_dual_quality(void);
/* Clears the netplay presentation flags (software GPU locked, OpenGL dual
 * present, native simulation scale) and leaves the OpenGL renderer's dual
 * mode (a session returns to the lobby). */
void netplay_clear_presentation(void);
void apply_netplay_local_viewport_aspect(int enable);
void psx_frontend_netplay_force_sw_gpu(void);

PSX_EXTERN_C_END

#endif
