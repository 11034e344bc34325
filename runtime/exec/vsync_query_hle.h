/* VSync-query replacement: one configured guest function, the library
 * routine games poll for the vertical-blank counter while they wait for the
 * disc, run natively with the register, memory and cycle effects of its
 * compiled form along the query path; while a disc load is in progress and
 * the call comes from a listed call site the guest clock first jumps to the
 * next device event. The game dispatcher offers every compiled call to
 * psx_vsync_query_hle_try first. Dormant in the program: nothing calls
 * psx_vsync_query_hle_configure. Guest thread only. */
#ifndef PSX_EXEC_VSYNC_QUERY_HLE_H
#define PSX_EXEC_VSYNC_QUERY_HLE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

#define PSX_VSYNC_QUERY_MAX_SITES 48

/* 1 when address is the configured function and the call was handled (the
 * caller skips the compiled function); 0 otherwise. */
int psx_vsync_query_hle_try(struct CPUState* cpu, u32 address);
void psx_vsync_query_hle_configure(u32 func, u32 counter, u32 gpustat_ptr, u32 timer1_ptr, u32 timer1_cache);
void psx_vsync_query_hle_set_enabled(int on);
void psx_vsync_query_hle_set_horizon_enabled(int on);
void psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);
/* Appends a call site (a return address) unless it is 0, listed or the
 * list is full. */
void psx_vsync_query_hle_add_event_horizon_site(u32 site);
void psx_vsync_query_hle_add_extra_event_horizon_site(u32 site);
/* The switches and counters as JSON members (snprintf rules). */
int psx_vsync_query_hle_stats_json(char* buf, size_t size);
/* Skip-ahead hits and skipped cycles of both lists together; either may be null. */
void psx_vsync_query_hle_horizon_totals(u64* hits, u64* cycles);
/* Configuration, lists, switches and counters back to their initial values (tests). */
void psx_vsync_query_hle_reset(void);

PSX_EXTERN_C_END

#endif
