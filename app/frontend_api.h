/* The front end's entry points: how mod plugins, the save-state code and
 * the debug server change the front end's video, pacing and input settings.
 * The mod setters check their arguments and return 1 after storing them, or
 * 0 after writing their rejection line to standard error and storing
 * nothing. Everything runs on the main thread. */
#ifndef PSX_APP_FRONTEND_API_H
#define PSX_APP_FRONTEND_API_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Renderer wanted: 0 software, 1 OpenGL, 2 Vulkan. */
extern i32 g_video_renderer;
/* Bezel artwork image chosen by a mod (empty: none). */
extern char g_bezel_path[1024];
/* Requests of the mods for session start; -1 = none. */
extern i32 g_mod_load_wall_multiplier, g_mod_load_release_frames;
extern i32 g_mod_disc_speed_divisor, g_mod_disc_instant_rate;
extern i32 g_mod_controller_mode_override[2];

int psx_mod_set_fixed_display_aspect(u32 num, u32 den);
int psx_mod_set_adaptive_display_aspect(u32 max_num, u32 max_den);
int psx_mod_set_native_vblank_rate(u32 fps);
int psx_mod_set_frame_interpolation(u32 presents_per_second);
int psx_mod_set_frame_interpolation_blend(u32 blend);
int psx_mod_set_auto_skip_fmv(int flag);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_load_acceleration(u32 multiplier, u32 release_frames);
int psx_mod_set_disc_speed(u32 divisor, u32 instant_budget);
int psx_mod_set_controller_mode_override(u32 player, u32 mode);
/* policy: the pad sampling's presentation callback (runtime/input). */
int psx_mod_set_controller_presentation_policy(u32 player, void* policy, u32 initial_mode, int configurable);
/* Clears every request a mod may make (session start, before the plugins
 * activate): the host settings of mod_host_settings.h, both controller-mode
 * overrides (-1), both presentation policies (no callback, analog, not
 * configurable) and the interpolation blend mode (linear crossfade). */
void psx_mod_requests_reset(void);

/* Appends a per-frame hook (null ignored; duplicates allowed). */
void mod_register_frame_hook(void (*hook)(void));
int psx_smooth_60fps_set(int on);
void psx_video_set_scanlines(int on, float strength);
u32 psx_video_get_scanlines(float* strength);
void debug_get_fmv_config(int* auto_skip, u32* total_table, u32* movie_id, int* no_xa_hold, const char** path);

/* After a save-state request: on-screen text, and the input guard after a
 * successful load (slot is zero-based). */
void psx_frontend_on_savestate_notify(int is_load, u32 slot, int ok);
/* After a save state or rewind point was applied. */
void psx_frontend_on_savestate_loaded(void);
/* After the self-check restored a snapshot. */
void psx_frontend_on_rb_snap_loaded(void);

PSX_EXTERN_C_END

#endif
