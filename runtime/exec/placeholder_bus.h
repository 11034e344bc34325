/* Placeholder (helper "bus"): the code-execution names the guest machine core
 * reads, until the execution module provides them. Neutral behaviour only;
 * delete when the real definitions land. */
#ifndef PSX_EXEC_PLACEHOLDER_BUS_H
#define PSX_EXEC_PLACEHOLDER_BUS_H

#include "runtime/core/psx_types.h"
/* Landed: the generated-code globals, the unwind flag, the call-entry hook
 * and the active BIOS backend. */
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/dispatch.h"

PSX_EXTERN_C_BEGIN

/* Lockstep verification. */
extern i32 g_ls_suppress_record;
u32 ls_read_hook(u32 address, u32 size, u32 value);
void ls_write_hook(u32 address, u32 size, u32 value);

/* Dispatcher and interpreter state. */
extern i32 g_precise_mode;
extern u32 g_dirty_ram_exec_page_bitmap[16];
extern u32 g_dirty_ram_exec_pc_bitmap[16384];
extern u32 g_dirty_ram_dispatch_pc_bitmap[16384];
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);

PSX_EXTERN_C_END

#endif
