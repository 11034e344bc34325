// Placeholder (helper "interp"): weak, neutral definitions of the core
// services the interpreter calls, compiled only while the owner's header is
// missing. Loads go through the CPU record's memory slots; no cycle is
// charged; no interrupt is ever due; nothing is dirty below 64 KiB and every
// RAM word from 64 KiB up is (an empty game layer).
#include "runtime/core/placeholder_interp.h"

#define PSX_WEAK __attribute__((weak))

extern "C" {

#if !__has_include("runtime/core/memory.h")
static u8 s_ram[0x200000 + 8];
static u8 s_rom[0x80000 + 8];
PSX_WEAK u8* memory_get_ram_ptr(void) { return s_ram; }
PSX_WEAK const u8* memory_get_bios_rom_ptr(void) { return s_rom; }
PSX_WEAK u8 psx_cyc_load_byte(CPUState* cpu, u32 addr, u32, u32) {
    return (u8)cpu->read_byte(addr);
}
PSX_WEAK u32 psx_cyc_lwc2_read(CPUState* cpu, u32 addr) { return cpu->read_word(addr & ~3u); }
#endif

#if !__has_include("runtime/core/psx_cycles.h")
PSX_WEAK u64 psx_get_cycle_count(void) { return 0; }
PSX_WEAK void psx_cyc_step(CPUState*, u32) {}
PSX_WEAK u32 psx_cyc_load_word(CPUState* cpu, u32 address, u32, u32) {
    return cpu->read_word(address);
}
PSX_WEAK u16 psx_cyc_load_half(CPUState* cpu, u32 address, u32, u32) {
    return (u16)cpu->read_half(address);
}
PSX_WEAK u32 psx_mult_latency_s(i32) { return 0; }
PSX_WEAK u32 psx_mult_latency_u(u32) { return 0; }
PSX_WEAK u64 psx_muldiv_set(CPUState*, u32) { return 0; }
PSX_WEAK void psx_muldiv_stall(CPUState*) {}
PSX_WEAK void psx_gte_stall(CPUState*) {}
PSX_WEAK void psx_gte_read(CPUState*, u32) {}
#endif

#if !__has_include("runtime/core/code_guard.h")
PSX_WEAK u32 g_dirty_ram_code_gen = 0;
PSX_WEAK u32 g_overlay_region_floor = 0x98000u;
PSX_WEAK int dirty_ram_is_dirty(u32 address) {
    u32 p = address & 0x1FFFFFFFu;
    return p >= 0x10000u && p < 0x200000u;
}
#endif

#if !__has_include("runtime/core/interrupts.h")
PSX_WEAK u32 i_stat = 0;
PSX_WEAK u32 i_mask = 0;
PSX_WEAK u32 cycles_to_next_event(void) { return 0xFFFFFFFFu; }
PSX_WEAK i32 psx_get_in_exception(void) { return 0; }
#endif

#if !__has_include("runtime/core/icache.h")
PSX_WEAK i32 g_psx_icache_active = 0;
PSX_WEAK u32 g_psx_icache_tv[1024];
PSX_WEAK void psx_icache_fetch(CPUState*, u32) {}
PSX_WEAK void psx_icache_fetch_miss(CPUState*, u32) {}
#endif

PSX_WEAK i32 g_rfe_escape_pending = 0;
PSX_WEAK i32 g_exc_escape_reason = 0;
PSX_WEAK void psx_check_interrupts(CPUState*) {}
PSX_WEAK void psx_check_interrupts_at(CPUState*, u32) {}
PSX_WEAK i32 psx_interrupts_checked_at_current_cycle(u32) { return 0; }
PSX_WEAK void psx_exception_longjmp(void) { __builtin_trap(); }
PSX_WEAK void psx_rfe_escape_check(CPUState*) {}
PSX_WEAK void psx_rfe_mark_escape(void) {}

#if !__has_include("runtime/core/gte.h")
PSX_WEAK u32 gte_read_data(CPUState* cpu, u32 n) { return cpu->gte_data[n & 31]; }
PSX_WEAK u32 gte_read_ctrl(CPUState* cpu, u32 n) { return cpu->gte_ctrl[n & 31]; }
PSX_WEAK void gte_write_data(CPUState* cpu, u32 n, u32 value) { cpu->gte_data[n & 31] = value; }
PSX_WEAK void gte_write_ctrl(CPUState* cpu, u32 n, u32 value) { cpu->gte_ctrl[n & 31] = value; }
PSX_WEAK void gte_execute(CPUState*, u32) {}
#endif

#if !__has_include("runtime/core/gte_precision.h")
PSX_WEAK void gte_precision_store_word(u32, u32) {}
#endif

#if !__has_include("runtime/core/pgxp.h")
PSX_WEAK void psx_pgxp_load(CPUState*, u32, u32, u32) {}
PSX_WEAK void psx_pgxp_store(CPUState*, u32, u32, u32) {}
PSX_WEAK void psx_pgxp_alu(CPUState*, u32, u32, u32, u32) {}
PSX_WEAK void psx_pgxp_muldiv(CPUState*, u32, u32, u32) {}
PSX_WEAK void psx_pgxp_cop2(CPUState*, u32, u32, u32) {}
#endif

}
