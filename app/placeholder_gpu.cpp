// Neutral placeholders (weak): netplay is never active in this build.
#include "app/placeholder_gpu.h"

extern "C" {
__attribute__((weak)) int psx_netplay_active(void) { return 0; }
__attribute__((weak)) u32 psx_netplay_rb_sticky_bb_pc(void) { return 0; }
}
