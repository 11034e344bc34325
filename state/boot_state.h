/* Machine snapshot container: boot-state capture and restore from a buffer. */
#ifndef PSX_BOOT_STATE_H
#define PSX_BOOT_STATE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* When a capture path is armed, writes the machine snapshot to it once and
 * disarms; called when the game starts. */
void boot_state_trigger_capture(struct CPUState* cpu);
/* Checks and applies a snapshot container held in memory; 1 when the whole
 * machine (devices and *cpu) was restored, 0 with nothing changed otherwise. */
int boot_state_load_buffer(const void* buffer, u64 length, u32 bios_checksum,
                           u32 entry_pc, struct CPUState* cpu);

PSX_EXTERN_C_END

#endif
