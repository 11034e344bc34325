// This build has no Vulkan presenter: the interface answers neutrally.
#include <cstring>

#include "present/vk_renderer.h"

extern "C" {

// Keeps no state: start-up and both VRAM presents report failure through 0, and the calls without
// a result are empty, so they can come in any order.
int vk_renderer_init_context(void* window) { return 0; }
void vk_renderer_shutdown(void) {}
void vk_renderer_set_present_mode(int swap_interval) {}
int vk_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3) { return 0; }
int vk_renderer_present_wide(int base_x, int y, int h, int linear) { return 0; }
void vk_renderer_present_cpu(const u32* pixels, int width, int height, int linear, int force_4_3) {}
void vk_renderer_present_blank(void) {}
void vk_renderer_sync_cpu(void) {}
void vk_renderer_restage_vram_after_savestate(void) {}

int vk_perf_json(char* buffer, size_t size, int count) {
    // Three bytes hold both brackets and the terminating zero, which the returned 2 leaves out.
    if (!buffer || size < 3) return 0;
    std::memcpy(buffer, "[]", 3);
    return 2;
}

struct gr_backend_ops* vk_backend_get(void) { return nullptr; }

}  // extern "C"
