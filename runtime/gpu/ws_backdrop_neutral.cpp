// Neutral backdrop classifier (see ws_backdrop_neutral.h).
#include "runtime/gpu/ws_backdrop_neutral.h"

extern "C" int psx_ws_prim_in_backdrop(void) { return 0; }
