/* Side features of the GTE's perspective and winding commands: the precision
 * shadow brackets and hooks, the geometry-correction cache (integer screen
 * position -> last precise 16.16 position) and the projection widening used
 * by widescreen (anamorphic squash and far-geometry dome expansion).
 * Nothing here changes a GTE register. */
#ifndef PSX_GTE_PRECISION_H
#define PSX_GTE_PRECISION_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* ---- Precision shadow brackets and hooks ---- */

/* SWC2 hook, called after the store: registers 12-15 carry their shadow into
 * the stored word's memory shadow. */
void gte_precision_store_word(u32 address, u32 reg);
/* 0 while a speculative section is open, else pgxp_load_precise_word. */
int gte_precision_load_word(u32 address, u32 value, i32* x, i32* y, u16* z);
void gte_precision_invalidate_word(void);
int gte_precision_tracking_set(int enabled);
void gte_precision_timeline_invalidate(void);
int gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
/* Brackets re-execution of guest code: no shadow pushes, cache stores or
 * statistics inside. begin returns 0 when already active. */
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);

/* ---- Geometry correction ---- */

/* What the geometry correction asks of the GPU above it: re-deriving the
 * precision shadow's switch from the GPU's texture correction, the geometry
 * correction and the widescreen precise-NCLIP option. The machine installs
 * it with the devices; the default, with no GPU attached, follows the
 * geometry correction alone. */
typedef struct PsxPrecisionHooks {
    int (*gpu_pgxp_rederive_enable)(void);
} PsxPrecisionHooks;
extern const PsxPrecisionHooks* g_psx_precision_hooks; /* never null */
void psx_precision_hooks_install(const PsxPrecisionHooks* hooks); /* null restores the default */

/* Returns the hook's answer (the precision shadow's switch). */

int gte_geometry_correction_set(int flag);
int gte_geometry_correction_enabled(void);
u32 gte_geometry_correction_hits(void);
void gte_geometry_correction_stats(u32* lookups, u32* hits, u32* unrecorded, u32* ambiguous);
/* packed: X in the low 16 bits, Y in the high 16 bits, both signed. */
int gte_geometry_correction_lookup(u32 packed_xy, i32* x, i32* y);

/* ---- Projection widening ---- */

void gte_set_display_aspect(int width, int height);
int gte_ws_set_suppress(int flag);
void gte_ws_set_far_threshold(int value);
int gte_ws_get_far_threshold(void);
void gte_ws_get_sz_stats(int* minimum, int* maximum, int* count, int* far_count);
void gte_ws_set_dome_expand(int on, int a, int b);
void gte_ws_configure_dome_sites(const u32* addresses, int count);
void gte_dome_probe(int on, int threshold);
int gte_dome_probe_dump(u32* sites, u32* counts, u32* maxima, int capacity);

/* ---- Winding statistics and diagnostics ---- */

void gte_nclip_precise_stats(u64* hits, u64* fallbacks, u64* disagreements);
int gte_nclip_precise_bltz(i32 value);
u32 gte_rtp_ring_total(void);
u32 gte_latch_total(void);
u32 gte_intpl_ring_total(void);
int gte_rtp_ring_dump_json(char* buffer, size_t capacity, int max_entries);
int gte_latch_dump_json(char* buffer, size_t capacity, int max_entries);
int gte_intpl_ring_dump_json(char* buffer, size_t capacity, int max_entries);
int gte_fstat_dump_json(char* buffer, size_t capacity);

PSX_EXTERN_C_END

#endif
