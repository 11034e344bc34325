// Placeholder (helper "interp"): weak, neutral definitions of the dispatcher,
// trap and call-entry services, compiled only while the owner's header is
// missing. They describe an empty game layer: no compiled game code, no text
// window.
#include "runtime/exec/placeholder_interp.h"

#include "diag/debug_server.h"

#define PSX_WEAK __attribute__((weak))

extern "C" {

#if !__has_include("runtime/exec/dispatch.h")
PSX_WEAK u32 g_debug_last_store_pc = 0;
PSX_WEAK u32 g_debug_current_func_addr = 0;
PSX_WEAK i32 g_psx_dispatch_depth = 0;
PSX_WEAK i32 g_psx_call_bail = 0;
PSX_WEAK u64 g_psx_bail_first = 0;
PSX_WEAK u64 g_psx_bail_resolved = 0;
PSX_WEAK u64 g_dispatch_static_hits = 0;
PSX_WEAK int psx_dispatch_game_compiled(CPUState*, u32) { return 0; }
PSX_WEAK int psx_game_text_native_ok(u32) { return 0; }
PSX_WEAK int psx_game_text_native_ok_full(u32) { return 0; }
PSX_WEAK int psx_game_is_function_entry(u32) { return 0; }
PSX_WEAK int psx_game_address_in_text(u32) { return 0; }
#endif

#if !__has_include("runtime/exec/traps.h")
PSX_WEAK u64 g_sentinel_reach_traps = 0;
PSX_WEAK u64 g_async_rfe_fire_count = 0;
PSX_WEAK int psx_syscall(CPUState*, u32) { return 0; }
PSX_WEAK void psx_break(CPUState*, u32, u32) { psx_fatal_halt("BREAK"); }
PSX_WEAK void psx_bail_record(u32, u32, u32, u32) {}
#endif

#if !__has_include("runtime/exec/bios_backend.h")
PSX_WEAK void psx_dispatch_call(CPUState*, u32, u32) {}
#endif

#if !__has_include("runtime/exec/call_entry.h")
PSX_WEAK i32 g_insn_log_frozen = 0;
PSX_WEAK void fntrace_maybe_mark_game_started(CPUState*, u32) {}
#endif

PSX_WEAK u32 g_async_rfe_resume_pc = 0;

}
