// Neutral stand-in: weak, so the real definition replaces it.
#include "diag/ram_watch_neutral.h"

extern "C" {
__attribute__((weak)) i32 g_ram_read_watch_active = 0;
}
