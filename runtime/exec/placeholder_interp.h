/* Placeholder (helper "interp"): the dispatcher, trap and call-entry services
 * the interpreter calls, declared here only while their owners' headers are
 * not in the tree. The definitions in placeholder_interp.cpp are weak and
 * neutral (an empty game layer); delete a group once its real definitions
 * have landed. */
#ifndef PSX_EXEC_PLACEHOLDER_INTERP_H
#define PSX_EXEC_PLACEHOLDER_INTERP_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"

PSX_EXTERN_C_BEGIN

#if !__has_include("runtime/exec/dispatch.h")
extern u32 g_debug_last_store_pc;
extern u32 g_debug_current_func_addr;
extern i32 g_psx_dispatch_depth;
extern i32 g_psx_call_bail;
extern u64 g_psx_bail_first;
extern u64 g_psx_bail_resolved;
extern u64 g_dispatch_static_hits;
int psx_dispatch_game_compiled(CPUState* cpu, u32 address);
int psx_game_text_native_ok(u32 address);
int psx_game_text_native_ok_full(u32 address);
int psx_game_is_function_entry(u32 address);
int psx_game_address_in_text(u32 address);
#endif

#if !__has_include("runtime/exec/traps.h")
extern u64 g_sentinel_reach_traps;
extern u64 g_async_rfe_fire_count;
int psx_syscall(CPUState* cpu, u32 value);
PSX_NORETURN void psx_break(CPUState* cpu, u32 code, u32 pc);
void psx_bail_record(u32 site_ra, u32 site_sp, u32 wild_pc, u32 guest_sp);
#endif

#if !__has_include("runtime/exec/bios_backend.h")
void psx_dispatch_call(CPUState* cpu, u32 target, u32 return_to);
#endif

#if !__has_include("runtime/exec/call_entry.h")
extern i32 g_insn_log_frozen;
void fntrace_maybe_mark_game_started(CPUState* cpu, u32 target);
#endif

/* The asynchronous-return address kept by the trap code. */
extern u32 g_async_rfe_resume_pc;

PSX_EXTERN_C_END

#endif
