// Mod runtime with no plan committed and no hooks registered: sectors pass
// through unchanged.
#include "mods/mod_runtime.h"

extern "C" {

void mod_runtime_on_dispatch(u32 target) { (void)target; }

void psx_mod_function_entry(struct CPUState* cpu, u32 address) {
    (void)cpu;
    (void)address;
}

void mod_runtime_on_vblank(void) {}

void mod_runtime_patch_disc_sector(u32 lba, int raw, u8* buffer, u32 size) {
    (void)lba;
    (void)raw;
    (void)buffer;
    (void)size;
}

}  // extern "C"
