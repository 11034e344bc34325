/* Placeholder declarations of diagnostics services the GPU uses, until they
 * land in diag/debug_server.h. */
#ifndef PSX_DIAG_PLACEHOLDER_GPU_H
#define PSX_DIAG_PLACEHOLDER_GPU_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"

PSX_EXTERN_C_BEGIN
PSX_NORETURN void psx_fatal_halt(const char* reason);
void event_ring_record_aux(int kind, u8 detail, u32 aux);
extern CPUState* debug_cpu_ptr;
u32 debug_guest_ra(void);
u32 debug_guest_sp(void);
PSX_EXTERN_C_END

#endif
