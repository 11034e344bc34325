// Placeholder (helper "bus"): a silent SPU.
#include "runtime/audio/placeholder_bus.h"

extern "C" {
u16 spu_read(u32) { return 0; }
void spu_write(u32, u32) {}
u16 spu_ctrl_read(void) { return 0; }
}
