// Neutral stand-in: does nothing and reports nothing happened.
#include "mods/placeholder_exec.h"
extern "C" {
void mod_runtime_on_dispatch(u32) {}
}
