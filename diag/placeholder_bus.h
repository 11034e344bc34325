/* Placeholder (helper "bus"): the diagnostics entry points the guest machine
 * core calls, until the diagnostics module provides them. Neutral behaviour
 * only; delete when the real definitions land. */
#ifndef PSX_DIAG_PLACEHOLDER_BUS_H
#define PSX_DIAG_PLACEHOLDER_BUS_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"

PSX_EXTERN_C_BEGIN

PSX_NORETURN void psx_fatal_halt(const char *reason);
void event_ring_record(int kind, u8 detail);
void event_ring_record_aux(int kind, u8 detail, u32 aux);
void device_trace_note(i32 irq, i32 source);
void debug_server_trace_write_check(u32 address, u32 old_value, u32 new_value, u32 width);
void debug_server_trace_mmio_read(u32 address, u32 value, u32 width);
void debug_server_trace_mmio_write(u32 address, u32 value, u32 width);
void debug_server_trace_ram_read_watch(u32 ram_offset, u32 value);
extern i32 g_ram_read_watch_active;
void parity_trace_note_write(u32 ram_offset, u32 size, u32 writer_pc);
int card_data_writes_check(u32 ram_offset, u32 value, int width);
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
extern CPUState *debug_cpu_ptr;

PSX_EXTERN_C_END

#endif
