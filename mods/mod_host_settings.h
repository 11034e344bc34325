/* Host settings that mod plugins may request: load acceleration, disc speed
 * and bezel artwork. They are start-up's entry points for plugins; they live
 * here, beside the plugins that call them, because a plugin may not call
 * upward into start-up. Each setter checks its arguments and stores the
 * request (1), or prints its rejection line and keeps the earlier value (0).
 * Start-up resets the requests before it activates the plugins and applies
 * what they asked for when it sets the session up. Main thread only. */
#ifndef PSX_MODS_MOD_HOST_SETTINGS_H
#define PSX_MODS_MOD_HOST_SETTINGS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* -1 means no request. A wall multiplier of 0 is uncapped acceleration; a
 * disc speed divisor of 0 is instant speed with g_mod_disc_instant_rate
 * sectors a frame. */
extern i32 g_mod_load_wall_multiplier;
extern i32 g_mod_load_release_frames;
extern i32 g_mod_disc_speed_divisor;
extern i32 g_mod_disc_instant_rate;
/* The bezel artwork a mod chose (empty for none) and whether it asked for
 * the OpenGL renderer, which draws the bezel. */
extern char g_bezel_path[1024];
extern int g_mod_renderer_opengl;

/* Multiplier at most 1024 (0 uncapped), release frames at most 60. */
int psx_mod_set_load_acceleration(u32 multiplier, u32 release_frames);
/* Divisor 1..1024 (the budget is then ignored), or 0 with a budget 1..256. */
int psx_mod_set_disc_speed(u32 divisor, u32 instant_budget);
/* A non-empty image path; selects the OpenGL renderer. */
int psx_mod_set_bezel_artwork(const char* path);

/* Forgets every request (start-up, before the plugins of a session are
 * activated): a bezel whose mod was switched off does not stay either, and
 * the precision-geometry switches a plugin may turn on are off again until
 * the session set-up applies the configuration's own values. */
void psx_mod_host_settings_reset(void);

PSX_EXTERN_C_END

#endif
