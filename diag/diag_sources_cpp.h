// What the diagnostics read from the rest of the runtime, in one place.
//
// Diagnostics must link and answer in every program and test, including
// those that do not link the module owning a value. Each source is therefore
// a weak reference to the owner's C symbol: when the owner is linked the
// value is read, otherwise the getters below return the empty answer (0,
// null). Only diag/*.cpp include this header.
#ifndef PSX_DIAG_SOURCES_CPP_H
#define PSX_DIAG_SOURCES_CPP_H

#include "runtime/core/psx_types.h"

#define PSX_WEAK __attribute__((weak))

extern "C" {
// Guest machine core.
PSX_WEAK u64 psx_get_cycle_count(void);
PSX_WEAK u8* memory_get_ram_ptr(void);
PSX_WEAK u8* memory_get_scratchpad_ptr(void);
PSX_WEAK extern u32 i_stat;
PSX_WEAK extern u32 i_mask;
// Code execution and dispatch.
PSX_WEAK extern u32 g_debug_current_func_addr;
PSX_WEAK extern u32 g_debug_last_store_pc;
PSX_WEAK extern u32 g_psx_last_fn_entry;
PSX_WEAK extern i32 g_psx_dispatch_depth;
PSX_WEAK extern u32 g_psx_recent_fn[64];
PSX_WEAK extern u32 g_psx_recent_fn_i;
PSX_WEAK extern u32 g_psx_recursion_func;
PSX_WEAK int dirty_ram_interp_is_active(void);
PSX_WEAK extern u64 g_dirty_ram_unsupported_midblock;
PSX_WEAK extern u32 g_dirty_ram_last_unsupported_pc;
PSX_WEAK extern u32 g_dirty_ram_last_unsupported_insn;
PSX_WEAK extern u32 g_dirty_ram_last_unsupported_entry;
PSX_WEAK extern u32 g_dirty_ram_last_unsupported_entry_ra;
PSX_WEAK extern u32 g_dirty_ram_last_unsupported_entry_sp;
PSX_WEAK extern u32 g_dirty_ram_last_unsupported_insns;
PSX_WEAK extern const char* g_dirty_ram_last_unsupported_reason;
PSX_WEAK int dirty_ram_re954_json(char* buf, size_t size);
PSX_WEAK int dirty_ram_xprobe_json(char* buf, size_t size);
// Host presentation.
PSX_WEAK extern u64 s_frame_count;
PSX_WEAK int stack_profile_json(char* buf, size_t size);
// Start-up and session (netplay re-simulation).
PSX_WEAK int psx_netplay_is_resimulating(void);
// Runtime code overlays.
PSX_WEAK u32 overlay_loader_get_inprogress(void);
PSX_WEAK int overlay_loader_load_frozen(void);
PSX_WEAK const char* autocompile_degraded_reason(void);
PSX_WEAK void overlay_loader_get_status(int* active, int* valid_count, int* checked_count,
                                        char* cache_dir, size_t cache_dir_size, char* game_id,
                                        size_t game_id_size, u32* checked, int checked_cap,
                                        int* checked_copied, u32* last_crc,
                                        int* last_file_found);
PSX_WEAK void overlay_loader_get_counters(u32* loads, u32* invalidations, u32* unregistered,
                                          u64* disp_native, u64* disp_interp,
                                          u64* stale_blocked, u32* smc_pc, u32* smc_addr,
                                          u32* smc_size, u32* reloads, u32* revalidations);
// Freeze dump, written beside the last-run report when its module exists.
PSX_WEAK void freeze_heartbeat_fatal_dump(const char* reason);
}

namespace psx_diag {

inline u64 cycle_now() { return psx_get_cycle_count ? psx_get_cycle_count() : 0; }
inline u64 frame_now() { return &s_frame_count ? s_frame_count : 0; }
inline u32 current_func() { return &g_debug_current_func_addr ? g_debug_current_func_addr : 0; }
inline u32 last_store_pc() { return &g_debug_last_store_pc ? g_debug_last_store_pc : 0; }
inline u32 istat_now() { return &i_stat ? i_stat : 0; }
inline u32 imask_now() { return &i_mask ? i_mask : 0; }
inline u32 overlay_inprogress() {
    return overlay_loader_get_inprogress ? overlay_loader_get_inprogress() : 0;
}
inline int interp_active() { return dirty_ram_interp_is_active ? dirty_ram_interp_is_active() : 0; }
inline u8* ram_ptr() { return memory_get_ram_ptr ? memory_get_ram_ptr() : nullptr; }
inline u8* scratchpad_ptr() {
    return memory_get_scratchpad_ptr ? memory_get_scratchpad_ptr() : nullptr;
}

}  // namespace psx_diag

#endif
