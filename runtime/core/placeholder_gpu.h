/* Placeholder declarations of bus, interrupt and precision services the GPU
 * uses, until they land in their own headers. */
#ifndef PSX_CORE_PLACEHOLDER_GPU_H
#define PSX_CORE_PLACEHOLDER_GPU_H

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
i32 psx_get_in_exception(void);
u32 psx_compiled_irq_resume_pc(void);
u32 psx_last_irq_check_pc(void);
int gte_geometry_correction_enabled(void);
int gte_precision_load_word(u32 addr, u32 value, i32* x, i32* y, u16* z);
int pgxp_get_precise_vertex(u32 addr, u32 word, int x, int y, i32* x16, i32* y16, u16* z);
int pgxp_set_enabled(int enabled);
PSX_EXTERN_C_END

#endif
