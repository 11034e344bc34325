/* The code-image guard and dirty-RAM tracking: which RAM may still run the
 * generated code translated from it. Addresses are physical RAM offsets. */
#ifndef PSX_CODE_GUARD_H
#define PSX_CODE_GUARD_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define PSX_RAM_PAGES 512u
#define PSX_PAGE_BITMAP_WORDS 16u

extern u32 dirty_ram_bitmap[16];
extern u32 g_dirty_ram_code_gen;
extern u32 g_overlay_region_floor;   /* default 0x98000 */
extern u32 g_text_image_lo;          /* default 0x10000 */

/* The interpreter's records of which RAM words it executed and dispatched
 * to; a store into a page clears that page's records. */
extern u32 g_dirty_ram_dispatch_pc_bitmap[16384];
extern u32 g_dirty_ram_exec_pc_bitmap[16384];
extern u32 g_dirty_ram_exec_page_bitmap[16];

extern u64 g_text_native_blocked;
extern u32 g_text_diverged_pages;
extern u64 g_text_exact_mismatches;
extern u32 g_text_exact_last_range_lo, g_text_exact_last_range_len, g_text_exact_last_mismatch,
    g_text_exact_last_live, g_text_exact_last_ref;

typedef struct KernelBlessStats {
    u64 entries;
    u64 clean;
    u64 mismatch;
    u64 native_hits;
    u64 verifies;
    u64 invalidations;
} KernelBlessStats;

/* The store tracking update, run by the RAM store path before every write
 * to a page the bus's store page table marks (PSX_STORE_PAGE_GUARD). */
void dirty_ram_note_store(u32 ram_offset, u32 value, u32 width);
/* Marks a RAM page as holding interpreter records (g_dirty_ram_exec_page_bitmap)
 * so that its next store clears them. */
void dirty_ram_mark_exec_page(u32 page);
/* The boot reset performed by memory_init (everything but the bless counters
 * and the registered reference image). */
void dirty_ram_reset_for_memory_init(void);

int dirty_ram_is_dirty(u32 address);
int dirty_ram_text_native_ok(u32 address);
int dirty_ram_text_native_ok_ranges(const u32 *pairs, u32 count);
int dirty_ram_text_native_ok_ranges_from(const u32 *pairs, u32 count, u32 address);
void dirty_ram_register_text_image(u32 ram_lo, const u8 *bytes, u32 size);
int dirty_ram_text_image_registered(void);
void dirty_ram_text_bless(u32 address, const u8 *bytes, u32 length);
void dirty_ram_mark_executable_range(u32 offset, u32 length);
void dirty_ram_clear_image_baseline(void);
u32 dirty_ram_get_bitmap(void);
u32 dirty_ram_get_bitmap_word(u32 i);
u32 dirty_ram_get_bitmap_word_count(void);
void dirty_ram_set_bitmap_words(const u32 *words, u32 n);
u64 dirty_ram_text_native_blocked(void);
u32 dirty_ram_text_diverged_pages(void);
u32 dirty_ram_text_modified_bitmap_word(u32 i);
u32 dirty_ram_text_diverged_bitmap_word(u32 i);
void dirty_ram_text_exact_mismatch_stats(u64 *count_out, u32 last_out[5]);
int dirty_ram_force_interp(void);
/* Start-up's verdict for the session: 1 when the disc's code is not the code
 * the game layer was translated from, so that all RAM code above the first
 * 64 KiB counts as dirty and runs interpreted (as under PSX_FORCE_INTERP);
 * 0 leaves the PSX_FORCE_INTERP switch in charge. */
void dirty_ram_set_force_interp(int on);
int dirty_ram_shellwin_interp(void);

int psx_kernel_bless_dispatchable(u32 address);
void psx_kernel_bless_note_range(u32 offset, u32 length);
void psx_kernel_bless_stats(KernelBlessStats *out);

void overlay_watch_set_range(u32 offset, u32 length);
void overlay_watch_clear_range(u32 offset, u32 length);
u32 overlay_watch_pagegen_sum(u32 offset, u32 length);
void overlay_watch_invalidate_after_ram_restore(void);

void dirty_ram_reset_for_boot(void);
void psx_kernel_bless_reset_for_boot(void);
void psx_kernel_bless_resync_after_restore(void);
void dirty_ram_text_guard_resync_after_restore(void);

PSX_EXTERN_C_END

#endif
