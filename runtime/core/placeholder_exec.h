/* Stand-ins for cycle-core, instruction-cache, code-guard, memory and
 * interrupt-check services that the dispatcher and run loop call, until their
 * owners land the real ones (they then delete this file and its .cpp). */
#ifndef PSX_CORE_PLACEHOLDER_EXEC_H
#define PSX_CORE_PLACEHOLDER_EXEC_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"

PSX_EXTERN_C_BEGIN

extern i32 g_psx_cyc_bb_defer;
extern u32 g_psx_cyc_batch;
extern i32 psx_in_device_service;

u64 psx_get_cycle_count(void);
void psx_advance_cycles(u64 cycles);
void psx_cyc_step(CPUState* cpu, u32 reg_mask);
void psx_cyc_batch_flush(void);
u32 psx_cyc_load_word(CPUState* cpu, u32 address, u32 rt, u32 mask);
void psx_icache_fetch(CPUState* cpu, u32 address);
u32 psx_read_word(u32 address);

int dirty_ram_text_native_ok(u32 address);
int dirty_ram_is_dirty(u32 address);
int psx_kernel_bless_dispatchable(u32 address);
int dirty_ram_text_native_ok_ranges_from(const u32* pairs, u32 count, u32 address);
int dirty_ram_text_native_ok_ranges(const u32* pairs, u32 count);
int dirty_ram_text_image_registered(void);
void dirty_ram_clear_image_baseline(void);
void memory_clear_low_boot_scratch(void);

/* Interrupt check points and escapes: no interrupt is ever due here. */
void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, u32 resume_pc);
void psx_check_interrupts_dispatch_entry(CPUState* cpu, u32 address);
void psx_rfe_escape_check(CPUState* cpu);
void psx_irq_arm_compiled_resume_pc(u32 pc);
int psx_get_in_exception(void);
PSX_NORETURN void psx_exception_longjmp(void);
void psx_irq_refresh_cause_ip2(void);

PSX_EXTERN_C_END

#endif
