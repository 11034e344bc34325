/* Placeholder (helper "interp"): the guest-machine-core services the
 * interpreter calls, declared here only while their owners' headers are not
 * in the tree. The definitions in placeholder_interp.cpp are weak and
 * neutral; delete a group once its real definitions have landed. */
#ifndef PSX_CORE_PLACEHOLDER_INTERP_H
#define PSX_CORE_PLACEHOLDER_INTERP_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"

PSX_EXTERN_C_BEGIN

#if !__has_include("runtime/core/memory.h")
u8* memory_get_ram_ptr(void);
const u8* memory_get_bios_rom_ptr(void);
u8 psx_cyc_load_byte(CPUState* cpu, u32 addr, u32 rt, u32 src_mask);
u32 psx_cyc_lwc2_read(CPUState* cpu, u32 addr);
#endif

#if !__has_include("runtime/core/psx_cycles.h")
extern i32 g_ls_mode;
extern i32 g_ls_replay_active;
u64 psx_get_cycle_count(void);
void psx_cyc_step(CPUState* cpu, u32 reg_mask);
u32 psx_cyc_load_word(CPUState* cpu, u32 address, u32 rt, u32 reg_mask);
u16 psx_cyc_load_half(CPUState* cpu, u32 address, u32 rt, u32 reg_mask);
u32 psx_mult_latency_s(i32 a);
u32 psx_mult_latency_u(u32 a);
u64 psx_muldiv_set(CPUState* cpu, u32 latency);
void psx_muldiv_stall(CPUState* cpu);
void psx_gte_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, u32 rt);
#endif

#if !__has_include("runtime/core/code_guard.h")
extern u32 g_dirty_ram_code_gen;
extern u32 g_overlay_region_floor;
int dirty_ram_is_dirty(u32 address);
#endif

#if !__has_include("runtime/core/interrupts.h")
extern u32 i_stat;
extern u32 i_mask;
u32 cycles_to_next_event(void);
i32 psx_get_in_exception(void);
#endif

#if !__has_include("runtime/core/icache.h")
extern i32 g_psx_icache_active;
extern u32 g_psx_icache_tv[1024];
void psx_icache_fetch(CPUState* cpu, u32 pc);
void psx_icache_fetch_miss(CPUState* cpu, u32 pc);
#endif

/* The guest exception entry and its check points (they join interrupts.h
 * later). */
extern i32 g_rfe_escape_pending;
extern i32 g_exc_escape_reason;
void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, u32 resume_pc);
i32 psx_interrupts_checked_at_current_cycle(u32 pc);
PSX_NORETURN void psx_exception_longjmp(void);
void psx_rfe_escape_check(CPUState* cpu);
void psx_rfe_mark_escape(void);

#if !__has_include("runtime/core/gte.h")
u32 gte_read_data(CPUState* cpu, u32 n);
u32 gte_read_ctrl(CPUState* cpu, u32 n);
void gte_write_data(CPUState* cpu, u32 n, u32 value);
void gte_write_ctrl(CPUState* cpu, u32 n, u32 value);
void gte_execute(CPUState* cpu, u32 command);
#endif

#if !__has_include("runtime/core/gte_precision.h")
void gte_precision_store_word(u32 address, u32 reg);
#endif

#if !__has_include("runtime/core/pgxp.h")
void psx_pgxp_load(CPUState* cpu, u32 insn, u32 address, u32 value);
void psx_pgxp_store(CPUState* cpu, u32 insn, u32 address, u32 value);
void psx_pgxp_alu(CPUState* cpu, u32 insn, u32 result, u32 op1, u32 op2);
void psx_pgxp_muldiv(CPUState* cpu, u32 insn, u32 hi, u32 lo);
void psx_pgxp_cop2(CPUState* cpu, u32 insn, u32 value, u32 address);
#endif

PSX_EXTERN_C_END

#endif
