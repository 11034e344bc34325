/* The OpenGL renderer: one OpenGL 3.3 core context on the game window that
 * draws the guest GPU's primitives at an internal scale of 1 to 4, keeps its
 * copies of VRAM coherent with the CPU array, and presents the picture.
 *
 * All geometry stays in native VRAM pixels (1024 x 512, row 0 at the top);
 * the scale enters only through viewports and scissors. Stencil bit 0 and the
 * alpha of every VRAM target carry the VRAM mask bit (bit 15).
 *
 * Everything here runs on the main thread, inside start-up or the vblank
 * callback. Every entry returns quietly while there is no context or the
 * pipeline is not ready. */
#ifndef PSX_GPU_GL_RENDERER_H
#define PSX_GPU_GL_RENDERER_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct gr_backend_ops;

/* ---- Context, targets and settings ---- */

/* Builds the context and the whole pipeline on an SDL window (SDL_Window*)
 * that was created with SDL_WINDOW_OPENGL. 1 when the pipeline is ready, 0
 * when any step failed (the message is printed; nothing is left behind). */
int gl_renderer_init_context(void* window);
/* Refreshes the CPU VRAM from the GPU, then destroys the context. */
void gl_renderer_shutdown(void);
/* 1 once the pipeline is built. */
int gl_renderer_ready(void);
/* Stores the swap interval; with a live context applies it at once (a
 * refused adaptive interval, -1, becomes 1). */
void gl_renderer_set_swap_interval(int n);
/* The OpenGL instance of the renderer backend table ("opengl"). */
struct gr_backend_ops* gl_backend_get(void);

void gl_renderer_set_display_aspect(int num, int den); /* either <= 0: 4:3 */
void gl_renderer_set_scanlines(int on, float strength); /* strength clamped 0..1 */
int gl_renderer_get_scanlines(float* strength);
/* FMV filter of the CPU-frame path: 0 nearest, 1 bilinear, 2 sharp
 * bilinear, 3 bicubic; any other value is ignored. */
void gl_renderer_set_fmv_filter(int mode);
void gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
void gl_renderer_set_ws_ablate(int mode); /* 0..3, anything else 0 */
int gl_renderer_get_ws_ablate(void);
/* Dual-raster mode: the software rasteriser stays authoritative at 1x and
 * OpenGL only presents. Turning it on also clears the GPU-dirty flag. */
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);

/* Six upload counters: flushes, rectangles, pixels, conversion time,
 * texture-upload time, hi-res draw time (performance-counter ticks). */
void gl_renderer_runtime_diag(u64 out[6]);

/* Frame timings of one class of frames (-1 all, 1 native-wide, 0 4:3):
 * the frame count, then averages and maxima in milliseconds and counts per
 * frame. GPU timer aggregation is not built: the record is zeroed and the
 * sample count is 0. */
typedef struct GlPerfAggregate {
    double frames;
    double total_ms_avg, total_ms_max, emu_cpu_ms_avg, present_wall_ms_avg;
    double scene_gpu_ms_avg, scene_gpu_ms_max, present_gpu_ms_avg, present_gpu_ms_max, prims_avg;
    double mirror_gpu_ms_avg, mirror_gpu_ms_max, mirror_passes_avg, cpu_flush_ms_avg, cpu_wide_ms_avg;
    double batches_avg, wide_sets_avg, fbo_creates_avg;
} GlPerfAggregate;
int gl_renderer_perf_aggregate(int frame_class, GlPerfAggregate* out);

/* ---- Drawing backend diagnostics ---- */

/* Textured batch draws, then the seven counters of why one was drawn early:
 * semi-transparent, blend code, mask flag, filter, backdrop class, texture
 * window, full. */
void gl_renderer_batch_diag(u64 out[8]);
/* Share of textured triangles among the primitives drawn (0 when none). */
void gl_renderer_perf_prim_split(double* out);

/* ---- VRAM coherence ---- */

/* Draws both batches and uploads the queued CPU rectangles. */
void gl_renderer_flush_cpu_uploads(void);
/* Makes the CPU VRAM current (reads the GPU copy back when it is newer). */
void gl_renderer_sync_cpu(void);
/* Stages the whole CPU VRAM again after a state load. */
void gl_renderer_restage_vram_after_savestate(void);
/* 1 when any 16 x 16 present-dirty tile inside the rectangle is set. */
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);

/* One coherence event: a VRAM rectangle (inclusive) and what happened to it. */
typedef struct GlCoherenceEvent {
    u32 frame;
    u8 kind; /* 1 flush .. 11 diff, see gl_coherence_kind_name */
    i16 x0, y0, x1, y1;
} GlCoherenceEvent;
#define GL_COHERENCE_RING_CAPACITY 65536u
const char* gl_coherence_kind_name(int kind);
u64 gl_renderer_coh_total(void);
int gl_renderer_coh_get(u64 n, GlCoherenceEvent* out);
/* Queue count and union box {x0, y0, x1, y1}, pack box {valid, x0, y0, x1,
 * y1}; each pointer may be null. */
void gl_renderer_diag(int* gpu_dirty, int pending[5], int pack[5]);
/* Reads a packed rectangle of raw VRAM words; 0 when not possible. */
int gl_renderer_fbo_peek(int x, int y, int w, int h, u16* out);
/* Compares the GPU's VRAM with the CPU array: count and box of differing
 * words, up to 8 samples (x, y) with values (GPU, CPU). Returns samples + 1,
 * or 0 when not possible. */
int gl_renderer_vram_diff(u32* count, int box[4], int samples_xy[16], u16 samples_val[16]);

/* ---- Presenter ---- */

/* Shows the display area of the GPU's VRAM (x, y, w, h), fitted at the
 * display aspect or at 4:3. */
void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3);
/* Native-wide present of a wide surface; 0 when none exists for the base. */
int gl_renderer_present_wide_fbo(int base_x, int y, int h, int linear);
/* Shows a CPU image of 0xAARRGGBB words. A crop width 0 < c < width shows
 * only the first c columns. */
void gl_renderer_present(const u32* pixels, int width, int height, int linear, int force_4_3, int crop_width);
void gl_renderer_present_blank(void);
/* Re-presents the held frame: 1 when shown, 0 when nothing is held. */
int gl_renderer_present_hold_last(void);
/* Forces fresh presents: every tile dirty, the next 8 presents not
 * skipped, the held frame dropped. */
void gl_renderer_invalidate_present(void);
/* Replaces the bezel artwork (RGBA8); empty input clears it and returns 1;
 * 0 when the pipeline is not ready. */
int gl_renderer_set_bezel(const u8* rgba, int width, int height);
int gl_renderer_has_bezel(void);

/* ---- Frame blending ---- */

/* Temporal blending of the two newest guest frames into several presents
 * per guest frame (a display faster than the game): on/off, blend mode (1
 * change-adaptive, else linear), display refresh, presents per second (0 or
 * less: the display refresh) and guest frames per second. Enabled only when
 * on and 1 <= guest rate <= 1000 and presents <= 1000; a guest rate above
 * the present rate raises the present rate to it. */
void gl_renderer_set_interpolation(int on, int mode, double host_hz, double target_hz, double source_hz);
/* Stands blending aside (movies, 24-bit and native 4:3 frames, holds); a
 * change empties the history. */
void gl_renderer_set_interpolation_suspended(int on);
/* 1 while blending paces the emulation (a context exists, enabled, not
 * suspended): the wall-clock pacer then stands aside. */
int gl_renderer_interpolation_owns_cadence(void);
/* Enabled, suspended, frames in the history, display and present rates,
 * blended presents made; each pointer may be null. */
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* frames, double* host_hz,
                                    double* target_hz, u64* blended);

/* The native-wide backdrop counters of the last present (diagnostics). */
extern int g_bdg_applied, g_bdg_prims, g_bdg_clearx, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;

/* One present record: path 0 vram, 1 wide, 2 cpu, 3 blank, 4 interp. */
typedef struct GlPresentRecord {
    u32 frame;
    u32 ms;
    u8 path;
    u8 probe_r, probe_g, probe_b;
    u16 gl_error;
    u16 src_x, src_y, src_w, src_h;
    u16 dst_x, dst_y, dst_w, dst_h;
    u8 hr_r, hr_g, hr_b;
    u8 hr_probed;
} GlPresentRecord;
#define GL_PRESENT_RING_CAPACITY 4096u
const char* gl_present_path_name(int path);
u64 gl_renderer_pres_total(void);
int gl_renderer_pres_get(u64 n, GlPresentRecord* out);
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(u64* skipped, u64* swaps, u64* dirty_marks, int* forced_remaining);

PSX_EXTERN_C_END

#endif
