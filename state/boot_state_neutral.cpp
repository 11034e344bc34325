// Without the snapshot container no capture can be armed and no container can
// be applied: a load is refused and leaves the machine and the record as they were.
#include "state/boot_state.h"

extern "C" {

void boot_state_trigger_capture(struct CPUState* cpu) { (void)cpu; }

int boot_state_load_buffer(const void* buffer, u64 length, u32 bios_checksum,
                           u32 entry_pc, struct CPUState* cpu) {
    (void)buffer;
    (void)length;
    (void)bios_checksum;
    (void)entry_pc;
    (void)cpu;
    return 0;
}

}  // extern "C"
