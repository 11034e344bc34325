// The presenter's renderer backends, offered to the GPU's backend switch.
#include "present/host_present.h"
#include "runtime/core/present_hooks.h"

namespace {
const PsxPresentHooks k_hooks = {
    .gl_backend_get = gl_backend_get,
    .vk_backend_get = vk_backend_get,
};
}  // namespace

extern "C" void psx_present_attach(void) { psx_present_hooks_install(&k_hooks); }
