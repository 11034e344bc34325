/* Host presentation services: the vblank callback, the OpenGL and Vulkan
 * renderer backend tables (which the GPU's backend switch reaches through
 * runtime/core/present_hooks.h) and the OpenGL renderer's backdrop settings.
 * The host frame counter s_frame_count is in runtime/core/run_state.h. */
#ifndef PSX_HOST_PRESENT_H
#define PSX_HOST_PRESENT_H

#include "runtime/core/psx_types.h"
#include "runtime/core/run_state.h"

PSX_EXTERN_C_BEGIN

struct gr_backend_ops;

/* The presenter's vblank callback (installed with gpu_set_vblank_callback). */
void sdl_vblank_present(void);
/* Forgets the highest simulation tick presented in netplay (a new session
 * starts presenting from its first tick). */
void host_present_netplay_watermark_reset(void);

/* The OpenGL renderer's backend table ("opengl"); never null. Until its
 * context is up it draws through the software rasteriser. */
struct gr_backend_ops* gl_backend_get(void);
/* The Vulkan backend table (present/vk_renderer.h) is null in this build:
 * selection falls back to software. */
struct gr_backend_ops* vk_backend_get(void);

/* Installs the renderer backends into the GPU's backend switch
 * (runtime/core/present_hooks.h). */
void psx_present_attach(void);

/* What the frame work asks of start-up and the session above it: the ordered
 * teardown of the runtime on a quit (shutdown_runtime). Start-up installs it
 * (psx_attach_all); by default a quit only exits. */
typedef struct PsxSessionHooks {
    void (*shutdown_runtime)(void);
} PsxSessionHooks;
extern const PsxSessionHooks* g_psx_session_hooks; /* never null */
void psx_session_hooks_install(const PsxSessionHooks* hooks); /* null restores the no-op default */

/* The backdrop stretch settings (g_ws_bd_stretch_on, g_ws_bd_stretch_pct)
 * are shared with the software renderer: runtime/gpu/gpu_backend.h.
 * The OpenGL renderer's own backdrop-phase settings (24 and 1 at start). */
extern int g_ws_bd_phase_thresh;
extern int g_ws_bd_phase_mode;

PSX_EXTERN_C_END

#endif
