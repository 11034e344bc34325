// Placeholder (helper "bus"): a drive that never does anything.
#include "runtime/cdrom/placeholder_bus.h"

extern "C" {
u8 cdrom_read(u32) { return 0; }
void cdrom_write(u32, u32) {}
void cdrom_advance(u32) {}
u32 cdrom_cycles_to_irq(u32) { return 0xFFFFFFFFu; }
i32 g_ds_recording = 0;
void ds_note_read(u32, u32) {}
void ds_note_write(u32, u32) {}
void ds_note_dma_write(void) {}
}
