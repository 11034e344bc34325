/* Placeholder declarations of presenter services the GPU uses, until the
 * presenter lands them in present/host_present.h. */
#ifndef PSX_PRESENT_PLACEHOLDER_GPU_H
#define PSX_PRESENT_PLACEHOLDER_GPU_H

#include "runtime/core/psx_types.h"
#include "runtime/gpu/gpu_backend.h"

PSX_EXTERN_C_BEGIN
extern u64 s_frame_count;
const gr_backend_ops* gl_backend_get(void);
const gr_backend_ops* vk_backend_get(void);
PSX_EXTERN_C_END

#endif
