// VSync-query shortcut without a configured query routine: never serves a call.
#include "runtime/cdrom/cdrom.h"

extern "C" int psx_vsync_query_hle_try(struct CPUState* cpu, u32 address) {
    (void)cpu;
    (void)address;
    return 0;
}
