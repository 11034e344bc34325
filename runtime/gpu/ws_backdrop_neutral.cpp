// Neutral backdrop classifier (see ws_backdrop.h).
#include "runtime/gpu/ws_backdrop.h"

extern "C" int psx_ws_prim_in_backdrop(void) { return 0; }
