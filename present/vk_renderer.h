/* The Vulkan presenter's interface. This build has no Vulkan presenter: every
 * call answers neutrally (nothing is drawn, allocated or reported), so
 * start-up, the frame loop, the state-load hooks and the diagnostics call it
 * without testing for its presence, and every caller falls back to OpenGL or
 * to the software path. A real presenter must answer these calls with the
 * meaning of their OpenGL counterparts (gpu_gl_renderer.h). */
#ifndef PSX_VK_RENDERER_H
#define PSX_VK_RENDERER_H

#include <stddef.h>

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct gr_backend_ops;

/* 1 when the presenter came up on the window (SDL_Window*); 0 here. */
int vk_renderer_init_context(void* window);
void vk_renderer_shutdown(void);
void vk_renderer_set_present_mode(int swap_interval);
/* Shows the display area of VRAM (x, y, w, h); 0 when nothing was shown. */
int vk_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3);
/* Shows the wide surface of the framebuffer at base x; 0 when nothing was shown. */
int vk_renderer_present_wide(int base_x, int y, int h, int linear);
/* Shows a CPU image of 0xAARRGGBB words. */
void vk_renderer_present_cpu(const u32* pixels, int width, int height, int linear, int force_4_3);
void vk_renderer_present_blank(void);
void vk_renderer_sync_cpu(void);
void vk_renderer_restage_vram_after_savestate(void);
/* The last count frames' timing records as a JSON array: "[]" (returns 2)
 * when size is at least 3, else 0 with nothing written. */
int vk_perf_json(char* buffer, size_t size, int count);
/* The Vulkan backend table; null (the backend switch then selects software). */
struct gr_backend_ops* vk_backend_get(void);

PSX_EXTERN_C_END

#endif
