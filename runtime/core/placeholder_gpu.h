/* Placeholder declarations of bus and interrupt services the GPU uses, until
 * they land in their own headers (the precision services are in gte_precision.h
 * and pgxp.h). */
#ifndef PSX_CORE_PLACEHOLDER_GPU_H
#define PSX_CORE_PLACEHOLDER_GPU_H

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
i32 psx_get_in_exception(void);
u32 psx_compiled_irq_resume_pc(void);
u32 psx_last_irq_check_pc(void);
PSX_EXTERN_C_END

#endif
