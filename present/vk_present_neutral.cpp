// This build has no Vulkan presenter.
#include "present/host_present.h"

extern "C" struct gr_backend_ops* vk_backend_get(void) { return nullptr; }
