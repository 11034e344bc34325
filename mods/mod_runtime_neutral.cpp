// Mod runtime with no plan committed and no hooks registered.
#include "mods/mod_runtime.h"

extern "C" {

void mod_runtime_on_dispatch(u32 target) { (void)target; }

void psx_mod_function_entry(struct CPUState* cpu, u32 address) {
    (void)cpu;
    (void)address;
}

void mod_runtime_on_vblank(void) {}

}  // extern "C"
