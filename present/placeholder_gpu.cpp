// Neutral placeholders (weak) for presenter services; the real definitions
// replace them when the presenter lands.
#include "present/placeholder_gpu.h"

extern "C" {
__attribute__((weak)) u64 s_frame_count = 0;
__attribute__((weak)) const gr_backend_ops* gl_backend_get(void) { return nullptr; }
__attribute__((weak)) const gr_backend_ops* vk_backend_get(void) { return nullptr; }
}
