/* The software present path and the present helpers: renderer, texture and
 * staging buffer, integer-rectangle copies, 60 FPS smoothing, 24-bit staging
 * with black-out around movie starts, the present ring, the frozen-picture
 * redraw, the widescreen projection and the frame presentation dispatch. */
#ifndef PSX_SW_PRESENT_H
#define PSX_SW_PRESENT_H

#include "runtime/core/psx_types.h"
#include "runtime/gpu/gpu.h"

PSX_EXTERN_C_BEGIN

typedef struct PsxRect {
    int x, y, w, h;
} PsxRect;

extern int g_logical_w;            /* renderer's logical width (640) */
extern int g_smooth_60fps;         /* 60 FPS smoothing setting */
extern int g_video_fmv_filter;
extern int g_ws_projection_mode, g_ws_projection_num, g_ws_projection_den;
extern int g_netplay_local_viewport;
extern u32 g_ws_anchor_addr;
extern int g_ws_hud_sprt;
extern int g_present_slow_count;
/* The OpenGL presenter shows the CPU-side image instead of its own copy of
 * VRAM (set by PSX_GL_FORCE_CPU_PRESENT, and when the context fails). */
extern int g_gl_fbo_present;
/* Netplay presentation locks, set by the netplay front while the software
 * rasteriser is the session's authority: the software GPU is locked in, the
 * OpenGL presenter shows a second raster of it (dual raster), the simulation
 * renders at native scale. While any is set, pictures are staged and shown
 * at scale 1 (unless the dual raster may present them scaled). */
extern u8 s_netplay_sw_gpu_locked;
extern u8 s_netplay_gl_present;
extern u8 s_netplay_sim_native_scale;
/* 1 while any of the three locks is set. */
int netplay_lock(void);

int ensure_sw_sdl_present(void);
void psx_sdl_render_copy(void* renderer, void* texture, const PsxRect* src, const PsxRect* dst);

void smooth_60_present(u32* pixels, u32 width, u32 height, int eligible);
void smooth_60_reset(void);

void depth24_cutover_tick(int depth24);
void depth24_stage_scanout(const GpuDisplayInfo* info, u32* pixels, u32 width);
void depth24_cutover_reset(int depth24_now);
/* Frames of the 24-bit cut-over still to be shown black (tests). */
int depth24_cutover_blank_left(void);

typedef struct PresentRecord {
    u32 frame;
    u16 source_width;
    u16 source_lines;
    u16 presented_width;
    u16 nw_extra;
    u8 kind; /* 0 blank, 1 native43, 2 wide, 3 canonical */
    u8 fallback;
    u8 game_mode;
    u8 native43;
    i32 frames_since_tag;
    u16 prev_gte_vertices;
    u16 ws_ovh_prev;
} PresentRecord;

#define PRESENT_RING_CAPACITY 4096u
PresentRecord* present_ring_commit(u8 kind, u32 source_width, u32 source_lines, u32 presented_width);
u64 present_ring_total(void);
int present_ring_get(u64 n, PresentRecord* out);

void rewind_pause_present(void);
/* Shows the last software present again (its texture region and window
 * rectangle) with the OSD; 0 when there is nothing to show. */
int sw_present_hold_last(void);
void refresh_widescreen_projection(void);
int psx_ws_get_native_wide(void);
/* Native-wide rendering on or off; the widescreen projection follows. */
void psx_ws_set_native_wide(int on);

/* What the CPU path staged for one frame. */
typedef struct PresentStaged {
    int width;      /* staged width (pixels per buffer row) */
    int height;     /* staged rows */
    int lines;      /* source line count */
    int scale;      /* staging scale s */
    int pillarbox;  /* centre the 4:3 picture in a wide view */
} PresentStaged;

/* Stages a visible display into buf (room for scale^2 x 640 x 576 pixels). */
void present_stage_display(const GpuDisplayInfo* info, int native43, u32* buf, PresentStaged* out);
/* Stages a native-wide frame of presented_w columns from the backend's wide
 * surface of the display's framebuffer, starting at column base_x, at the
 * backend's scale; 0 when it has none or the picture does not fit the buffer
 * and texture. */
int present_stage_wide(const GpuDisplayInfo* info, int base_x, int presented_w, u32* buf, PresentStaged* out);
/* Destination rectangle, in logical coordinates, of a staged frame for a
 * texture scale t and logical width. */
void present_dest_rect(const PresentStaged* staged, int t, int logical_w, PsxRect* out);

/* One frame's presentation: reads the display and shows it (or black) with
 * the OSD through the active presenter. */
void sdl_present_frame(void);
/* Forgets the cached PSX_FRAME_BLEND switch, read again at the next present (tests). */
void present_frame_blend_reset_cache(void);
/* After a state load: the blank of a disabled display is shown again, one
 * present is forced, the smoothing and the 24-bit cut-over start over. */
void host_present_after_state_load(void);
/* After a self-check snapshot load: the cut-over blank is dropped; with
 * movie media or XA audio active (media) the present is forced as above. */
void host_present_after_snap_load(int media);
/* Clears the dispatch's per-session state (blank and force flags, held
 * frame, blend history, 24-bit cut-over, smoothing). */
void host_present_dispatch_reset(void);

PSX_EXTERN_C_END

#endif
