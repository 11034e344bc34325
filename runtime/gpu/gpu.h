/* The emulated GPU: VRAM, the GP0/GP1 ports and GPUSTAT/GPUREAD, display
 * description and readout, vblank and deferred present, the register
 * snapshot and the GPU's diagnostic records.
 *
 * There is exactly one GPU; all state lives in the module. Everything here
 * runs on the main (guest) thread. */
#ifndef PSX_GPU_H
#define PSX_GPU_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define GPU_VRAM_WIDTH 1024
#define GPU_VRAM_HEIGHT 512
#define GPU_VRAM_BYTES (GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT * 2)

/* Guest VRAM: 1024 x 512 pixels, row-major; bits 0-4 red, 5-9 green,
 * 10-14 blue, 15 mask. */
extern u16 vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

/* ---- Ports ---- */

/* Power-on reset: VRAM cleared, every row dirty, then the GP1(00h) reset. */
void gpu_init(void);
void gpu_write_gp0(u32 word);
void gpu_write_gp1(u32 word);
u32 gpu_read_gpustat(void);
u32 gpu_read_gpuread(void);
/* Guest address the next GP0 word comes from (-1 unknown). */
void gpu_set_gp0_source(i32 addr);
/* Packet length of a GP0 opcode, command word included: -1 polyline,
 * 0 unknown. */
int gp0_command_word_count(u32 opcode);
u16* gpu_get_vram(void);
u16* gpu_get_vram_ptr(void);
u32 gpu_get_vram_bytes(void);

/* Times PSX_POLLHACK_VBLANK's synthetic vblank fired. */
extern u64 g_pollhack_vblank_count;

/* Texture correction (perspective weights from the precision shadow). */
void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled(void);

/* ---- Display description and readout ---- */

typedef struct GpuDisplayInfo {
    i32 x;               /* VRAM column of the picture's left edge */
    i32 y;               /* VRAM row of the picture's top edge */
    i32 width;           /* displayed width, 4..640 */
    i32 height;          /* picture lines shown */
    i32 frame_height;    /* output frame height */
    i32 top_blank;       /* 24-bit: blank lines above the picture */
    i32 first_line;      /* 24-bit: first VRAM row shown, from y */
    i32 screen_offset_y; /* picture centre offset from the standard centre */
    i32 depth24;         /* 1 in 24-bit display mode */
    i32 disabled;        /* display off */
} GpuDisplayInfo;

void gpu_get_display_info(GpuDisplayInfo* out);
void gpu_set_vblank_callback(void (*cb)(void));
void gpu_vblank_tick(void);
void gpu_vblank_flush_present(void);
void gpu_vblank_arm_deferred_present(void);
int gpu_vblank_present_pending(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);
int gpu_display_is_depth24(void);
void gpu_depth24_present_row(const GpuDisplayInfo* info, u32 row, u32* out, u32 count);
u32 gpu_depth24_rgb_limit(u32 vram_x, u32 n);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
/* Screen colour kind: 0 raw, 1 crt, 2 composite, 3 trinitron (others: 0). */
void gpu_set_screen_kind(u32 kind);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, u32 px, u32 py, u8* r, u8* g, u8* b);
u32 gpu_display_pixel_argb(const GpuDisplayInfo* info, int px, int py);
void gpu_get_crtc_debug(int* h1, int* h2, int* v1, int* v2, int* hres1, int* hres2);
u16 gpu_vram_peek(u32 x, u32 y);

/* Per-frame GP0(E5h) y-offset statistics. */
extern i32 g_doff_min_this, g_doff_max_this, g_doff_cnt_this;
extern i32 g_doff_min_last, g_doff_max_last, g_doff_cnt_last;

/* ---- Register snapshot ---- */

#define GPU_SNAPSHOT_BYTES 288u

u32 gpu_snapshot_bytes(void);
void gpu_snapshot_write(u8* buffer);
/* 1 on success; 0 with nothing changed for a null buffer, a wrong length or
 * a payload the GPU cannot hold. */
int gpu_snapshot_read(const u8* buffer, u32 length);
u32 gpu_cosim_snapshot_bytes(void);
void gpu_cosim_snapshot_write(u8* buffer);
void gpu_cosim_dump(char* buffer, u32 size);

/* ---- Diagnostics ---- */

#define GPU_GP0_RING_CAPACITY 1048576u
#define GPU_GP0_RING_MAX_WORDS 12

/* One GP0 ring entry, 104 bytes. */
typedef struct GpuGp0RingEntry {
    u32 frame;
    u32 seq;
    u32 src;
    u32 pc;
    u32 func;
    u32 ra;
    u8 op;
    u8 n;
    u16 ot;
    u32 w[GPU_GP0_RING_MAX_WORDS];
    u32 bld[6];
    u32 csp;
} GpuGp0RingEntry;

/* Shaded-quad capture record, 48 bytes. */
typedef struct GpuShadedQuadRecord {
    i32 x[4];
    i32 y[4];
    u32 c[4];
} GpuShadedQuadRecord;

u64 gpu_get_gp0_count(void);
void gpu_get_gp0_stats(u64* nop, u64* fill, u64* draw, u64* env, u64* copy);
u32 gpu_get_opcode_count(u32 opcode);
/* Returns the GPU's diagnostic records, which otherwise run from process
 * start, to their first state: the GP0 word, class and opcode counts zeroed,
 * the GP0 packet ring disarmed and freed, the primitive census emptied (its
 * ring freed) and on. For tests that share one process; nothing in the
 * program calls it. */
void gpu_diag_reset_for_test(void);
void gpu_get_draw_area(int out[6]);

/* The GP0 packet ring is large (about 104 MiB); it is allocated and
 * recorded into only once armed (the debug server's start arms it). Arming
 * allocates the entries and keeps what was recorded; it returns 0 when
 * there is no memory for them (the first record tries again). Disarming
 * stops recording and keeps the ring. */
int gpu_gp0_ring_arm(int on);
int gpu_gp0_ring_armed(void);
u64 gpu_gp0_ring_total(void);
u32 gpu_gp0_ring_capacity(void);
int gpu_gp0_ring_max_words(void);
int gpu_gp0_ring_dump_frame(u32 frame, GpuGp0RingEntry* out, int count);
void gpu_gp0_ring_frame_span(u32* oldest, u32* newest);
/* Ordering-table rank stamped into ring entries by the linked-list walk. */
extern u16 gp0_ot_rank;
extern u32 g_gp0_last_copy_sp;

int gpu_get_a0_count(void);
int gpu_get_a0_history(int i, int* x, int* y, int* w, int* h, int* word0, int* word1, int* count);
int gpu_get_a0_extra(int i, int* func, int* sp, int* ra, int* s1, u32 stack[10]);
int gpu_get_a0_src(int i, int* s2, int* a0, int* a1, int* frame);
int gpu_get_c0_count(void);
int gpu_get_c0_history(int i, int* x, int* y, int* w, int* h, int* func, int* sp, int* s1,
                       int* word0, int* word1, int* reads);
void gpu_arm_shaded_quad_capture(void);
u32 gpu_get_shaded_quad_capture(GpuShadedQuadRecord** out);
void gpu_texture_correction_stats(u64* attempts, u64* armed, u64* no_correction, u64* no_source,
                                  u64* no_depth);
u32 gpu_texture_correction_hits(void);

/* ---- VRAM dirty rows ---- */

extern int g_psx_vram_dirty_tracking;
void gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
void gpu_vram_dirty_mark_row_impl(u32 row);
void gpu_vram_dirty_mark_rows(u32 first, u32 count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
u32 gpu_vram_dirty_row_count(void);
const u64* gpu_vram_dirty_mask(void);
int gpu_vram_dirty_verify_enabled(void);

/* Marks one row when tracking is on (the cheap test writers use). */
static inline void gpu_vram_dirty_mark_row(u32 row) {
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(row);
}

PSX_EXTERN_C_END

#endif
