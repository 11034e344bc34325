/* Display cadence and wall-clock frame pacing: the choice between the
 * driver's vsync and the wall pacer, the pacer itself, the output schedule of
 * frame interpolation, and the host time and sleep helpers. */
#ifndef PSX_FRAME_PACING_H
#define PSX_FRAME_PACING_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

extern double g_host_refresh_hz;          /* 0 = unknown */
extern i64 g_host_refresh_display_idx;    /* display of the last probe (-2 at start) */
extern u64 g_host_refresh_last_probe_ms;  /* SDL ticks of the last probe (0 = never) */
extern u8 g_netplay_vsync_forced_off;
/* The highest netplay simulation tick presented while re-simulating; a
 * catch-up frame at or below it is not presented again. Start-up resets it
 * before a netplay session starts. */
extern u32 s_netplay_present_sim_watermark;
extern int g_present_vsync_disabled;      /* vsync given up after slow presents */
extern u64 s_frame_pacer;                 /* next deadline in counter ticks; 0 = not started */

/* The clock the pacer reads and sleeps with; by default SDL's performance
 * counter and psx_host_sleep_ms. Tests install their own. */
typedef struct HostClock {
    u64 (*counter)(void);
    u64 (*frequency)(void);
    void (*sleep_ms)(u32 ms);
} HostClock;
/* Installs a clock (null restores the default one). */
void host_clock_set(const HostClock* clock);
/* The installed clock's counter and frequency. */
u64 host_clock_counter(void);
u64 host_clock_frequency(void);
void host_clock_sleep_ms(u32 ms);

void refresh_host_display_cadence(int force, int probe_now);
/* The cadence decision for a probed display and refresh, as
 * refresh_host_display_cadence makes it after reading SDL (now = SDL ticks). */
void host_display_cadence_apply(u64 now, i64 display, double refresh_hz, int force, int probe_now);
int present_effective_swap_interval(void);
/* Hands the effective swap interval to the active presenter and the latency ring. */
void present_apply_swap_interval(void);
int psx_present_vsync_owns_cadence(void);
int host_driver_vsync_unreliable(void);
/* Forgets the cached answer of host_driver_vsync_unreliable (tests). */
void host_driver_vsync_reset_cache(void);
int present_should_wall_pace(void);
void frame_pacer_wait(u64* deadline, double period_ms);
u32 frame_pacing_sleep_ms(u64 now, u64 deadline, u64 frequency, u64 max_ticks);

typedef struct FrameInterpolationSchedule {
    double source_end;   /* end of the current source frame (start of the next) */
    double next_output;  /* next output time */
    double start;        /* current source frame's start */
    double end;          /* current source frame's end */
    double interval;     /* output interval */
} FrameInterpolationSchedule;

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s);
int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, u64 now_ticks,
                                       u64 ticks_per_second, double source_hz, double target_hz);
int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, u64 now_ticks,
                                      u64* out_time, float* out_alpha);
u64 frame_interpolation_schedule_end(const FrameInterpolationSchedule* s);

u64 psx_host_mono_ms(void);
void psx_host_sleep_ms(u32 ms);
void psx_host_sleep_micros(u64 us);

PSX_EXTERN_C_END

#endif
