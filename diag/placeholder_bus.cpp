// Placeholder (helper "bus"): weak, so the real definition replaces it.
#include "diag/placeholder_bus.h"

extern "C" {
__attribute__((weak)) i32 g_ram_read_watch_active = 0;
}
