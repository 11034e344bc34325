// The PsxPresentHooks table and its no-op defaults.
#include "runtime/core/present_hooks.h"

#include "runtime/core/hooks.h"

namespace {

// Reports that no OpenGL or Vulkan renderer and no stack profile exist until a presenter installs
// its table through the same pointer swap.
struct gr_backend_ops* no_gl_backend_get(void) {
    return nullptr;
}
struct gr_backend_ops* no_vk_backend_get(void) {
    return nullptr;
}

// Leaves buf untouched, without even a terminator, so callers must go by the returned length.
int no_stack_profile_json(char* buf, size_t size) { return 0; }

const PsxPresentHooks k_defaults = {
    .gl_backend_get = no_gl_backend_get,
    .vk_backend_get = no_vk_backend_get,
    .stack_profile_json = no_stack_profile_json,
};
PsxPresentHooks s_installed;

}  // namespace

extern "C" {

const PsxPresentHooks* g_psx_present_hooks = &k_defaults;

void psx_present_hooks_install(const PsxPresentHooks* hooks) {
    g_psx_present_hooks = static_cast<const PsxPresentHooks*>(psx_hooks_install(
        &s_installed, hooks, &k_defaults, g_psx_present_hooks, sizeof s_installed));
}

}  // extern "C"
