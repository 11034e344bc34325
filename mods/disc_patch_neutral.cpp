// Neutral disc sector-patch hook: no mod plan is active, so sectors pass
// through unchanged.
#include "mods/disc_patch_neutral.h"

extern "C" void mod_runtime_patch_disc_sector(u32 lba, int raw, u8* buffer, u32 size) {
    (void)lba;
    (void)raw;
    (void)buffer;
    (void)size;
}
