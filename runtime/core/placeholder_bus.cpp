// Placeholder (helper "bus"): psx_get_in_exception until the guest exception
// entry lands; weak, so the real definition replaces it.
#include "runtime/core/interrupts.h"

extern "C" {
__attribute__((weak)) i32 psx_get_in_exception(void) { return 0; }
}
