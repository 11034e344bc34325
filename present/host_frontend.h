/* The host front end of a session: presentation settings that start-up
 * applies, the window and software-path handles, and bring-up / release of
 * the window, renderer and staging buffer. */
#ifndef PSX_HOST_FRONTEND_H
#define PSX_HOST_FRONTEND_H

#include <stddef.h>

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* ---- Settings start-up applies (defaults are the values before any setting) ---- */
extern double g_frame_period_ms;       /* wall pacer period; <= 0 disables pacing */
extern double g_guest_frame_period_ms; /* guest frame period; <= 0 uncapped */
extern int g_headless;                 /* no window, no present */
extern u8 g_gl_active, g_vk_active;    /* which presenter is live */
extern int g_low_latency_input;        /* re-sample pads after pacing (1) */
extern int g_video_aspect_num, g_video_aspect_den; /* display aspect (4:3) */
extern int g_video_scale;              /* software-path integer scale 1..4 (1) */
extern int g_video_aa;                 /* antialiasing: linear texture filter (0) */
extern int g_video_scanlines;          /* scanline overlay switch (0) */
extern float g_video_scanline_strength; /* (0.5) */
extern int g_video_vsync;              /* user's vsync setting / swap interval (1) */
extern int g_video_fullscreen;         /* 0 windowed, 1 or 2 fullscreen */
extern int g_video_window_width;       /* configured window width; <= 0 not configured */
extern int g_ws_engaged;               /* a mod owns the widescreen projection */
extern int g_ws_native_wide;           /* native-wide rendering requested */
extern int g_ws_adaptive_view;         /* follow the window's shape (0) */
extern int g_ws_adaptive_max_num, g_ws_adaptive_max_den; /* widest adaptive aspect (16:9) */
extern int g_frame_interpolation;      /* OpenGL frame interpolation (0) */
extern double g_frame_interpolation_fps;
extern int g_frame_interpolation_blend; /* 0 linear crossfade, 1 change-adaptive (0) */
extern char g_window_title[256];       /* window title start-up chose */
extern const char* g_host_argv0;       /* the program's argv[0] (window icon lookup) */
extern int g_hotkey_pad_save_state_menu, g_hotkey_pad_rewind; /* gamepad hotkey codes (2040, 1272) */
/* Load acceleration: switch, frames it stays on after a load (6), wall-pacing
 * multiplier while on (0), audio discarded while on; frames accelerated. */
extern int g_turbo_loads_enabled;
extern int g_turbo_load_release_frames;
extern int g_turbo_load_wall_multiplier;
extern int g_turbo_audio_sink_enabled;
extern u64 g_turbo_loads_frames;
/* Movie skip: switch; guest address of the movie-number byte; guest address
 * of the movie frame-total table (u16 per movie; 0 = press START instead);
 * value written to end a movie (3); also skip movies without XA audio, and
 * for how many frames (4). */
extern int g_auto_skip_fmv;
extern u32 g_fmv_skip_movie_id;
extern u32 g_fmv_skip_total_table;
extern u16 g_fmv_skip_end_total;
extern int g_fmv_skip_no_xa;
extern int g_fmv_skip_no_xa_hold;

/* ---- Handles (opaque to C callers) ---- */
extern void* sdl_window;    /* SDL_Window* */
extern void* sdl_renderer;  /* SDL_Renderer* of the software path */
extern void* sdl_texture;   /* SDL_Texture* of the software path */
extern u32* sdl_pixel_buf;  /* staging buffer, scale^2 x 640 x 576 ARGB */
/* The scale the texture and staging buffer were sized for (0 = none yet);
 * presents never stage above it, whatever g_video_scale says later. */
extern int g_sdl_present_scale;

/* Brings up SDL video, the window and the presenter (OpenGL when asked and
 * available, else the software renderer, texture and staging buffer) and
 * prints the present-cadence line. Returns 0; HOST_FRONTEND_NO_WINDOW when no
 * window can be shown (no display server answers, or SDL cannot make one),
 * after one line on standard error and with nothing left open, so that the
 * session runs headless; or 1 after printing any other failure on standard
 * error (start-up then ends with status 1). */
#define HOST_FRONTEND_NO_WINDOW 2
int host_frontend_bring_up(void);
/* The window width bring-up chooses for a configured width (<= 0: none), the
 * primary display's usable size when known, and the display aspect num:den. */
int host_window_width_for(int configured, int usable_known, int usable_w, int usable_h, int num, int den);
/* The line bring-up prints to name the present cadence. */
void host_present_cadence_line(char* out, size_t size);
/* Shuts the presenter down (OpenGL, then Vulkan), destroys the texture,
 * renderer and window, frees the staging buffer and clears every handle
 * (the normal end). Safe to call twice. */
void host_frontend_release(void);
/* The same for the return to the netplay lobby, which shuts Vulkan down
 * before OpenGL. */
void host_frontend_release_to_lobby(void);
/* The call bring-up makes the window's OpenGL context with (1 when it came
 * up): gl_renderer_init_context, or a test's stand-in; null puts
 * gl_renderer_init_context back. */
void host_frontend_set_gl_context_init(int (*init)(void* window));
/* Clears the presenter's per-session state (pacer, blank and force flags,
 * held frame, smoothing, 24-bit cut-over, FPS readout, dividers). */
void host_present_session_reset(void);

PSX_EXTERN_C_END

#endif
