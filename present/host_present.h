/* Host presentation services used by the guest machine, the GPU and the
 * widescreen engine: the host frame counter, the vblank callback, the OpenGL
 * and Vulkan renderer backend tables and the backdrop-stretch settings that
 * live with the OpenGL renderer's data. */
#ifndef PSX_HOST_PRESENT_H
#define PSX_HOST_PRESENT_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct gr_backend_ops;

/* Host frame counter, incremented once per guest vblank by the vblank
 * callback; its low 32 bits are every ring's frame stamp. */
extern u64 s_frame_count;

/* The presenter's vblank callback (installed with gpu_set_vblank_callback). */
void sdl_vblank_present(void);

/* The OpenGL renderer's backend table ("opengl"); never null. Until its
 * context is up it draws through the software rasteriser. */
struct gr_backend_ops* gl_backend_get(void);
/* The Vulkan backend table (present/vk_renderer.h) is null in this build:
 * selection falls back to software. */
struct gr_backend_ops* vk_backend_get(void);

/* Backdrop stretch over the native-wide margins: on/off (1 at start) and the
 * percentage (0 at start; 0 or less = fill the wide surface). */
extern int g_ws_bd_stretch_on;
extern int g_ws_bd_stretch_pct;
/* The OpenGL renderer's own backdrop-phase settings (24 and 1 at start). */
extern int g_ws_bd_phase_thresh;
extern int g_ws_bd_phase_mode;

/* Set by the presenter's post-load probe; while set, the device service counts its calls. */
extern i32 g_plp_cycle_diag;

PSX_EXTERN_C_END

#endif
