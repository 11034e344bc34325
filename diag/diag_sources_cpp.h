// What the diagnostics read from the rest of the runtime, in one place. The
// layers below are read directly; the presenter and the netplay front, which
// sit above, through the core's hook tables. Only diag/*.cpp include this
// header.
#ifndef PSX_DIAG_SOURCES_CPP_H
#define PSX_DIAG_SOURCES_CPP_H

#include "overlay/overlay_loader.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/present_hooks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/interp/dirty_ram_interp.h"

namespace psx_diag {

inline u64 cycle_now() { return psx_get_cycle_count(); }
inline u64 frame_now() { return s_frame_count; }
inline u32 current_func() { return g_debug_current_func_addr; }
inline u32 last_store_pc() { return g_debug_last_store_pc; }
inline u32 istat_now() { return i_stat; }
inline u32 imask_now() { return i_mask; }
inline u32 overlay_inprogress() { return overlay_loader_get_inprogress(); }
// The same address as the phase sampler asks for it.
inline u32 overlay_native_inprogress() { return overlay_loader_native_inprogress(); }
inline int interp_active() { return dirty_ram_interp_is_active(); }
inline u8* ram_ptr() { return memory_get_ram_ptr(); }
inline u8* scratchpad_ptr() { return memory_get_scratchpad_ptr(); }

}  // namespace psx_diag

#endif
