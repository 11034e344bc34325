// Placeholder guest time (see placeholder_mdec.h); weak so the real cycle
// core replaces it.
#include "runtime/core/placeholder_mdec.h"

extern "C" {
__attribute__((weak)) u64 psx_cycle_count = 0;
__attribute__((weak)) u64 psx_get_cycle_count(void) { return psx_cycle_count; }
}
