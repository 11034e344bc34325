// Overlay capture that keeps nothing.
#include "overlay/overlay_loader.h"

extern "C" {

// Both DMA hooks discard their arguments, so no byte is read or stored.
void overlay_capture_before_dma(u32 ram_offset, u32 length) {
    (void)ram_offset;
    (void)length;
}

void overlay_capture_on_dma(u32 ram_offset, u32 length, const u8* bytes) {
    (void)ram_offset;
    (void)length;
    (void)bytes;
}

// Null outputs are skipped; zeros agree with overlay_capture_count, which also returns 0.
void overlay_autocapture_get_status(u32* enabled, i32* triggers, u64* last_dispatch_delta) {
    if (enabled) *enabled = 0;
    if (triggers) *triggers = 0;
    if (last_dispatch_delta) *last_dispatch_delta = 0;
}

u32 overlay_capture_count(void) { return 0; }

}  // extern "C"
