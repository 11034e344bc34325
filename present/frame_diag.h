/* Measurements of the per-vblank frame work, all off unless asked for: the
 * runtime perf report (wall time split into guest work, pacing, overlay
 * autocapture and code-provider polling, with a periodic cadence line), the
 * bench window that measures a fixed range of frames, the ring of load
 * transitions, the stack-profile ring that the crash report embeds and the
 * post-load probe. */
#ifndef PSX_FRAME_DIAG_H
#define PSX_FRAME_DIAG_H

#include <stddef.h>

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* One sample of the counters the perf report differences. */
typedef struct RuntimePerfSample {
    u64 counter;  /* performance counter */
    u64 frame;    /* s_frame_count */
    u64 guest_work, pacer, autocapture, provider_poll; /* the four totals */
    u64 dirty_insns, dirty_dispatches;
    u64 overlay_native, overlay_interp;
    u32 overlay_loads, overlay_invalidations, overlay_unregistered;
    u64 overlay_stale;
    u32 overlay_revalidations;
    u32 hot_native_addr;
    u64 hot_native_calls;
    u64 shadow_runs, shadow_divergences;
    u32 shadow_first_divergence;
    i32 capture_triggers;
    u64 capture_last_dispatch_delta;
    u32 capture_blocks;
} RuntimePerfSample;

typedef struct RuntimePerf {
    u8 initialised;
    u8 enabled;
    u32 interval_ms;   /* cadence report interval (5000; 250..600,000) */
    u64 frequency;     /* performance-counter ticks per second (at least 1) */
    u64 host_work_end; /* counter at the end of the last frame's host work (0 none) */
    u64 guest_work, pacer, autocapture, provider_poll; /* accumulated ticks */
    u8 bench_enabled, bench_started, bench_done;
    u64 bench_start, bench_end; /* frames */
    RuntimePerfSample bench_base;
} RuntimePerf;

extern RuntimePerf g_runtime_perf;

/* Frame work, right after the frame counter moved: first-use set-up from
 * PSX_RUNTIME_PERF_DIAG, PSX_RUNTIME_PERF_DIAG_MS and PSX_BENCH_WINDOW, then
 * (when on) the guest-work accounting, the bench window and the cadence
 * report. */
void runtime_perf_frame_begin(void);
/* Frame work, on every way out of the frame's host work: when on, the end of
 * host work is the counter now. */
void runtime_perf_frame_end(void);
/* Adds ticks the frame work spent pacing (when on). */
void runtime_perf_add_pacer(u64 ticks);
/* Adds ticks the frame work spent in the overlay autocapture tick and in
 * the code provider's poll (when on). */
void runtime_perf_add_autocapture(u64 ticks);
void runtime_perf_add_provider_poll(u64 ticks);
/* Forgets the set-up so the next frame reads the environment again. */
void runtime_perf_reset(void);

/* Load transitions: one entry whenever CD data reading, the game's loading
 * or load acceleration changes. */
typedef struct LoadTransition {
    u32 frame;    /* low 32 bits of s_frame_count */
    u32 host_ms;  /* SDL ticks */
    u16 load_run; /* loading frames in a row, capped at 65535 */
    u8 read;      /* CD data read active */
    u8 load;      /* load in progress */
    u8 turbo;     /* load acceleration on */
} LoadTransition;
#define LOAD_TRANSITION_RING_CAPACITY 512u
/* Called once per frame by the frame work; the first call always records. */
void load_transition_note(int read, int load, int turbo, u32 run);
u64 load_transition_total(void);
/* Copies entry n: 0 when it was never recorded or was overwritten. */
int load_transition_get(u64 n, LoadTransition* out);
/* Empties the ring and forgets the last state, so that the next call
 * records again (tests). */
void load_transition_reset(void);

/* Stack profile: a sample every 128 frames ({frame, 0 KiB}: only the
 * sampling frames are recorded), the newest 512 kept. */
#define STACK_PROFILE_STRIDE 128u
#define STACK_PROFILE_CAPACITY 512u
extern u32 g_stack_frame_now;
extern u32 g_stack_prof_seq;
/* Frame work, once per frame with the frame's number. */
void stack_profile_sample(u32 frame);
/* The profile as JSON; the length as snprintf counts it. The buffer must at
 * least hold the header; samples stop while fewer than 48 bytes remain. */
int stack_profile_json(char* buffer, size_t size);
/* Empties the profile (tests). */
void stack_profile_reset(void);

/* Post-load probe: traces the first 300 frames after a state load (standard
 * error). Arming records the baselines, turns the device-service counters
 * on (g_plp_cycle_diag), resets the OpenGL present probe and prints the
 * armed line; disarming stops it and turns the counters off. */
void post_load_probe_arm(void);
void post_load_probe_disarm(void);
/* Frame work, at the end of every frame's host work while armed: whether
 * load acceleration was on and whether the frame reached its present. */
void post_load_probe_frame_end(int turbo, int reached);

PSX_EXTERN_C_END

#endif
