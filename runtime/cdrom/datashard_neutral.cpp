// Data-shard recorder that never records: the flag stays 0, so the bus never
// calls the note hooks, and the hooks have no recording to note into.
#include "runtime/cdrom/cdrom.h"

extern "C" {

void ds_note_read(u32 address, u32 size) {
    (void)address;
    (void)size;
}

void ds_note_write(u32 address, u32 size) {
    (void)address;
    (void)size;
}

void ds_note_dma_write(void) {}

void ds_note_thread_switch(void) {}

}  // extern "C"
