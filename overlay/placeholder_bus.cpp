// Placeholder (helper "bus"): no overlay libraries loaded.
#include "overlay/placeholder_bus.h"

extern "C" {
void (*g_overlay_flush_pending_cycles)(void) = nullptr;
void overlay_loader_note_code_write(void) {}
int overlay_loader_active_write_check(u32, u32) { return 0; }
void overlay_loader_resync_validation_after_restore(void) {}
}
