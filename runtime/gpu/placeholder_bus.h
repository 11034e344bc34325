/* Placeholder (helper "bus"): GPU port entry points the guest machine core
 * calls, until the GPU module provides them. Neutral behaviour only; delete
 * when the real definitions land. */
#ifndef PSX_GPU_PLACEHOLDER_BUS_H
#define PSX_GPU_PLACEHOLDER_BUS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
u32 gpu_read_gpustat(void);
u32 gpu_read_gpuread(void);
void gpu_write_gp0(u32 word);
void gpu_write_gp1(u32 word);
void gpu_set_gp0_source(i32 addr);
void gpu_vblank_tick(void);
PSX_EXTERN_C_END

#endif
