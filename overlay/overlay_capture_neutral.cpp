// Overlay capture that keeps nothing.
#include "overlay/overlay_loader.h"

extern "C" {

void overlay_capture_before_dma(u32 ram_offset, u32 length) {
    (void)ram_offset;
    (void)length;
}

void overlay_capture_on_dma(u32 ram_offset, u32 length, const u8* bytes) {
    (void)ram_offset;
    (void)length;
    (void)bytes;
}

}  // extern "C"
