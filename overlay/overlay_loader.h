/* Runtime code overlays as the dispatcher, the interpreter, the memory bus, the
 * DMA engine and the escape paths use them: dispatch and call entries for guest
 * code loaded at run time, shadow-run clean-up, code-write notifications, CD-ROM
 * DMA capture hooks, the fingerprint log, and the callback table handed to
 * native overlay libraries. */
#ifndef PSX_OVERLAY_LOADER_H
#define PSX_OVERLAY_LOADER_H

#include "overlay/overlay_callbacks.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* The table handed to every library's overlay_init (filled at init). */
const OverlayCallbacks* overlay_callbacks(void);

/* ---- The loader: cache index, library loads (start-up worker, then the
 * emulation thread only) ---- */

/* Initialises the loader with the overlay cache root, the game id and the
 * configuration hash, indexes the cache (opening nothing) and reads the
 * dispatcher's switches; the loader is active afterwards. */
void overlay_loader_init(const char* cache_root, const char* game_id, u32 config_hash);
/* Indexes the cache again and preloads BIOS-resident libraries; nothing while
 * inactive, frozen or re-simulating. */
void overlay_loader_rescan(void);
/* Loads every BIOS-resident library whose manifest was indexed whole. */
void overlay_loader_preload_resident(void);
void overlay_loader_set_load_freeze(int on);
/* Forgets every cached "nothing native here" answer (after a state load). */
void overlay_loader_clear_lazy_miss(void);
/* 1 when a library named with this region and checksum matches RAM whole. */
int overlay_loader_has_cached_crc(u32 region, u32 checksum);
void overlay_loader_check_cache(void);
/* The last loader message (each message replaces the one before). */
const char* overlay_loader_last_msg(void);
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
/* Candidates dropped for want of table space. */
u64 overlay_loader_candidate_overflow(void);
u32 overlay_loader_pair_aliases(void);

/* A library that a code provider wrote into the cache while the game runs:
 * prepare checks the path (inside the cache root, a library name, a trusted
 * file) and opens it; commit loads it (candidates registered, 0 when
 * refused); discard closes it. Commit and discard free the handle. */
typedef struct OverlayPublication OverlayPublication;
OverlayPublication* overlay_loader_prepare_published(const char* path);
int overlay_loader_commit_published(OverlayPublication* publication);
void overlay_loader_discard_prepared(OverlayPublication* publication);

/* Adds a guest address to the native blocklist: the count, -1 when full (64). */
int overlay_loader_native_block_add(u32 address);
/* Native execution on or off (off: every candidate is interpreted). */
void overlay_loader_set_native_enabled(int on);
/* Interrupt check points met in native code: calls, suppressed, entered. */
void overlay_loader_get_irq_counters(u64* calls, u64* suppressed, u64* entered);

/* Runs the validated native overlay function for pc when one exists: 1 when
 * it ran (cpu->pc holds the next guest address), 0 when the caller must
 * interpret. */
int overlay_loader_dispatch(struct CPUState* cpu, u32 pc);
/* 1 when the loader is active and the word-aligned RAM address is a known
 * function entry of a loaded overlay library. */
int overlay_loader_is_candidate(u32 address);
/* JAL/JALR from interpreted code: 1 when pc ran natively as a nested call. */
int overlay_loader_call_native(struct CPUState* cpu, u32 pc);
/* On every escape back to the run loop: flushes a running overlay's pending
 * cycles and abandons any comparison run. */
void overlay_loader_shadow_scheduler_escape_fixup(void);
/* When a guest interrupt handler is left by an escape: flushes pending cycles
 * and abandons a shadow run that began at or after this handler epoch. */
void overlay_loader_shadow_escape_fixup(u64 epoch);
/* While a native shadow run is active, requests an unwind and returns 1 so
 * that no thread switch happens now; otherwise 0. */
i32 overlay_loader_shadow_native_thread_switch_bail(void);

/* A store landed in a watched code page. */
void overlay_loader_note_code_write(void);
/* A store into the code of a native function now executing marks it
 * self-modifying; returns the number of native calls in progress. */
int overlay_loader_active_write_check(u32 ram_offset, u32 size);
/* After a RAM restore every candidate re-verifies its code checksum. */
void overlay_loader_resync_validation_after_restore(void);

/* Before a CD-ROM DMA overwrites RAM holding executed code, saves those pages. */
void overlay_capture_before_dma(u32 ram_offset, u32 length);
/* After a CD-ROM DMA into RAM, keeps a copy of the block per address. */
void overlay_capture_on_dma(u32 ram_offset, u32 length, const u8* bytes);

/* Installs the loader's and the capture's hooks into the machine
 * (runtime/core/overlay_hooks.h). */
void psx_overlay_attach(void);

/* ---- Status, as the crash report and the debug server read it ---- */

/* The overlay function being run natively (0 when none). */
u32 overlay_loader_get_inprogress(void);
/* 1 while overlay loads are frozen. */
int overlay_loader_load_frozen(void);
/* Valid candidates registered from loaded libraries. */
int overlay_loader_registered_count(void);
/* Why autocompile runs degraded, null when it does not. */
const char* autocompile_degraded_reason(void);
/* The loader's state; every output is optional, texts are copied with
 * truncation to size - 1, at most checked_cap checked addresses. */
void overlay_loader_get_status(int* active, int* valid_count, int* checked_count, char* cache_dir,
                               size_t cache_dir_size, char* game_id, size_t game_id_size,
                               u32* checked, int checked_cap, int* checked_copied, u32* last_crc,
                               int* last_file_found);
/* The loader's counters; every output is optional. The third word is
 * always 0 (candidates dropped for want of space are counted by
 * overlay_loader_candidate_overflow). */
void overlay_loader_get_counters(u32* loads, u32* invalidations, u32* always_zero,
                                 u64* disp_native, u64* disp_interp, u64* stale_blocked,
                                 u32* smc_pc, u32* smc_addr, u32* smc_size, u32* reloads,
                                 u32* revalidations);

/* The hottest native entry since the last call (address and calls), all
 * counts then zeroed; returns the calls (0 and 0 while counting is off). */
u64 overlay_loader_take_hot_native(u32* address, u64* calls);
/* Shadow runs, divergences and the address of the captured divergence (0
 * when none); every output is optional. */
void overlay_loader_get_shadow_summary(u64* shadow_calls, u64* divergences, u32* first_divergence);
/* The native blocklist: cleared, listed (up to max copied; returns how
 * many are listed) and the dispatches it refused. */
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(u32* out, int max);
u64 overlay_loader_native_block_hits(void);
/* Native execution switch (the same as overlay_loader_set_native_enabled). */
void overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
/* The innermost native function running (0 when none). */
u32 overlay_loader_native_inprogress(void);
/* Interrupt check points in native code: suppressed, or checked on every
 * rate_limit-th call only (0: none); setting zeroes the counters. */
void overlay_loader_set_irq_suppress(int on, u32 rate_limit);
void overlay_loader_get_irq_suppress(int* on, u32* rate_limit, u64* suppressed);
/* Why interrupt check points in native code did not check: inside a call
 * unit, suppressed, nothing pending, SR masked, no delivery needed; and the
 * checks entered. Every output is optional. */
void overlay_loader_get_ci_skip_diag(u64* unit, u64* suppressed, u64* nothing_pending, u64* sr_masked,
                                     u64* no_delivery, u64* entered);
i32 overlay_loader_call_unit_depth(void);
/* The last native function that reported an entry it cannot resume from. */
void overlay_loader_bad_entry_stats(u32* owner, u32* address, u64* count);
/* 1 while calls from the interpreter are deferred call units. */
int overlay_unit_defer_enabled(void);
/* Valid candidates, self-modification blacklists, candidates, libraries, the
 * last code CRC, CRC recalculations, recalculations that missed, and the
 * last CRC again. Every output is optional. */
void overlay_loader_get_reload_debug(int* valid, u64* self_mods, int* candidates, int* libraries, u32* last_crc,
                                     u32* recalcs, u32* misses, u32* last_crc_again);
/* Dispatches that found a candidate's pages unchanged. */
u64 overlay_loader_gen_fastpath(void);
/* The last min(logged, 65,536) fingerprint records, oldest first, as a JSON
 * array; the records written, -1 when the file cannot be opened. */
int overlay_loader_write_fp_file(const char* path);
/* The recent native calls and the registered candidates as JSON, written
 * into buf (brackets always closed); the length snprintf counts. */
int overlay_loader_dump_native_ring(char* buf, int size);
int overlay_loader_dump_candidates(char* buf, int size);
int overlay_loader_dump_candidates_at(u32 address, char* buf, int size);
/* The manifest functions whose entry is address, with the region a lazy
 * load of it would search. */
int overlay_loader_dump_lazy_at(u32 address, char* buf, int size);
/* Shadow diff mode on or off: selected native calls are run by the
 * interpreter first and the native function compared against that run. */
void overlay_loader_set_diff_mode(int on);
/* The shadow runs as JSON (counters and divergence records), and the
 * register detail of the first divergence; each writes into buf, always
 * closes its brackets, and returns the length snprintf counts. */
int overlay_loader_dump_shadow(char* buf, int size);
int overlay_loader_dump_shadow_detail(char* buf, int size);
/* Traces the continuation-passing dispatches of one guest address. */
void overlay_loader_cps_probe_set(u32 address);
/* The trace: address, dispatches seen, the candidate's address (0 when none),
 * its index (-1 none, -2 not yet looked up), its range count (-1 none),
 * whether its code matched (-1 unknown), the outcome (-1 unknown, 0 no
 * candidate, 1 code check failed, 2 ran natively, 3 interpret-only, 4 refused
 * by the switch or the blocklist, 5 held back by shadow diff mode) and the
 * candidates whose ranges hold the address; every output is optional. */
void overlay_loader_cps_probe_get(u32* address, u32* count, u32* found_address, i32* candidate,
                                  i32* range_count, i32* matched, i32* outcome, i32* in_range);
/* Library load time in microseconds: total, longest, last (always 0). */
void overlay_loader_get_load_timing(u64* total_us, u64* max_us, u64* last_us);
/* Autocapture: enabled, triggers, last dispatch-window delta; each optional. */
void overlay_autocapture_get_status(u32* enabled, i32* triggers, u64* last_dispatch_delta);
/* Blocks in the capture's DMA block table (0 to 4,096). */
u32 overlay_capture_count(void);

/* 1 when PSX_OVERLAY_FP_LOG is set, non-empty and not starting with '0'. */
int overlay_fp_enabled(void);
/* Copies GPR 0-31, HI and LO (in that order) into snap. */
void overlay_regs_snap(u32 snap[OVERLAY_REGS_SNAP_WORDS], const struct CPUState* cpu);
/* The fingerprint CRC of the record's GPR 1-31, HI and LO. */
u32 overlay_regs_crc(const struct CPUState* cpu);
/* Appends a fingerprint record (mode 1 native, 0 interpreted). */
void overlay_fp_log(u32 address, const u32 before[OVERLAY_REGS_SNAP_WORDS],
                    const struct CPUState* after, int mode);

PSX_EXTERN_C_END

#endif
